/*
 * Extracts the user and password a request presents: first from an Authorization header using the
 * Basic scheme, decoded by DecodeBase64, and otherwise from the request's User and Password
 * parameters.
 */
#include "servers/http/credentials.h"

#include <strings.h>

#include "servers/http/request_parameters.h"

namespace msgrelay::http {
namespace {

constexpr size_t kMaxAuthorization = 250;
constexpr size_t kMaxParameter = 249;

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text) {
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    // Characters are folded into `bits` six at a time, and each full group of four yields three
    // bytes. A '=' or any other character outside the alphabet ends the loop, which is what makes
    // padding optional.
    for (const char c : text) {
        const int value = Base64Value(c);
        if (value < 0) {
            break;
        }
        bits = (bits << 6) | static_cast<uint32_t>(value);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xFF);
            out += static_cast<char>((bits >> 8) & 0xFF);
            out += static_cast<char>(bits & 0xFF);
            bits = 0;
            count = 0;
        }
    }
    // A single leftover character carries only 6 bits, less than a byte, so the input is rejected.
    // Two leftovers give one byte and three give two. For example, "QQ" is 16 and 16, so bits =
    // 1040 and 1040 >> 4 = 65, one byte 'A'.
    if (count == 1) {
        return std::nullopt;
    }
    if (count == 2) {
        out += static_cast<char>((bits >> 4) & 0xFF);
    } else if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xFF);
        out += static_cast<char>((bits >> 2) & 0xFF);
    }
    return out;
}

Credentials PresentedCredentials(const HttpRequest& request) {
    Credentials credentials;
    const std::string authorization =
        GetHeaderValue(request.text, "Authorization:", kMaxAuthorization + 6);
    if (authorization.size() >= 5 && strncasecmp(authorization.c_str(), "Basic", 5) == 0) {
        std::string_view encoded(authorization);
        encoded.remove_prefix(5);
        while (!encoded.empty() && encoded.front() == ' ') {
            encoded.remove_prefix(1);
        }
        if (encoded.size() > kMaxAuthorization) {
            encoded = encoded.substr(0, kMaxAuthorization);
        }
        if (const auto decoded = DecodeBase64(encoded)) {
            // Without a colon, the whole decoded text becomes the user (substr up to npos) and the
            // password stays empty.
            const size_t colon = decoded->find(':');
            credentials.user = decoded->substr(0, colon);
            if (colon != std::string::npos) {
                credentials.password = decoded->substr(colon + 1);
            }
        }
    }
    // The parameters are used only when the header gave neither a user nor a password, which
    // includes the case where its Base64 was rejected.
    if (credentials.user.empty() && credentials.password.empty()) {
        credentials.user =
            GetRequestParameter(request.text, "User", kMaxParameter).value_or(std::string());
        credentials.password =
            GetRequestParameter(request.text, "Password", kMaxParameter).value_or(std::string());
    }
    return credentials;
}

}  // namespace msgrelay::http
