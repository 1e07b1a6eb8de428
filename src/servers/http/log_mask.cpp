#include "servers/http/log_mask.h"

#include <strings.h>

#include <cctype>

namespace msgrelay::http {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && strncasecmp(text.data() + text.size() - suffix.size(),
                                                       suffix.data(), suffix.size()) == 0;
}

bool IsSecretName(std::string_view name) {
    for (const char* word : {"password", "passwd", "pwd", "pin", "pass", "secret"}) {
        if (EndsWithNoCase(name, word)) {
            return true;
        }
    }
    return false;
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}

// Header lines whose whole value is a credential.
bool IsSecretHeader(std::string_view text, size_t lineStart) {
    for (const std::string_view name :
         {std::string_view("Authorization:"), std::string_view("Proxy-Authorization:")}) {
        if (text.size() - lineStart >= name.size() &&
            strncasecmp(text.data() + lineStart, name.data(), name.size()) == 0) {
            return true;
        }
    }
    return false;
}

size_t LineEnd(std::string_view text, size_t from) {
    while (from < text.size() && text[from] != '\r' && text[from] != '\n') {
        ++from;
    }
    return from;
}

}  // namespace

std::string MaskSecretsForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    bool lineStart = true;
    while (i < text.size()) {
        if (lineStart && IsSecretHeader(text, i)) {
            const size_t colon = text.find(':', i);
            out.append(text.substr(i, colon + 1 - i));
            out += ' ';
            out.append(kMaskedSecret);
            i = LineEnd(text, colon + 1);
            lineStart = false;
            continue;
        }
        const char c = text[i];
        // "scheme://user:password@host": everything between "//" and "@" goes.
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/' && i > 0 && text[i - 1] == ':') {
            size_t end = i + 2;
            while (end < text.size() && text[end] != '@' && text[end] != '/' &&
                   static_cast<unsigned char>(text[end]) > ' ' && text[end] != '?' &&
                   text[end] != '&') {
                ++end;
            }
            if (end < text.size() && text[end] == '@') {
                out += "//";
                out.append(kMaskedSecret);
                i = end;
                lineStart = false;
                continue;
            }
        }
        // "name=value" where the name is a secret's: the value goes, up to its end.
        if (c == '=') {
            size_t start = out.size();
            while (start > 0 && IsNameChar(out[start - 1])) {
                --start;
            }
            if (IsSecretName(std::string_view(out).substr(start))) {
                out += '=';
                out.append(kMaskedSecret);
                size_t end = i + 1;
                while (end < text.size() && text[end] != '&' && text[end] != '?' &&
                       text[end] != ' ' && text[end] != ';' &&
                       static_cast<unsigned char>(text[end]) >= ' ') {
                    ++end;
                }
                i = end;
                lineStart = false;
                continue;
            }
        }
        out += c;
        lineStart = c == '\n';
        ++i;
    }
    return out;
}

}  // namespace msgrelay::http
