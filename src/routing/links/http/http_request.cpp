/*
 * Builds the pieces of an HTTP SMSC request: percent-encoded values and credentials, hexadecimal
 * turned into escaped octets, host and URL text, and the one-pass expansion of "@@Name@@"
 * placeholders. ExpandTemplate scans for pairs of "@@" and asks Lookup for each name between them.
 * It writes the value encoded by EncodeValue, passed on as ready octets, or masked. Lookup records
 * side facts in an ExpansionNotes as it goes, and UsesSubmitAccount reads them by expanding
 * against empty values. RequestUrl joins the scheme, escaped user info, HostText and the expanded
 * path.
 */
#include "routing/links/http/http_request.h"

#include <strings.h>

#include <cstdio>

namespace msgrelay::routing::http_link {
namespace {

// Indexed by a nibble from 0 to 15, so AppendEscaped always writes upper-case hexadecimal digits.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Letters and digits are tested by byte range, so only ASCII letters pass, whatever the locale;
// every other byte is escaped by the caller.
bool KeptAsIs(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        return true;
    }
    switch (c) {
        case '$':
        case '\'':
        case '(':
        case ')':
        case '-':
        case '.':
        case '/':
        case ':':
        case '=':
        case '@':
        case '[':
        case ']':
        case '^':
        case '_':
        case '`':
        case '{':
        case '|':
        case '}':
        case '~':
            return true;
        default:
            return false;
    }
}

// The high nibble comes first, then the low one: 0x0A gives "%0A" and 0xE9 gives "%E9".
void AppendEscaped(std::string& out, unsigned char c) {
    out += '%';
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0F];
}

// Accepts a digit in either case; the -1 makes HexToUrlOctets refuse the whole input.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A credential in the URL's user part: only letters, digits and - . _ ~ stay, so a ":" or "@"
// in it can never move the URL's host.
void AppendUserInfo(std::string& url, std::string_view credential) {
    for (const char ch : credential) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                           (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            url += ch;
        } else {
            AppendEscaped(url, c);
        }
    }
}

// Any unsigned value in these formats takes at most ten characters, so the 16-character buffer is
// enough; snprintf would cut the text rather than overrun.
std::string Format(const char* format, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// How one placeholder's value is written.
enum class Form { kEncoded, kOctets };

// One looked-up value: form tells ExpandTemplate whether to encode it still, and secret whether
// maskSecrets replaces it.
struct Expansion {
    std::string value;
    Form form = Form::kEncoded;
    bool secret = false;
};

// The value of placeholder `name` (without the "@@"), or nullopt for a name that is none.
std::optional<Expansion> Lookup(std::string_view name, const PlaceholderValues& v,
                                ExpansionNotes& notes) {
    // A name matches only at its full length and without regard to case, so "udhlen" matches
    // "UDHLen", but "UDHLen" never matches the longer "UDHLendecimal".
    const auto is = [name](const char* known) {
        return name.size() == std::char_traits<char>::length(known) &&
               strncasecmp(name.data(), known, name.size()) == 0;
    };
    // An odd last digit counts as a whole octet, as HexToUrlOctets pads it: "050003A10201" (12
    // digits) gives 6, written "06" by UDHLen and "6" by UDHLendecimal.
    const size_t udhOctets = (v.udhHex.size() + 1) / 2;
    if (is("UserName"))
        return Expansion{v.userName};
    if (is("Password"))
        return Expansion{v.password, Form::kEncoded, true};
    if (is("PhoneNumber"))
        return Expansion{v.phoneNumber};
    if (is("Sender"))
        return Expansion{v.sender};
    if (is("Text") || is("Data"))
        return Expansion{v.body};
    if (is("UDH"))
        return Expansion{v.udhHex};
    if (is("UDHLendecimal"))
        return Expansion{Format("%u", static_cast<unsigned>(udhOctets))};
    if (is("UDHLen"))
        return Expansion{Format("%02X", static_cast<unsigned>(udhOctets))};
    if (is("PID"))
        return Expansion{Format("%X", v.pid)};
    if (is("DCS"))
        return Expansion{Format("%X", v.dcs)};
    if (is("PIDdecimal"))
        return Expansion{Format("%u", v.pid)};
    if (is("DCSdecimal"))
        return Expansion{Format("%u", v.dcs)};
    // Without a port in the UDH, both port placeholders expand to empty text rather than staying
    // as "@@...@@".
    if (is("UDHDestPort")) {
        return Expansion{v.destinationPort ? Format("%04X", *v.destinationPort) : std::string()};
    }
    if (is("UDHDestPortDecimal")) {
        return Expansion{v.destinationPort ? Format("%u", *v.destinationPort) : std::string()};
    }
    // These values come back already escaped octet by octet, so ExpandTemplate appends them
    // unchanged; input that is not hexadecimal expands to nothing and sets badHex.
    if (is("UDHBin") || is("DataBin")) {
        std::optional<std::string> octets = HexToUrlOctets(is("UDHBin") ? v.udhHex : v.dataHex);
        if (!octets) {
            notes.badHex = true;
        }
        return Expansion{octets.value_or(""), Form::kOctets};
    }
    if (is("ServiceType"))
        return Expansion{v.serviceType};
    if (is("CDMAWAPPDU"))
        return Expansion{v.cdmaWapPdu};
    if (is("CDMAWAPMMTS"))
        return Expansion{v.cdmaWapMmts};
    if (is("Teleservice"))
        return Expansion{v.teleservice};
    if (is("ReceiptRequested"))
        return Expansion{v.receiptRequested ? "Yes" : "No"};
    // The note is set whenever the name is found, whatever the values or masking, which is what
    // UsesSubmitAccount relies on.
    if (is("SubmitUser")) {
        notes.usedSubmitAccount = true;
        return Expansion{v.submitUser};
    }
    if (is("SubmitPassword")) {
        notes.usedSubmitAccount = true;
        return Expansion{v.submitPassword, Form::kEncoded, true};
    }
    if (is("MessageID")) {
        notes.usedMessageId = true;
        return Expansion{v.messageId};
    }
    // Extra names are tried only after every built-in name, so an extra named like a built-in one
    // is never used.
    for (const auto& [extraName, extraValue] : v.extra) {
        if (is(extraName.c_str())) {
            return Expansion{extraValue};
        }
    }
    return std::nullopt;
}

}  // namespace

