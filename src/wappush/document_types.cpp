// Token tables of the push document types. Sources: SI (WAP-167), SL (WAP-168), CO (WAP-175),
// E-mail Notification (OMA EMN 1.0), provisioning (OMA Client Provisioning, ProvCont 1.1,
// code pages 0 and 1), rights (OMA DRM REL 1.0), SyncML 1.1 with its meta information, and the
// over-the-air browser settings. The values were checked against an independent encoder (libwbxml's
// xml2wbxml) by the tests, which decode what we write with its wbxml2xml.
#include "wappush/document_types.h"

namespace msgrelay::wappush {
namespace {

// ---- Service Indication ---------------------------------------------------------------------
constexpr ElementToken kSiElements[] = {
    {"si", 0x05}, {"indication", 0x06}, {"info", 0x07}, {"item", 0x08}};
constexpr AttributeStart kSiAttributes[] = {
    {"action", "signal-none", 0x05, ValueForm::kNone, true},
    {"action", "signal-low", 0x06, ValueForm::kNone, true},
    {"action", "signal-medium", 0x07, ValueForm::kNone, true},
    {"action", "signal-high", 0x08, ValueForm::kNone, true},
    {"action", "delete", 0x09, ValueForm::kNone, true},
    // Any other action reads as the default, signal-medium.
    {"action", "", 0x07, ValueForm::kNone, false, true},
    {"created", "", 0x0A, ValueForm::kDate},
    {"href", "", 0x0B},
    {"href", "http://", 0x0C},
    {"href", "http://www.", 0x0D},
    {"href", "https://", 0x0E},
    {"href", "https://www.", 0x0F},
    {"si-expires", "", 0x10, ValueForm::kDate},
    {"si-id", "", 0x11},
    {"class", "", 0x12},
};

// ---- Service Loading ------------------------------------------------------------------------
constexpr ElementToken kSlElements[] = {{"sl", 0x05}};
constexpr AttributeStart kSlAttributes[] = {
    {"action", "execute-low", 0x05, ValueForm::kNone, true},
    {"action", "execute-high", 0x06, ValueForm::kNone, true},
    {"action", "cache", 0x07, ValueForm::kNone, true},
    // Any other action reads as the default, execute-low.
    {"action", "", 0x05, ValueForm::kNone, false, true},
    {"href", "", 0x08},
    {"href", "http://", 0x09},
    {"href", "http://www.", 0x0A},
    {"href", "https://", 0x0B},
    {"href", "https://www.", 0x0C},
};

// ---- Cache Operation ------------------------------------------------------------------------
constexpr ElementToken kCoElements[] = {
    {"co", 0x05}, {"invalidate-object", 0x06}, {"invalidate-service", 0x07}};
// Only uri starts, all in the default kString form with no whole or fallback row. The empty prefix
// 0x05 keeps any uri encodable: a value fitting none of the scheme rows is written whole as a
// string after 0x05. The invalidate-object and invalidate-service elements share these starts,
// because starts are keyed by attribute name, not by element.
constexpr AttributeStart kCoAttributes[] = {
    {"uri", "", 0x05},         {"uri", "http://", 0x06},      {"uri", "http://www.", 0x07},
    {"uri", "https://", 0x08}, {"uri", "https://www.", 0x09},
};

// ---- E-mail Notification --------------------------------------------------------------------
constexpr ElementToken kEmnElements[] = {{"emn", 0x05}};
constexpr AttributeStart kEmnAttributes[] = {
    {"timestamp", "", 0x05, ValueForm::kDate},
    {"mailbox", "", 0x06},
    {"mailbox", "mailat:", 0x07},
    {"mailbox", "pop://", 0x08},
    {"mailbox", "imap://", 0x09},
    {"mailbox", "http://", 0x0A},
    {"mailbox", "http://www.", 0x0B},
    {"mailbox", "https://", 0x0C},
    {"mailbox", "https://www.", 0x0D},
};

// ---- OMA Client Provisioning ----------------------------------------------------------------
// The elements have the same tokens on both code pages; page 1 holds the application
// characteristics and parameters (type="APPLICATION", name="APPID", ...).
constexpr ElementToken kProvisioningElements[] = {
    {"wap-provisioningdoc", 0x05}, {"characteristic", 0x06}, {"parm", 0x07}};

// Rows without a page argument are code page 0; rows ending in 1 are page 1. Page-1 rows spell out
// kString, false, false (the defaults) only because aggregate initialisation is positional and
// page is the last member. A token means something only together with its page: 0x55 is type
// NAPDEF on page 0 but APPLICATION on page 1. Every named value is whole-value, so "NAP-ADDRESSX"
// does not fit 0x08 and falls to 0x05 as a string, while "nap-address" does fit, since case is
// ignored.
constexpr AttributeStart kProvisioningAttributes[] = {
    // Code page 0.
    {"name", "", 0x05},
    {"value", "", 0x06},
    {"name", "NAME", 0x07, ValueForm::kNone, true},
    {"name", "NAP-ADDRESS", 0x08, ValueForm::kNone, true},
    {"name", "NAP-ADDRTYPE", 0x09, ValueForm::kNone, true},
    {"name", "CALLTYPE", 0x0A, ValueForm::kNone, true},
    {"name", "VALIDUNTIL", 0x0B, ValueForm::kNone, true},
    {"name", "AUTHTYPE", 0x0C, ValueForm::kNone, true},
    {"name", "AUTHNAME", 0x0D, ValueForm::kNone, true},
    {"name", "AUTHSECRET", 0x0E, ValueForm::kNone, true},
    {"name", "LINGER", 0x0F, ValueForm::kNone, true},
    {"name", "BEARER", 0x10, ValueForm::kNone, true},
    {"name", "NAPID", 0x11, ValueForm::kNone, true},
    {"name", "COUNTRY", 0x12, ValueForm::kNone, true},
    {"name", "NETWORK", 0x13, ValueForm::kNone, true},
    {"name", "INTERNET", 0x14, ValueForm::kNone, true},
    {"name", "PROXY-ID", 0x15, ValueForm::kNone, true},
    {"name", "PROXY-PROVIDER-ID", 0x16, ValueForm::kNone, true},
    {"name", "DOMAIN", 0x17, ValueForm::kNone, true},
    {"name", "PROVURL", 0x18, ValueForm::kNone, true},
    {"name", "PXAUTH-TYPE", 0x19, ValueForm::kNone, true},
    {"name", "PXAUTH-ID", 0x1A, ValueForm::kNone, true},
    {"name", "PXAUTH-PW", 0x1B, ValueForm::kNone, true},
    {"name", "STARTPAGE", 0x1C, ValueForm::kNone, true},
    {"name", "BASAUTH-ID", 0x1D, ValueForm::kNone, true},
    {"name", "BASAUTH-PW", 0x1E, ValueForm::kNone, true},
    {"name", "PUSHENABLED", 0x1F, ValueForm::kNone, true},
    {"name", "PXADDR", 0x20, ValueForm::kNone, true},
    {"name", "PXADDRTYPE", 0x21, ValueForm::kNone, true},
    {"name", "TO-NAPID", 0x22, ValueForm::kNone, true},
    {"name", "PORTNBR", 0x23, ValueForm::kNone, true},
    {"name", "SERVICE", 0x24, ValueForm::kNone, true},
    {"name", "LINKSPEED", 0x25, ValueForm::kNone, true},
    {"name", "DNLINKSPEED", 0x26, ValueForm::kNone, true},
    {"name", "LOCAL-ADDR", 0x27, ValueForm::kNone, true},
    {"name", "LOCAL-ADDRTYPE", 0x28, ValueForm::kNone, true},
    {"name", "CONTEXT-ALLOW", 0x29, ValueForm::kNone, true},
    {"name", "TRUST", 0x2A, ValueForm::kNone, true},
    {"name", "MASTER", 0x2B, ValueForm::kNone, true},
    {"name", "SID", 0x2C, ValueForm::kNone, true},
    {"name", "SOC", 0x2D, ValueForm::kNone, true},
    {"name", "WSP-VERSION", 0x2E, ValueForm::kNone, true},
    {"name", "PHYSICAL-PROXY-ID", 0x2F, ValueForm::kNone, true},
    {"name", "CLIENT-ID", 0x30, ValueForm::kNone, true},
    {"name", "DELIVERY-ERR-SDU", 0x31, ValueForm::kNone, true},
    {"name", "DELIVERY-ORDER", 0x32, ValueForm::kNone, true},
    {"name", "TRAFFIC-CLASS", 0x33, ValueForm::kNone, true},
    {"name", "MAX-SDU-SIZE", 0x34, ValueForm::kNone, true},
    {"name", "MAX-BITRATE-UPLINK", 0x35, ValueForm::kNone, true},
    {"name", "MAX-BITRATE-DNLINK", 0x36, ValueForm::kNone, true},
    {"name", "RESIDUAL-BER", 0x37, ValueForm::kNone, true},
    {"name", "SDU-ERROR-RATIO", 0x38, ValueForm::kNone, true},
    {"name", "TRAFFIC-HANDL-PRIO", 0x39, ValueForm::kNone, true},
    {"name", "TRANSFER-DELAY", 0x3A, ValueForm::kNone, true},
    {"name", "GUARANTEED-BITRATE-UPLINK", 0x3B, ValueForm::kNone, true},
    {"name", "GUARANTEED-BITRATE-DNLINK", 0x3C, ValueForm::kNone, true},
    {"name", "PXADDR-FQDN", 0x3D, ValueForm::kNone, true},
    {"name", "PROXY-PW", 0x3E, ValueForm::kNone, true},
    {"name", "PPGAUTH-TYPE", 0x3F, ValueForm::kNone, true},
    {"version", "", 0x45},
    {"version", "1.0", 0x46, ValueForm::kNone, true},
    {"name", "PULLENABLED", 0x47, ValueForm::kNone, true},
    {"name", "DNS-ADDR", 0x48, ValueForm::kNone, true},
    {"name", "MAX-NUM-RETRY", 0x49, ValueForm::kNone, true},
    {"name", "FIRST-RETRY-TIMEOUT", 0x4A, ValueForm::kNone, true},
    {"name", "REREG-THRESHOLD", 0x4B, ValueForm::kNone, true},
    {"name", "T-BIT", 0x4C, ValueForm::kNone, true},
    {"name", "AUTH-ENTITY", 0x4E, ValueForm::kNone, true},
    {"name", "SPI", 0x4F, ValueForm::kNone, true},
    {"type", "", 0x50},
    {"type", "PXLOGICAL", 0x51, ValueForm::kNone, true},
    {"type", "PXPHYSICAL", 0x52, ValueForm::kNone, true},
    {"type", "PORT", 0x53, ValueForm::kNone, true},
    {"type", "VALIDITY", 0x54, ValueForm::kNone, true},
    {"type", "NAPDEF", 0x55, ValueForm::kNone, true},
    {"type", "BOOTSTRAP", 0x56, ValueForm::kNone, true},
    {"type", "VENDORCONFIG", 0x57, ValueForm::kNone, true},
    {"type", "CLIENTIDENTITY", 0x58, ValueForm::kNone, true},
    {"type", "PXAUTHINFO", 0x59, ValueForm::kNone, true},
    {"type", "NAPAUTHINFO", 0x5A, ValueForm::kNone, true},
    {"type", "ACCESS", 0x5B, ValueForm::kNone, true},
    // Code page 1: applications.
    {"name", "", 0x05, ValueForm::kString, false, false, 1},
    {"value", "", 0x06, ValueForm::kString, false, false, 1},
    {"name", "NAME", 0x07, ValueForm::kNone, true, false, 1},
    {"name", "INTERNET", 0x14, ValueForm::kNone, true, false, 1},
    {"name", "STARTPAGE", 0x1C, ValueForm::kNone, true, false, 1},
    {"name", "TO-NAPID", 0x22, ValueForm::kNone, true, false, 1},
    {"name", "PORTNBR", 0x23, ValueForm::kNone, true, false, 1},
    {"name", "SERVICE", 0x24, ValueForm::kNone, true, false, 1},
    {"name", "AACCEPT", 0x2E, ValueForm::kNone, true, false, 1},
    {"name", "AAUTHDATA", 0x2F, ValueForm::kNone, true, false, 1},
    {"name", "AAUTHLEVEL", 0x30, ValueForm::kNone, true, false, 1},
    {"name", "AAUTHNAME", 0x31, ValueForm::kNone, true, false, 1},
    {"name", "AAUTHSECRET", 0x32, ValueForm::kNone, true, false, 1},
    {"name", "AAUTHTYPE", 0x33, ValueForm::kNone, true, false, 1},
    {"name", "ADDR", 0x34, ValueForm::kNone, true, false, 1},
    {"name", "ADDRTYPE", 0x35, ValueForm::kNone, true, false, 1},
    {"name", "APPID", 0x36, ValueForm::kNone, true, false, 1},
    {"name", "APROTOCOL", 0x37, ValueForm::kNone, true, false, 1},
    {"name", "PROVIDER-ID", 0x38, ValueForm::kNone, true, false, 1},
    {"name", "TO-PROXY", 0x39, ValueForm::kNone, true, false, 1},
    {"name", "URI", 0x3A, ValueForm::kNone, true, false, 1},
    {"name", "RULE", 0x3B, ValueForm::kNone, true, false, 1},
    {"type", "", 0x50, ValueForm::kString, false, false, 1},
    {"type", "PORT", 0x53, ValueForm::kNone, true, false, 1},
    {"type", "APPLICATION", 0x55, ValueForm::kNone, true, false, 1},
    {"type", "APPADDR", 0x56, ValueForm::kNone, true, false, 1},
    {"type", "APPAUTH", 0x57, ValueForm::kNone, true, false, 1},
    {"type", "CLIENTIDENTITY", 0x58, ValueForm::kNone, true, false, 1},
    {"type", "RESOURCE", 0x59, ValueForm::kNone, true, false, 1},
};

// Whole-value tokens for the text of provisioning values, all on page 0 and all at 0x85 or above.
// With value="GSM-GPRS", the start 0x06 (kString) leaves the remainder "GSM-GPRS", which equals a
// row here, so it is written as 0xAB instead of eight characters. "GSM-GPRS2" matches no row and
// stays a string. The numbering has gaps, for example none between 0x8C and 0x90, so each row
// carries its own token rather than its position implying one.
constexpr ValueToken kProvisioningValues[] = {
    {"IPV4", 0x85},
    {"IPV6", 0x86},
    {"E164", 0x87},
    {"ALPHA", 0x88},
    {"APN", 0x89},
    {"SCODE", 0x8A},
    {"TETRA-ITSI", 0x8B},
    {"MAN", 0x8C},
    {"ANALOG-MODEM", 0x90},
    {"V.120", 0x91},
    {"V.110", 0x92},
    {"X.31", 0x93},
    {"BIT-TRANSPARENT", 0x94},
    {"DIRECT-ASYNCHRONOUS-DATA-SERVICE", 0x95},
    {"PAP", 0x9A},
    {"CHAP", 0x9B},
    {"HTTP-BASIC", 0x9C},
    {"HTTP-DIGEST", 0x9D},
    {"WTLS-SS", 0x9E},
    {"MD5", 0x9F},
    {"GSM-USSD", 0xA2},
    {"GSM-SMS", 0xA3},
    {"ANSI-136-GUTS", 0xA4},
    {"IS-95-CDMA-SMS", 0xA5},
    {"IS-95-CDMA-CSD", 0xA6},
    {"IS-95-CDMA-PACKET", 0xA7},
    {"ANSI-136-CSD", 0xA8},
    {"ANSI-136-GPRS", 0xA9},
    {"GSM-CSD", 0xAA},
    {"GSM-GPRS", 0xAB},
    {"AMPS-CDPD", 0xAC},
    {"PDC-CSD", 0xAD},
    {"PDC-PACKET", 0xAE},
    {"IDEN-SMS", 0xAF},
    {"IDEN-CSD", 0xB0},
    {"IDEN-PACKET", 0xB1},
    {"FLEX/REFLEX", 0xB2},
    {"PHS-SMS", 0xB3},
    {"PHS-CSD", 0xB4},
    {"TETRA-SDS", 0xB5},
    {"TETRA-PACKET", 0xB6},
    {"ANSI-136-GHOST", 0xB7},
    {"MOBITEX-MPAK", 0xB8},
    {"CDMA2000-1X-SIMPLE-IP", 0xB9},
    {"CDMA2000-1X-MOBILE-IP", 0xBA},
    {"AUTOBAUDING", 0xC5},
    {"CL-WSP", 0xCA},
    {"CO-WSP", 0xCB},
    {"CL-SEC-WSP", 0xCC},
    {"CO-SEC-WSP", 0xCD},
    {"CL-SEC-WTA", 0xCE},
    {"CO-SEC-WTA", 0xCF},
    {"OTA-HTTP-TO", 0xD0},
    {"OTA-HTTP-TLS-TO", 0xD1},
    {"OTA-HTTP-PO", 0xD2},
    {"OTA-HTTP-TLS-PO", 0xD3},
    {"AAA", 0xE0},
    {"HA", 0xE1},
};

// ---- OMA DRM Rights Expression Language 1.0 -------------------------------------------------
constexpr ElementToken kDrmElements[] = {
    {"o-ex:rights", 0x05},   {"o-ex:context", 0x06},    {"o-dd:version", 0x07},
    {"o-dd:uid", 0x08},      {"o-ex:agreement", 0x09},  {"o-ex:asset", 0x0A},
    {"ds:KeyInfo", 0x0B},    {"ds:KeyValue", 0x0C},     {"o-ex:permission", 0x0D},
    {"o-dd:play", 0x0E},     {"o-dd:display", 0x0F},    {"o-dd:execute", 0x10},
    {"o-dd:print", 0x11},    {"o-ex:constraint", 0x12}, {"o-dd:count", 0x13},
    {"o-dd:datetime", 0x14}, {"o-dd:start", 0x15},      {"o-dd:end", 0x16},
    {"o-dd:interval", 0x17},
};
// Three namespace declarations, each a kString start with an empty prefix, so the whole namespace
// text follows the start token. Combined with the value table below, an xmlns:o-ex declaration
// with its usual namespace becomes just 0x05 0x85.
constexpr AttributeStart kDrmAttributes[] = {
    {"xmlns:o-ex", "", 0x05}, {"xmlns:o-dd", "", 0x06}, {"xmlns:ds", "", 0x07}};
// Each row replaces an entire declaration value with one token. A namespace differing by even one
// character matches no row and stays a string.
constexpr ValueToken kDrmValues[] = {
    {"http://odrl.net/1.1/ODRL-EX", 0x85},
    {"http://odrl.net/1.1/ODRL-DD", 0x86},
    {"http://www.w3.org/2000/09/xmldsig#/", 0x87},
};

// ---- SyncML 1.1 (code page 0) and its meta information (code page 1) --------------------------
constexpr ElementToken kSyncMlElements[] = {
    {"Add", 0x05},           {"Alert", 0x06},
    {"Archive", 0x07},       {"Atomic", 0x08},
    {"Chal", 0x09},          {"Cmd", 0x0A},
    {"CmdID", 0x0B},         {"CmdRef", 0x0C},
    {"Copy", 0x0D},          {"Cred", 0x0E},
    {"Data", 0x0F},          {"Delete", 0x10},
    {"Exec", 0x11},          {"Final", 0x12},
    {"Get", 0x13},           {"Item", 0x14},
    {"Lang", 0x15},          {"LocName", 0x16},
    {"LocURI", 0x17},        {"Map", 0x18},
    {"MapItem", 0x19},       {"Meta", 0x1A},
    {"MsgID", 0x1B},         {"MsgRef", 0x1C},
    {"NoResp", 0x1D},        {"NoResults", 0x1E},
    {"Put", 0x1F},           {"Replace", 0x20},
    {"RespURI", 0x21},       {"Results", 0x22},
    {"Search", 0x23},        {"Sequence", 0x24},
    {"SessionID", 0x25},     {"SftDel", 0x26},
    {"Source", 0x27},        {"SourceRef", 0x28},
    {"Status", 0x29},        {"Sync", 0x2A},
    {"SyncBody", 0x2B},      {"SyncHdr", 0x2C},
    {"SyncML", 0x2D},        {"Target", 0x2E},
    {"TargetRef", 0x2F},     {"VerDTD", 0x31},
    {"VerProto", 0x32},      {"NumberOfChanges", 0x33},
    {"MoreData", 0x34},      {"Anchor", 0x05, 1},
    {"EMI", 0x06, 1},        {"Format", 0x07, 1},
    {"FreeID", 0x08, 1},     {"FreeMem", 0x09, 1},
    {"Last", 0x0A, 1},       {"Mark", 0x0B, 1},
    {"MaxMsgSize", 0x0C, 1}, {"Mem", 0x0D, 1},
    {"MetInf", 0x0E, 1},     {"Next", 0x0F, 1},
    {"NextNonce", 0x10, 1},  {"SharedMem", 0x11, 1},
    {"Size", 0x12, 1},       {"Type", 0x13, 1},
    {"Version", 0x14, 1},    {"MaxObjSize", 0x15, 1},
};

// ---- Over-the-air browser settings ----------------------------------------------------------
constexpr ElementToken kOtaElements[] = {
    {"CHARACTERISTIC-LIST", 0x05}, {"CHARACTERISTIC", 0x06}, {"PARM", 0x07}};
// TYPE, NAME and VALUE starts interleave in one numbering: TYPE values at 0x06–0x08 and 0x7C–0x7F,
// generic NAME and VALUE string starts at 0x10 and 0x11, named NAME values from 0x12, and VALUE
// tokens from 0x45. There is no empty-prefix TYPE row, so only the six listed TYPE values have a
// start. Numeric values are matched as text, so "09600" does not fit 0x6B and is written after
// 0x11 as a string.
constexpr AttributeStart kOtaAttributes[] = {
    {"TYPE", "ADDRESS", 0x06, ValueForm::kNone, true},
    {"TYPE", "URL", 0x07, ValueForm::kNone, true},
    {"TYPE", "NAME", 0x08, ValueForm::kNone, true},
    {"NAME", "", 0x10},
    {"VALUE", "", 0x11},
    {"NAME", "BEARER", 0x12, ValueForm::kNone, true},
    {"NAME", "PROXY", 0x13, ValueForm::kNone, true},
    {"NAME", "PORT", 0x14, ValueForm::kNone, true},
    {"NAME", "NAME", 0x15, ValueForm::kNone, true},
    {"NAME", "PROXY_TYPE", 0x16, ValueForm::kNone, true},
    {"NAME", "URL", 0x17, ValueForm::kNone, true},
    {"NAME", "PROXY_AUTHNAME", 0x18, ValueForm::kNone, true},
    {"NAME", "PROXY_AUTHSECRET", 0x19, ValueForm::kNone, true},
    {"NAME", "SMS_SMSC_ADDRESS", 0x1A, ValueForm::kNone, true},
    {"NAME", "USSD_SERVICE_CODE", 0x1B, ValueForm::kNone, true},
    {"NAME", "GPRS_ACCESSPOINTNAME", 0x1C, ValueForm::kNone, true},
    {"NAME", "PPP_LOGINTYPE", 0x1D, ValueForm::kNone, true},
    {"NAME", "PROXY_LOGINTYPE", 0x1E, ValueForm::kNone, true},
    {"NAME", "CSD_DIALSTRING", 0x21, ValueForm::kNone, true},
    {"NAME", "PPP_AUTHTYPE", 0x22, ValueForm::kNone, true},
    {"NAME", "PPP_AUTHNAME", 0x23, ValueForm::kNone, true},
    {"NAME", "PPP_AUTHSECRET", 0x24, ValueForm::kNone, true},
    {"NAME", "CSD_CALLTYPE", 0x28, ValueForm::kNone, true},
    {"NAME", "CSD_CALLSPEED", 0x29, ValueForm::kNone, true},
    {"VALUE", "GSM/CSD", 0x45, ValueForm::kNone, true},
    {"VALUE", "GSM/SMS", 0x46, ValueForm::kNone, true},
    {"VALUE", "GSM/USSD", 0x47, ValueForm::kNone, true},
    {"VALUE", "IS-136/CSD", 0x48, ValueForm::kNone, true},
    {"VALUE", "GPRS", 0x49, ValueForm::kNone, true},
    {"VALUE", "9200", 0x60, ValueForm::kNone, true},
    {"VALUE", "9201", 0x61, ValueForm::kNone, true},
    {"VALUE", "9202", 0x62, ValueForm::kNone, true},
    {"VALUE", "9203", 0x63, ValueForm::kNone, true},
    {"VALUE", "AUTOMATIC", 0x64, ValueForm::kNone, true},
    {"VALUE", "MANUAL", 0x65, ValueForm::kNone, true},
    {"VALUE", "AUTO", 0x6A, ValueForm::kNone, true},
    {"VALUE", "9600", 0x6B, ValueForm::kNone, true},
    {"VALUE", "14400", 0x6C, ValueForm::kNone, true},
    {"VALUE", "19200", 0x6D, ValueForm::kNone, true},
    {"VALUE", "28800", 0x6E, ValueForm::kNone, true},
    {"VALUE", "38400", 0x6F, ValueForm::kNone, true},
    {"VALUE", "PAP", 0x70, ValueForm::kNone, true},
    {"VALUE", "CHAP", 0x71, ValueForm::kNone, true},
    {"VALUE", "ANALOGUE", 0x72, ValueForm::kNone, true},
    {"VALUE", "ISDN", 0x73, ValueForm::kNone, true},
    {"VALUE", "43200", 0x74, ValueForm::kNone, true},
    {"VALUE", "57600", 0x75, ValueForm::kNone, true},
    {"VALUE", "MSISDN_NO", 0x76, ValueForm::kNone, true},
    {"VALUE", "IPADDRESS", 0x77, ValueForm::kNone, true},
    {"VALUE", "MS_CHAP", 0x78, ValueForm::kNone, true},
    {"TYPE", "MMSURL", 0x7C, ValueForm::kNone, true},
    {"TYPE", "ID", 0x7D, ValueForm::kNone, true},
    {"NAME", "ISP_NAME", 0x7E, ValueForm::kNone, true},
    {"TYPE", "BOOKMARK", 0x7F, ValueForm::kNone, true},
};

// The alternative XML type is empty, so CreateWAPPushBinary switches the media type to the
// compiled type only when the caller gave none or exactly text/vnd.wap.si, case ignored. The
// trailing {} is an empty value-token span.
constexpr DocumentType kServiceIndication{
    "PushSICompile", "si",          0x05, "text/vnd.wap.si", "", "application/vnd.wap.sic",
    kSiElements,     kSiAttributes, {}};
// Public identifier 0x06, one accepted XML type and no value tokens. The root is the only element,
// so the element table holds a single row.
constexpr DocumentType kServiceLoading{
    "PushSLCompile", "sl",          0x06, "text/vnd.wap.sl", "", "application/vnd.wap.slc",
    kSlElements,     kSlAttributes, {}};
// label is what push notes carry as their first member, so warnings from compiling a cache
// operation are logged under "PushCOCompile".
constexpr DocumentType kCacheOperation{
    "PushCOCompile", "co",          0x07, "text/vnd.wap.co", "", "application/vnd.wap.coc",
    kCoElements,     kCoAttributes, {}};
// Provisioning is one of only two types here with a value table; the other is DRM. One object
// serves both code pages, because each row records its own page.
constexpr DocumentType kOmaProvisioning{"OMAProvCompile",
                                        "wap-provisioningdoc",
                                        0x0B,
                                        "text/vnd.wap.connectivity-xml",
                                        "",
                                        "application/vnd.wap.connectivity-wbxml",
                                        kProvisioningElements,
                                        kProvisioningAttributes,
                                        kProvisioningValues};
// The only type with an alternative XML content type. A request labelled either EMN XML type is
// relabelled application/vnd.wap.emn+wbxml after compilation; any other media type the caller
// supplies is left in the PDU unchanged.
constexpr DocumentType kEmailNotification{"OMAEMNCompile",
                                          "emn",
                                          0x0D,
                                          "application/vnd.wap.emn+xml",
                                          "text/vnd.wap.emn+xml",
                                          "application/vnd.wap.emn+wbxml",
                                          kEmnElements,
                                          kEmnAttributes,
                                          {}};

// Element names carry their namespace prefixes, so these tokens are tied to the o-ex, o-dd and ds
// prefix spellings rather than to the namespaces behind them.
constexpr DocumentType kDrmRights{"OMADRMCompile",
                                  "o-ex:rights",
                                  0x0E,
                                  "application/vnd.oma.drm.rights+xml",
                                  "",
                                  "application/vnd.oma.drm.rights+wbxml",
                                  kDrmElements,
                                  kDrmAttributes,
                                  kDrmValues};
// SyncML 1.1 has the registered public identifier 4051 (-//SYNCML//DTD SyncML 1.1//EN).
constexpr DocumentType kSyncMl{"SyncMLCompile",
                               "SyncML",
                               0x0FD3,
                               "application/vnd.syncml+xml",
                               "",
                               "application/vnd.syncml+wbxml",
                               kSyncMlElements,
                               {},
                               {}};
// Browser settings have no registered public identifier (1, unknown) and no XML media type.
constexpr DocumentType kOtaSettings{
    "OTACompile", "CHARACTERISTIC-LIST", 0x01, "", "", "application/x-wap-prov.browser-settings",
    kOtaElements, kOtaAttributes,        {}};

}  // namespace

// Each accessor returns a reference to a namespace-scope constexpr object, which is
// constant-initialised and lives for the whole program. The reference may therefore be kept, even
// when used during other translation units' static initialisation.
const DocumentType& DrmRights() {
    return kDrmRights;
}
// SyncML has elements on two pages and neither attribute starts nor value tokens. Its identifier
// needs more than one byte: as a WBXML mb_u_int32, 4051 = 31 × 128 + 83 becomes 0x9F 0x53.
const DocumentType& SyncMl() {
    return kSyncMl;
}
// The XML content type is empty, and EqualNoCase against "" holds only for an empty media type.
// CreateWAPPushBinary therefore fills in the browser-settings type only when the caller gave no
// content type at all.
const DocumentType& OtaBrowserSettings() {
    return kOtaSettings;
}

// The returned objects are read-only and shared by every caller. Their members are string_views
// and spans over constexpr arrays, so nothing here owns or frees memory.
const DocumentType& ServiceIndication() {
    return kServiceIndication;
}
const DocumentType& ServiceLoading() {
    return kServiceLoading;
}
const DocumentType& CacheOperation() {
    return kCacheOperation;
}
const DocumentType& OmaProvisioning() {
    return kOmaProvisioning;
}
const DocumentType& EmailNotification() {
    return kEmailNotification;
}

}  // namespace msgrelay::wappush
