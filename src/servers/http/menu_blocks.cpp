#include "servers/http/menu_blocks.h"

#include <strings.h>

namespace msgrelay::http {
namespace {

size_t FindNoCase(std::string_view text, std::string_view what, size_t from) {
    if (what.empty() || text.size() < what.size()) {
        return std::string_view::npos;
    }
    for (size_t i = from; i + what.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, what.data(), what.size()) == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

void ReplaceAllNoCase(std::string& text, std::string_view what, std::string_view with) {
    size_t at = 0;
    while ((at = FindNoCase(text, what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

bool OptionIn(unsigned char code, std::initializer_list<unsigned char> codes) {
    for (const unsigned char c : codes) {
        if (c == code) {
            return true;
        }
    }
    return false;
}

constexpr std::string_view kCreditsPlaceholder = "@@AvailableCredits@@";

}  // namespace

void ResolveBlock(std::string& page, std::string_view name, bool keep) {
    const std::string start = "<!@@StartBlock" + std::string(name) + "@@>";
    const std::string end = "<!@@EndBlock" + std::string(name) + "@@>";
    size_t at = 0;
    while ((at = FindNoCase(page, start, at)) != std::string::npos) {
        const size_t close = FindNoCase(page, end, at + start.size());
        if (close == std::string::npos) {
            page.erase(at, start.size());
            continue;
        }
        if (keep) {
            page.erase(close, end.size());
            page.erase(at, start.size());
        } else {
            page.erase(at, close + end.size() - at);
        }
    }
}

void ResolveMenuBlocks(std::string& page, const MenuAccount& account) {
    const unsigned char options = account.authenticated ? account.webOptions : 0;
    ResolveBlock(page, "TextSMS", true);
    ResolveBlock(page, "MMS", OptionIn(options, {0, 176, 178, 180}));
    ResolveBlock(page, "WAPMM", OptionIn(options, {0, 176, 179, 180}));
    ResolveBlock(page, "Advanced", OptionIn(options, {0, 176}));
    ResolveBlock(page, "Heavy", true);
    ResolveBlock(page, "Admin", account.authenticated && account.administrator);
    ResolveBlock(page, "EnableInbox", account.authenticated && account.receiveEnabled);
    ResolveBlock(page, "UserLoggedIn", account.authenticated);
    const bool credits = account.authenticated && account.creditsEnabled;
    if (credits) {
        // Only inside the kept block: resolve it by hand so the placeholder outside stays.
        const std::string start = "<!@@StartBlockAvailableCredits@@>";
        const std::string end = "<!@@EndBlockAvailableCredits@@>";
        size_t at = 0;
        while ((at = FindNoCase(page, start, at)) != std::string::npos) {
            const size_t close = FindNoCase(page, end, at + start.size());
            if (close == std::string::npos) {
                page.erase(at, start.size());
                continue;
            }
            std::string inner = page.substr(at + start.size(), close - at - start.size());
            ReplaceAllNoCase(inner, kCreditsPlaceholder, account.availableCredits);
            page.replace(at, close + end.size() - at, inner);
            at += inner.size();
        }
    } else {
        ResolveBlock(page, "AvailableCredits", false);
    }
}

}  // namespace msgrelay::http
