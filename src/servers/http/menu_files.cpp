#include "servers/http/menu_files.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cctype>
#include <cerrno>

#include "accounts/credit_amounts.h"
#include "accounts/user_credit.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "platform/unique_fd.h"
#include "servers/http/menu_blocks.h"
#include "servers/http/request_parameters.h"
#include "servers/http/setting_keys.h"

namespace msgrelay::http {
namespace {

constexpr size_t kMaxPath = 1024;
constexpr off_t kMaxMenuFile = 16 * 1024 * 1024;
constexpr std::string_view kDefaultPage = "default.htm";

bool ContainsNoCase(std::string_view text, std::string_view what) {
    for (size_t i = 0; i + what.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, what.data(), what.size()) == 0) {
            return true;
        }
    }
    return false;
}

std::string_view ContentType(std::string_view path) {
    if (ContainsNoCase(path, ".gif")) {
        return "Content-Type: image/gif\r\n";
    }
    if (ContainsNoCase(path, ".jpg")) {
        return "Content-Type: image/jpeg\r\n";
    }
    return "Content-Type: text/html\r\n";
}

// "%XX" only: a "+" in a file name is a plus.
std::string DecodePercent(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Tries `components` below each base in turn. `refused` is set when a base holds the name as
// something that must not be served (a link, a directory, a device).
platform::UniqueFd OpenFirst(const std::vector<std::string>& bases,
                             const std::vector<std::string>& components, bool* refused) {
    for (const std::string& base : bases) {
        const int fd = OpenBeneath(base, components);
        if (fd >= 0) {
            return platform::UniqueFd(fd);
        }
        if (fd != -ENOENT) {
            *refused = true;
        }
    }
    return {};
}

std::optional<std::string> ReadMenuFile(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_size > kMaxMenuFile) {
        return std::nullopt;
    }
    std::string text(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = read(fd, text.data() + done, text.size() - done);
        if (got <= 0) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        done += static_cast<size_t>(got);
    }
    text.resize(done);
    return text;
}

}  // namespace

std::optional<std::vector<std::string>> MenuPathComponents(std::string_view target) {
    std::string_view path = target.substr(0, target.find('?'));
    if (path.size() > kMaxPath) {
        return std::nullopt;
    }
    const std::string decoded = DecodePercent(path);
    std::vector<std::string> components;
    size_t start = decoded.empty() || decoded[0] != '/' ? 0 : 1;
    if (start == decoded.size()) {
        return components;
    }
    while (start <= decoded.size()) {
        size_t end = decoded.find('/', start);
        if (end == std::string::npos) {
            end = decoded.size();
        }
        const std::string component = decoded.substr(start, end - start);
        // IsSafePathComponent refuses empty names, "/", "\", control characters and a leading
        // "." (so "." and ".." too).
        // A "%" left after decoding is an escape encoded twice: never a menu file's name.
        if (!IsSafePathComponent(component) || component.find('%') != std::string::npos) {
            return std::nullopt;
        }
        components.push_back(component);
        start = end + 1;
    }
    return components;
}

int OpenBeneath(const std::string& baseDirectory, const std::vector<std::string>& components) {
    platform::UniqueFd dir(open(baseDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return -ENOENT;
    }
    const std::vector<std::string> defaulted =
        components.empty() ? std::vector<std::string>{std::string(kDefaultPage)} : components;
    for (size_t i = 0; i + 1 < defaulted.size(); ++i) {
        platform::UniqueFd next(openat(dir.Get(), defaulted[i].c_str(),
                                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            return -errno;
        }
        dir = std::move(next);
    }
    platform::UniqueFd file(openat(dir.Get(), defaulted.back().c_str(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        return -errno;
    }
    struct stat info {};
    if (fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return -EACCES;
    }
    return file.Release();
}

std::string MenuDirectory() {
    std::string directory = GatewaySetting(HttpKey("WebMenuDir"));
    if (directory.empty()) {
        return RealProgramDirectory() + "html/";
    }
    if (directory.front() != '/') {
        directory = ProgramDataDirectory() + directory;
    }
    if (directory.back() != '/') {
        directory += '/';
    }
    return directory;
}

void ServeMenuFile(RequestContext& context) {
    const auto components = MenuPathComponents(context.request.target);
    if (!components) {
        SendNotFound(context.connection, context.reply);
        return;
    }
    std::vector<std::string> bases;
    MenuAccount menuAccount;
    if (context.account) {
        if (const auto own = UserDirectory(context.account->name)) {
            bases.push_back(*own + "html/");
        }
        menuAccount.authenticated = true;
        menuAccount.webOptions = context.account->profile.webOptions;
        menuAccount.administrator = context.account->profile.administrator;
        menuAccount.receiveEnabled = context.account->profile.receivesMessages;
        // The balance is read (never changed) only for an account that keeps one.
        if (!context.account->localSystem &&
            accounts::UserCreditBalanceEnabled(context.account->name)) {
            menuAccount.creditsEnabled = true;
            menuAccount.availableCredits = accounts::FormatCredits(accounts::AdjustUserCreditBalance(
                context.account->name, nullptr, 0, accounts::CreditMode::kCheck));
        }
    }
    bases.push_back(MenuDirectory());
    bool refused = false;
    platform::UniqueFd file = OpenFirst(bases, *components, &refused);
    if (!file && !refused && !components->empty()) {
        file = OpenFirst(bases, {}, &refused);
    }
    std::optional<std::string> page;
    if (file) {
        page = ReadMenuFile(file.Get());
    }
    if (!page) {
        SendNotFound(context.connection, context.reply);
        return;
    }
    ResolveMenuBlocks(*page, menuAccount);
    SendResponse(context.connection, context.reply, "200 OK",
                 ContentType(context.request.target.substr(0, context.request.target.find('?'))),
                 *page);
}

}  // namespace msgrelay::http
