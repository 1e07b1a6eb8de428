/*
 * Builds one WSP Push PDU as bytes. The body comes first: hex-decoded, compiled from XML by the
 * document type whose root it matches, or copied as given. Then come the encoded extra headers and
 * X-WAP-Application-ID, then the content-type parameters; when a security key is given, a SEC
 * method and an HMAC-SHA1 MAC over the finished body are added to them. The whole is checked
 * against the capacity before anything is written, and only then is a transaction id taken from a
 * process-wide counter. Warnings and IMSI details travel back as labelled notes.
 */
#include "wappush/push_assembly.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <strings.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>

#include "textcodec/text_codec.h"
#include "wappush/push_documents.h"
#include "wappush/wsp_encoding.h"

namespace msgrelay::wappush {
namespace {

constexpr const char* kLabel = "CreateWAPPushBinary";
constexpr size_t kDefaultCapacity = 1000;
// Longer content types are cut to 499 characters before the media type and its parameters are
// split, so any parameters past that point are lost.
constexpr size_t kContentTypeMax = 499;
constexpr uint8_t kPushPdu = 0x06;
// Well-known parameters of the provisioning bootstrap, and the SEC methods.
constexpr uint8_t kSecParameter = 0x91;
constexpr uint8_t kMacParameter = 0x92;
constexpr uint8_t kNetworkPin = 0x80;
constexpr uint8_t kUserPin = 0x81;
constexpr uint8_t kUserNetworkPin = 0x82;

// One byte per PDU from a counter that starts at the low byte of the time of the first use.
uint8_t NextTransactionId() {
    // The mutex guards the lazy seeding and every increment. The uint8_t wraps after 0xFF: seeded
    // at a time whose low byte is 0xFE, successive calls return 0xFE, 0xFF, 0x00.
    static std::mutex mutex;
    static std::optional<uint8_t> next;
    std::lock_guard<std::mutex> lock(mutex);
    if (!next) {
        next = static_cast<uint8_t>(std::time(nullptr) & 0xFF);
    }
    return (*next)++;
}

// Hexadecimal pairs; anything that is not a hexadecimal digit is skipped.
std::string HexBody(std::string_view text) {
    std::string bytes;
    // -1 means no high nibble is pending. A trailing odd digit is dropped, so "0a1" yields only
    // the byte 0x0A.
    int high = -1;
    for (const char c : text) {
        const int digit = textcodec::HexDigitValue(c);
        if (digit < 0) {
            continue;
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<char>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first so strncasecmp never reads past the shorter view; this is why the
    // views need not be NUL-terminated.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::string EncodeImsi(std::string_view imsi) {
    std::string digits;
    for (const char c : imsi) {
        if (c >= '0' && c <= '9' && digits.size() < 15) {
            digits.push_back(c);
        }
    }
    std::vector<uint8_t> nibbles;
    // For "12345" (odd) the nibbles are 9,1,2,3,4,5 and the bytes are 0x19 0x32 0x54. For "1234"
    // the nibbles are 1,1,2,3,4, padded with F, giving 0x11 0x32 0xF4.
    nibbles.push_back(digits.size() % 2 == 1 ? 0x9 : 0x1);
    for (const char c : digits) {
        nibbles.push_back(static_cast<uint8_t>(c - '0'));
    }
    if (nibbles.size() % 2 == 1) {
        nibbles.push_back(0xF);
    }
    std::string bytes;
    for (size_t i = 0; i < nibbles.size(); i += 2) {
        bytes.push_back(static_cast<char>(nibbles[i] | nibbles[i + 1] << 4));
    }
    return bytes;
}

std::string HmacSha1Hex(std::string_view key, std::string_view data) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac,
             &length) == nullptr) {
        // On failure the MAC is empty, so the MAC parameter then holds only its NUL terminator.
        return {};
    }
    return textcodec::OctetsToHex(std::string_view(reinterpret_cast<const char*>(mac), length));
}

PushResult CreateWAPPushBinary(const PushRequest& request) {
    PushResult result;
    const std::string_view contentType = request.contentType.substr(0, kContentTypeMax);
    const size_t semicolon = contentType.find(';');
    std::string mediaType(Trim(contentType.substr(0, semicolon)));
    const std::string_view parameters = semicolon == std::string_view::npos
                                            ? std::string_view()
                                            : contentType.substr(semicolon + 1);

    // 1. The body.
    std::string body;
    switch (request.bodyForm) {
        case BodyForm::kHex:
            body = HexBody(request.body);
            break;
        case BodyForm::kXml: {
            const DocumentType* type = FindPushDocument(request.body);
            if (type == nullptr) {
                result.error = "XML Content Not Recognised";
                return result;
            }
            CompileOptions options = request.compile;
            options.inputUtf8 = true;
            CompileResult compiled = CompileDocument(*type, request.body, options);
            for (std::string& warning : compiled.warnings) {
                result.notes.emplace_back(std::string(type->label), std::move(warning));
            }
            if (compiled.wbxml.empty()) {
                result.error = "XML Content Not Recognised";
                return result;
            }
            body = std::move(compiled.wbxml);
            // A media type the caller chose, other than the document's XML form, is kept as given.
            if (mediaType.empty() || EqualNoCase(mediaType, type->xmlContentType) ||
                (!type->xmlContentTypeAlt.empty() &&
                 EqualNoCase(mediaType, type->xmlContentTypeAlt))) {
                mediaType = type->wbxmlContentType;
            }
            break;
        }
        case BodyForm::kRaw:
            body = std::string(request.body);
            break;
    }

    // 2. Headers: the extra ones, then the application id.
    std::string headers = EncodeHeaders(request.extraHeaders);
    if (!request.applicationId.empty()) {
        headers += EncodeHeaders("X-WAP-Application-ID: " + std::string(request.applicationId));
    }

    // 3 and 4. Content type parameters, with the bootstrap's security parameters.
    std::string parameterBytes = EncodeContentTypeParameters(parameters);
    if (!request.securityKey.empty()) {
        const bool network = EqualNoCase(request.securityMethod, "NETWPIN") ||
                             EqualNoCase(request.securityMethod, "USERNETWPIN");
        const size_t colon = request.securityKey.find(':');
        // Any method other than the two network ones is treated as a user PIN, and the key is then
        // used exactly as given.
        uint8_t method = kUserPin;
        std::string key(request.securityKey);
        if (network) {
            method = colon != std::string_view::npos ? kUserNetworkPin : kNetworkPin;
            key = EncodeImsi(request.securityKey.substr(0, colon));
            result.notes.emplace_back(kLabel, "Encoded IMSI is " + textcodec::OctetsToHex(key));
            // For IMSI:PIN the key is the encoded IMSI followed by the PIN's characters; the
            // second note shows that combined key.
            if (colon != std::string_view::npos) {
                key.append(request.securityKey.substr(colon + 1));
                result.notes.emplace_back(kLabel, "Encoded IMSI is " + textcodec::OctetsToHex(key));
            }
        }
        parameterBytes.push_back(static_cast<char>(kSecParameter));
        parameterBytes.push_back(static_cast<char>(method));
        parameterBytes.push_back(static_cast<char>(kMacParameter));
        // The MAC covers the final body, after hex decoding or WBXML compilation, and is written
        // as hex text ending in a NUL.
        parameterBytes += HmacSha1Hex(key, body);
        parameterBytes.push_back('\0');
    }
    const std::string contentTypeField = EncodeContentType(mediaType, parameterBytes);

    // 5 and 6. Assembly, within the capacity.
    const size_t headersLength = contentTypeField.size() + headers.size();
    std::string lengthField;
    AppendUintvar(lengthField, static_cast<uint32_t>(headersLength));
    // Two bytes, the transaction id and the PDU type, come before the length field. With a
    // one-byte length and 40 header bytes, before is 3; a 960-byte body then gives 3 + 40 + 960 =
    // 1003, which exceeds the default 1000.
    const size_t before = 2 + lengthField.size();
    const size_t capacity = request.capacity == 0 ? kDefaultCapacity : request.capacity;
    if (before + headersLength + body.size() > capacity) {
        char text[160];
        std::snprintf(text, sizeof text, "Push data is too large (%zu + %zu + %zu > %zu)", before,
                      headersLength, body.size(), capacity);
        result.error = text;
        return result;
    }
    result.pdu.reserve(before + headersLength + body.size());
    // The transaction id is taken only after the size check, so rejected requests do not advance
    // the counter.
    result.pdu.push_back(static_cast<char>(NextTransactionId()));
    result.pdu.push_back(static_cast<char>(kPushPdu));
    result.pdu += lengthField;
    result.pdu += contentTypeField;
    result.pdu += headers;
    result.pdu += body;
    result.ok = true;
    return result;
}

}  // namespace msgrelay::wappush