// The reserve is a lower bound, since each escaped byte takes three characters: "a b&c" becomes
// "a%20b%26c".
std::string EncodeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (KeptAsIs(c)) {
            out += ch;
        } else {
            AppendEscaped(out, c);
        }
    }
    return out;
}

// Reads two digits per octet; with an odd count the last digit is the high nibble and the low one
// is 0, so "ABC" gives "%AB%C0". Empty input gives an empty string, not nullopt.
std::optional<std::string> HexToUrlOctets(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() * 3 / 2 + 3);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]);
        const int low = i + 1 < hex.size() ? HexValue(hex[i + 1]) : 0;
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        AppendEscaped(out, static_cast<unsigned char>(high << 4 | low));
    }
    return out;
}

std::string AddressValue(std::string_view address, bool removePlus) {
    if (removePlus && !address.empty() && address.front() == '+') {
        address.remove_prefix(1);
    }
    return std::string(address);
}

std::string HostText(std::string_view host, unsigned port, bool tls) {
    std::string text(host);
    // Port 0 and the scheme's default port are both left out: host "h" with port 8080 gives
    // "h:8080", and with 443 and TLS just "h".
    if (port != 0 && port != (tls ? 443u : 80u)) {
        text += ':' + std::to_string(port);
    }
    return text;
}

std::string ExpandTemplate(std::string_view requestTemplate, const PlaceholderValues& values,
                           bool maskSecrets, ExpansionNotes* notes) {
    // Lookup always needs somewhere to write, even when the caller passes no notes.
    ExpansionNotes ownNotes;
    ExpansionNotes& noted = notes != nullptr ? *notes : ownNotes;
    std::string out;
    // Room for the template plus a body whose every byte is escaped.
    out.reserve(requestTemplate.size() + values.body.size() * 3);
    size_t at = 0;
    // Each round copies the text before an "@@", then either a value or that "@@" itself; whatever
    // follows the last complete pair is appended once after the loop.
    while (at < requestTemplate.size()) {
        const size_t open = requestTemplate.find("@@", at);
        if (open == std::string_view::npos) {
            break;
        }
        const size_t close = requestTemplate.find("@@", open + 2);
        if (close == std::string_view::npos) {
            break;
        }
        out.append(requestTemplate.substr(at, open - at));
        // An empty name ("@@@@") is never looked up: it is kept, and its second "@@" is then tried
        // as an opening one.
        const std::string_view name = requestTemplate.substr(open + 2, close - open - 2);
        const std::optional<Expansion> expansion =
            name.empty() ? std::nullopt : Lookup(name, values, noted);
        if (!expansion) {
            // Not a placeholder: its opening "@@" stays, and the search goes on from the
            // closing one, which may open the next placeholder.
            out.append("@@");
            at = open + 2;
            continue;
        }
        // Masking is checked before form, so a secret reads "****" in the log form even if it were
        // octets.
        if (expansion->secret && maskSecrets) {
            out.append("****");
        } else if (expansion->form == Form::kOctets) {
            out.append(expansion->value);
        } else {
            out.append(EncodeValue(expansion->value));
        }
        // Resuming past the closing "@@" means text brought in by a value is never scanned for
        // placeholders.
        at = close + 2;
    }
    out.append(requestTemplate.substr(at));
    return out;
}

bool UsesSubmitAccount(std::string_view requestTemplate) {
    PlaceholderValues none;
    ExpansionNotes notes;
    // The values are empty and secrets masked, because only the notes that Lookup sets matter
    // here.
    ExpandTemplate(requestTemplate, none, true, &notes);
    return notes.usedSubmitAccount;
}

std::string RequestUrl(bool tls, std::string_view host, unsigned port, std::string_view path,
                       const std::string* user, const std::string* password) {
    std::string url = tls ? "https://" : "http://";
    if (user != nullptr) {
        AppendUserInfo(url, *user);
        url += ':';
        // With a user and no password, the URL still carries "user:@", an empty password.
        AppendUserInfo(url, password != nullptr ? *password : std::string());
        url += '@';
    }
    url += HostText(host, port, tls);
    // An empty path becomes "/".
    if (path.empty() || path.front() != '/') {
        url += '/';
    }
    url.append(path);
    return url;
}

}  // namespace msgrelay::routing::http_link
