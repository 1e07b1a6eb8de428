/*
 * Implements the shared test helpers: a self-removing temporary directory, a scoped environment
 * variable, whole-file read and write, polling waits, raw directory and quota-file reads, and a
 * free loopback port. TempDir and ScopedEnv undo their effect in their destructors, so each must
 * outlive the code that uses the directory or variable. Setup failures are reported to gtest with
 * ADD_FAILURE or ASSERT_TRUE.
 */
#include "support/test_support.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace msgrelay::testing {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/msgrelay-test-XXXXXX";
    // mkdtemp rewrites the trailing XXXXXX of pattern in place, which is why it gets the string's
    // mutable buffer. On failure the test is marked failed but goes on with the template as its
    // path.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    // The error_code overload keeps the destructor from throwing, even when the directory is
    // already gone.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
    // The old value is taken before any change so the destructor can restore it; when the variable
    // was unset, saved_ stays empty and the destructor unsets it again.
    if (const char* old = std::getenv(name_.c_str()); old != nullptr) {
        saved_ = old;
    }
    if (value) {
        setenv(name_.c_str(), value->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::path p(path);
    if (p.has_parent_path()) {
        std::filesystem::create_directories(p.parent_path());
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // ASSERT_TRUE in a void function returns only from WriteFile; the caller carries on unless it
    // checks for a fatal failure.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is checked before the deadline, so one that already holds returns true even
    // with a zero timeout.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool HasHiddenEntries(const std::string& dir) {
    DIR* stream = opendir(dir.c_str());
    bool hidden = false;
    // When opendir fails the loop never runs, so an unreadable directory reports false, like an
    // empty one.
    while (const dirent* entry = stream != nullptr ? readdir(stream) : nullptr) {
        const std::string name = entry->d_name;
        hidden = hidden || (name != "." && name != ".." && name[0] == '.');
    }
    if (stream != nullptr) {
        closedir(stream);
    }
    return hidden;
}

uint32_t QuotaToday(const std::string& home, const std::string& account) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto file =
        ReadFile(home + "/USERS/" + account + "/" + std::to_string(local.tm_year + 1900) + ".QTA");
    // tm_yday counts from 0, so on 1 February (day 31) the count is read from bytes 124 to 127.
    const size_t at = static_cast<size_t>(local.tm_yday) * 4;
    if (!file || file->size() < at + 4) {
        return 0;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(file->data() + at);
    // Byte 3 is widened before its shift so it never shifts into an int's sign bit; bytes 01 02 00
    // 00 give 513.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t{bytes[3]} << 24);
}

int FileMode(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        return -1;
    }
    return static_cast<int>(st.st_mode & 07777);
}

unsigned FreeLoopbackPort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 makes the kernel pick an unused port, which getsockname reads back; the
    // socket is closed before the port is returned.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

}  // namespace msgrelay::testing
