/*
 * Hands out each route's 16-bit reference from a small file kept across runs. RouteDirectoryName
 * turns a section name into a directory name. NextUserMessageReference then, holding a
 * process-wide mutex, finds or creates SMPPData and the route's directory, opens the counter file
 * and takes an flock on it. It reads two octets, writes back the incremented value and returns it.
 * Names already on disk are reused whatever their case.
 */
#include "smpp/user_message_reference.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "acctstore/acctstore.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "smpp/settings_access.h"

namespace msgrelay::smpp {

namespace {

constexpr std::string_view kDataDirectoryName = "SMPPData";
constexpr size_t kMaxFileNameLength = 255;

std::mutex& CounterMutex() {
    static std::mutex mutex;
    return mutex;
}

// `dir`/`name` by the spelling already on disk (names match without regard to case), else as
// written.
std::string ExistingOrNew(const std::string& dir, std::string_view name) {
    // No separator is inserted, so `dir` must already end with '/'.
    return dir + platform::FindNameNoCase(dir, name).value_or(std::string(name));
}

// The directory holding the route's counter, created when missing; "" when impossible.
std::string CounterDirectory(const std::string& routeDirectory) {
    char buffer[4096];
    // A length of 0 means the private data directory could not be obtained; only `length` bytes of
    // the buffer are used.
    const unsigned length = GetPrivateDataDirectory(buffer, sizeof buffer);
    if (length == 0) {
        return {};
    }
    const std::string dataDir =
        ExistingOrNew(std::string(buffer, length), kDataDirectoryName) + "/";
    if (!platform::CreateDirectories(dataDir)) {
        return {};
    }
    const std::string routeDir = ExistingOrNew(dataDir, routeDirectory) + "/";
    if (!platform::CreateDirectories(routeDir)) {
        return {};
    }
    return routeDir;
}

bool ReadAll(int fd, uint8_t* data, size_t size, size_t* got) {
    *got = 0;
    while (*got < size) {
        // Reads by absolute offset, so the result always comes from the start of the file,
        // whatever the descriptor's position.
        const ssize_t n = pread(fd, data + *got, size - *got, static_cast<off_t>(*got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        // End of file: a short file still returns true, with `*got` below `size`.
        if (n == 0) {
            break;
        }
        *got += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        // Writes from offset 0, overwriting the stored octets in place; a zero-byte write counts
        // as failure rather than looping forever.
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Blocks until no other descriptor holds the lock, retrying only when a signal interrupts the
// wait.
int LockExclusive(int fd) {
    int result;
    do {
        result = flock(fd, LOCK_EX);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

std::optional<std::string> RouteDirectoryName(std::string_view section) {
    std::string_view name = RouteSection(section);
    // Only trailing blanks go; leading ones stay in the name.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
        name.remove_suffix(1);
    }
    std::string result;
    result.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // "host#2:" names the second connection to one host: the number goes, the ":" stays.
        if (name[i] == '#') {
            size_t end = i + 1;
            while (end < name.size() && name[end] >= '0' && name[end] <= '9') {
                ++end;
            }
            // For "host#2:x", `i` moves to just before ':', which the next pass keeps, giving
            // "host:x". "a#b" and "a#2" stay as they are.
            if (end > i + 1 && end < name.size() && name[end] == ':') {
                i = end - 1;
                continue;
            }
        }
        result.push_back(name[i]);
    }
    for (char& c : result) {
        // Runs after the '#' step, so the ':' that step kept still becomes '_': "host#2:x" ends as
        // "host_x".
        if (std::string_view("*?:/\\\"'").find(c) != std::string_view::npos) {
            c = '_';
        }
    }
    // The length is checked on the final name, in bytes.
    if (result.empty() || result == "." || result == ".." || result.size() > kMaxFileNameLength) {
        return std::nullopt;
    }
    for (const char c : result) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            return std::nullopt;
        }
    }
    return result;
}

std::optional<uint16_t> NextUserMessageReference(std::string_view section) {
    const std::optional<std::string> routeDirectory = RouteDirectoryName(section);
    if (!routeDirectory) {
        return std::nullopt;
    }

    // Held across directory creation and the whole read, increment and write, so two threads
    // cannot read the same stored value.
    std::lock_guard lock(CounterMutex());
    const std::string dir = CounterDirectory(*routeDirectory);
    if (dir.empty()) {
        return std::nullopt;
    }
    const std::string path = ExistingOrNew(dir, kUserMessageReferenceFile);
    platform::UniqueFd fd(
        open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, platform::kFileMode));
    if (!fd.Valid() || LockExclusive(fd.Get()) != 0) {
        return std::nullopt;
    }

    // Two octets, least significant first. A file without them (new, or cut short) starts the
    // count again at 0.
    uint8_t bytes[2] = {0, 0};
    size_t got = 0;
    if (!ReadAll(fd.Get(), bytes, sizeof bytes, &got)) {
        return std::nullopt;
    }
    uint16_t value = 0;
    if (got == sizeof bytes) {
        // Octets 0x34 0x12 give 0x1234 + 1 = 0x1235. Octets 0xFF 0xFF give 0x10000, which the cast
        // wraps to 0.
        value = static_cast<uint16_t>((bytes[0] | bytes[1] << 8) + 1);
    }
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    if (!WriteAll(fd.Get(), bytes, sizeof bytes)) {
        return std::nullopt;
    }
    return value;  // the flock goes with the descriptor
}

}  // namespace msgrelay::smpp
