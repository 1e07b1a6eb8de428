#include "php/php_workers.h"

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/debug_log.h"
#include "php/php_process.h"

namespace msgrelay::php {
namespace {

constexpr const char* kSource = "InitPHPWorker";
constexpr auto kStopGrace = std::chrono::milliseconds(1000);
// A worker is replaced this many requests before php-cgi would end by itself.
constexpr unsigned kReplaceMargin = 5;

std::string RuntimeBase() {
    const char* tmp = getenv("TMPDIR");
    // A socket's path must fit sockaddr_un; a long TMPDIR falls back to /tmp.
    if (tmp != nullptr && tmp[0] == '/' && strlen(tmp) < 60) {
        return tmp;
    }
    return "/tmp";
}

// Waits until `fd` is ready for `events`, at most `wait`. False on time-out or error.
bool WaitReady(int fd, short events, std::chrono::milliseconds wait) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, static_cast<int>(wait.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0;
    }
}

}  // namespace

PhpWorkerPool::PhpWorkerPool(std::string phpCgi, std::vector<std::string> environment)
    : phpCgi_(std::move(phpCgi)), environment_(std::move(environment)) {}

PhpWorkerPool::~PhpWorkerPool() {
    CloseAll();
}

PhpWorkerPool::Slot* PhpWorkerPool::Acquire(const ExchangeLimits& limits) {
    const unsigned count = std::min(std::max(limits.slots, 1u), kMaxWorkers);
    const auto tryAll = [&]() -> Slot* {
        for (unsigned i = 0; i < count; ++i) {
            Slot& slot = slots_[i];
            if (slot.lock.try_lock()) {
                ++slot.requestCount;
                slot.lastUsed = std::chrono::steady_clock::now();
                return &slot;
            }
        }
        return nullptr;
    };
    if (Slot* slot = tryAll()) {
        return slot;
    }
    // Every slot busy: passes are made holding freedLock_, so a release (which notifies under
    // it) cannot fall between a pass and the wait that follows it.
    const auto until = std::chrono::steady_clock::now() + limits.acquireWait;
    std::unique_lock waiting(freedLock_);
    ++waiters_;
    Slot* slot = nullptr;
    while ((slot = tryAll()) == nullptr) {
        if (freed_.wait_until(waiting, until) == std::cv_status::timeout) {
            slot = tryAll();
            break;
        }
    }
    --waiters_;
    return slot;
}

void PhpWorkerPool::Release(Slot& slot) {
    slot.lock.unlock();
    if (waiters_.load() > 0) {
        std::lock_guard waiting(freedLock_);
        freed_.notify_one();
    }
}

bool PhpWorkerPool::Start(Slot& slot, unsigned maxRequests) {
    Stop(slot);
    std::string directory = RuntimeBase() + "/msgrelay-php-XXXXXX";
    if (mkdtemp(directory.data()) == nullptr) {  // made 0700
        DebugLogF(kSource, "Cannot make a private directory for a PHP worker (errno %d)", errno);
        return false;
    }
    const std::string path = directory + "/fcgi";
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const auto removeNames = [&] {
        unlink(path.c_str());
        rmdir(directory.c_str());
    };

    platform::UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener ||
        bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.Get(), 16) != 0) {
        DebugLogF(kSource, "Cannot listen for a PHP worker (errno %d)", errno);
        removeNames();
        return false;
    }
    ProcessLaunch launch;
    launch.program = phpCgi_;
    launch.stdinFd = listener.Get();
    launch.environment.push_back("PHP_FCGI_MAX_REQUESTS=" + std::to_string(maxRequests));
    launch.environment.push_back("PHP_FCGI_CHILDREN=0");
    for (const std::string& entry : environment_) {
        if (!entry.starts_with("PHP_FCGI_MAX_REQUESTS=") &&
            !entry.starts_with("PHP_FCGI_CHILDREN=")) {
            launch.environment.push_back(entry);
        }
    }
    const std::optional<pid_t> pid = SpawnProcess(launch);
    if (!pid) {
        DebugLog(kSource, "Error starting PHP FastCGI Server");
        removeNames();
        return false;
    }
    // The worker's listening socket is queued for this connection before php-cgi has even
    // started; once connected, the name goes, and with it every other way in.
    platform::UniqueFd connection(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const bool connected =
        connection &&
        connect(connection.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    removeNames();
    listener.Reset();
    if (!connected) {
        DebugLog(kSource, "Error connecting to PHP FastCGI Server");
        EndProcess(*pid, kStopGrace);
        return false;
    }
    slot.socket = std::move(connection);
    slot.pid = *pid;
    slot.requestId = 0;
    slot.receiveWait = {};
    slot.requestCount = 1;  // the request about to run
    slot.maxRequests = maxRequests;
    slot.lastUsed = std::chrono::steady_clock::now();
    ++started_;
    DebugLogF(kSource, "PHP FastCGI Support initialised (worker %d)", static_cast<int>(*pid));
    return true;
}

void PhpWorkerPool::Stop(Slot& slot) {
    slot.socket.Reset();
    if (slot.pid > 0) {
        EndProcess(slot.pid, kStopGrace);
    }
    slot.pid = -1;
    slot.requestId = 0;
    slot.requestCount = 0;
}

bool PhpWorkerPool::IsAlive(Slot& slot) {
    if (!slot.socket || slot.pid <= 0) {
        return false;
    }
    // Between requests a worker sends nothing: a connection with something to read has been
    // closed (the worker is gone), or holds bytes no request asked for. Either way the worker is
    // not to be trusted with the next request.
    char byte;
    const ssize_t waiting = recv(slot.socket.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return waiting < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

ExchangeOutcome PhpWorkerPool::Run(const CgiParams& params, std::string_view body,
                                   const ExchangeLimits& limits) {
    const unsigned maxRequests = std::max(limits.maxRequests, kReplaceMargin + 1);
    Slot* slot = Acquire(limits);
    if (slot == nullptr) {
        return {ExchangeResult::kNotSent, {}, "no free PHP worker"};
    }
    struct Held {
        PhpWorkerPool& pool;
        Slot& slot;
        ~Held() { pool.Release(slot); }
    } held{*this, *slot};
    if (!IsAlive(*slot)) {
        if (slot->socket) {
            DebugLog("ProcessPHPRequest", "FastCGI Connection Reset");
        }
        if (!Start(*slot, maxRequests)) {
            Stop(*slot);
            return {ExchangeResult::kNotSent, {}, "FastCGI Connection Failed"};
        }
    }
    ExchangeOutcome outcome = Exchange(*slot, params, body, limits);
    if (outcome.result != ExchangeResult::kAnswered ||
        slot->requestCount + kReplaceMargin >= slot->maxRequests) {
        Stop(*slot);  // the next request on this slot starts a fresh worker
    }
    return outcome;
}

ExchangeOutcome PhpWorkerPool::Exchange(Slot& slot, const CgiParams& params, std::string_view body,
                                        const ExchangeLimits& limits) {
    if (++slot.requestId == 0) {
        slot.requestId = 1;
    }
    const std::string request = EncodeRequest(slot.requestId, params, body);
    const auto dump = [](std::string_view record) {
        for (const std::string& line : HexDumpLines(record)) {
            DebugLog("DebugHexDump", line);
        }
    };
    if (limits.dumpRecords) {
        for (std::string_view record : SplitRecords(request)) {
            dump(record);
        }
    }
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t wrote = send(slot.socket.Get(), request.data() + sent, request.size() - sent,
                                   MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote > 0) {
            sent += static_cast<size_t>(wrote);
            continue;
        }
        if (wrote < 0 && (errno == EAGAIN || errno == EINTR) &&
            WaitReady(slot.socket.Get(), POLLOUT, limits.progressWait)) {
            continue;
        }
        // On a Unix socket a byte that was sent sits with the worker; none sent, none seen.
        return {sent == 0 ? ExchangeResult::kNotSent : ExchangeResult::kFailed,
                {},
                "FASTCGI Debug:  send failed, errno " + std::to_string(errno)};
    }
    FcgiReader reader(slot.requestId, limits.outputLimit);
    if (limits.dumpRecords) {
        reader.WatchRecords(dump);
    }
    char block[16384];
    while (reader.GetState() == FcgiReader::State::kReading) {
        // The connection is blocking with a receive time-out: one call per read. Between records
        // the script may take its time; inside one the worker must keep going.
        const auto wait = reader.AtRecordBoundary() ? limits.firstByteWait : limits.progressWait;
        if (wait != slot.receiveWait) {
            const timeval limit{static_cast<time_t>(wait.count() / 1000),
                                static_cast<suseconds_t>((wait.count() % 1000) * 1000)};
            setsockopt(slot.socket.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            slot.receiveWait = wait;
        }
        const ssize_t got = recv(slot.socket.Get(), block, sizeof block, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return {ExchangeResult::kFailed, {}, "FASTCGI Debug:  timeout receiving data"};
        }
        if (got <= 0) {
            return {ExchangeResult::kFailed, {}, "FASTCGI Debug:  recv failed, not enough data"};
        }
        const size_t used = reader.Feed(block, static_cast<size_t>(got));
        if (reader.GetState() == FcgiReader::State::kEnded && used < static_cast<size_t>(got)) {
            // Bytes after the end of the answer: the worker is out of step; this answer stands,
            // the worker goes.
            slot.requestCount = slot.maxRequests;
        }
    }
    if (reader.GetState() == FcgiReader::State::kFailed) {
        return {ExchangeResult::kFailed, {}, "FASTCGI Debug:  " + reader.FailureText()};
    }
    if (reader.ProtocolStatus() != 0) {
        return {
            ExchangeResult::kFailed,
            {},
            "FASTCGI Debug:  request refused, status " + std::to_string(reader.ProtocolStatus())};
    }
    if (!reader.Errors().empty()) {
        DebugLog("ProcessPHPRequest", "PHP: " + reader.Errors());
    }
    return {ExchangeResult::kAnswered, reader.Output(), {}};
}

void PhpWorkerPool::CloseIdle(std::chrono::seconds idle) {
    const auto now = std::chrono::steady_clock::now();
    for (Slot& slot : slots_) {
        if (!slot.lock.try_lock()) {
            continue;
        }
        std::lock_guard held(slot.lock, std::adopt_lock);
        if (slot.pid > 0 && now - slot.lastUsed > idle) {
            Stop(slot);
        }
    }
}

void PhpWorkerPool::CloseAll() {
    for (Slot& slot : slots_) {
        std::lock_guard held(slot.lock);
        Stop(slot);
    }
}

std::vector<pid_t> PhpWorkerPool::WorkerPids() {
    std::vector<pid_t> pids;
    for (Slot& slot : slots_) {
        if (const pid_t pid = slot.pid.load(); pid > 0) {
            pids.push_back(pid);
        }
    }
    return pids;
}

}  // namespace msgrelay::php
