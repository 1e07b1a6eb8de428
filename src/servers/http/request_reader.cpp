/*
 * Reads one HTTP request from a connection by feeding received bytes to a RequestFramer until the
 * framer reports it complete or refused, or the connection closes, goes silent, times out or the
 * server shuts down. CurrentReadLimits builds the limits from settings. ReadRequest first uses the
 * bytes left over in `pipeline`, then waits on Receive in one-second steps, checking its time-outs
 * between steps. Each feed's bytes are charged against the memory budget that all requests being
 * read share. Bytes past the end of a complete request go back into `pipeline` for the next call.
 */
#include "servers/http/request_reader.h"

#include <algorithm>
#include <string>

#include "core/debug_log.h"
#include "core/ini.h"
#include "core/lifecycle.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "servers/http/log_mask.h"
#include "servers/http/request_memory.h"
#include "servers/http/setting_keys.h"
#include "servers/shared/refusal_log.h"

namespace msgrelay::http {
namespace {

constexpr size_t kReadBlock = 16384;
constexpr int kWaitStepMs = 1000;
constexpr const char* kSource = "ThreadProcessConnection";

// Reads a setting given in seconds and returns milliseconds; a value that is not positive falls
// back to `defaultSeconds`, so 45 gives 45000 and 0 with a default of 30 gives 30000.
uint64_t SecondsSetting(SettingKey key, uint64_t defaultSeconds) {
    const long value = ParseNumberSetting(GatewaySetting(key));
    return (value > 0 ? static_cast<uint64_t>(value) : defaultSeconds) * 1000;
}

// Writes nothing unless debug logging is on and some bytes arrived; the bytes are masked before
// they reach the log.
void LogIncomplete(const std::string& received) {
    if (received.empty() || !DebugEnabled()) {
        return;
    }
    DebugLogF(kSource, "Received %zu bytes - incomplete HTTP request", received.size());
    DebugLog(kSource, MaskSecretsForLog(received));
}

}  // namespace

// A setting that is not positive keeps the struct's default; silenceMs is never taken from
// settings here.
ReadLimits CurrentReadLimits() {
    ReadLimits limits;
    const long body = ParseNumberSetting(GatewaySetting(HttpKey("WebMaxBodySize")));
    if (body > 0) {
        limits.framing.maxBodyBytes = static_cast<uint64_t>(body);
    }
    const long memory = ParseNumberSetting(GatewaySetting(HttpKey("WebMaxRequestMemory")));
    if (memory > 0) {
        limits.allRequestsBytes = static_cast<uint64_t>(memory);
    }
    limits.headerMs = SecondsSetting(HttpKey("WebHeaderTimeout"), 30);
    limits.requestMs = SecondsSetting(HttpKey("WebRequestTimeout"), 600);
    return limits;
}

ReadResult ReadRequest(Connection& connection, std::string& pipeline, const ReadLimits& limits) {
    ReadResult result;
    RequestFramer framer(limits.framing);
    std::string pending;
    // The swap leaves `pipeline` empty, so every return except the complete one hands back no
    // leftover bytes.
    pending.swap(pipeline);
    if (!pending.empty()) {
        DebugLogF(kSource, "%zu bytes read from HTTP proxy socket pipeline", pending.size());
    }
    std::string received;  // what this request has brought so far, for the log when it fails
    const uint64_t start = platform::MonotonicMs();
    uint64_t lastByte = start;
    uint64_t firstByte = 0;  // of this request: its time-outs count from here
    bool continueSent = false;
    RequestMemoryHold memory(ProcessRequestMemory(), limits.allRequestsBytes);
    char block[kReadBlock];

    for (;;) {
        if (!pending.empty()) {
            // Zero means this request has no byte yet; the header and request time-outs only start
            // once it is set.
            if (firstByte == 0) {
                firstByte = platform::MonotonicMs();
            }
            const RequestFramer::Result framed = framer.Feed(pending);
            // The debug copy stops at 64 KiB: only the part of `framed.used` that still fits is
            // appended.
            if (DebugEnabled() && received.size() < 65536) {
                received.append(pending.data(), std::min(framed.used, 65536 - received.size()));
            }
            // Only the bytes the framer used are removed; anything past a complete request stays
            // in `pending`.
            pending.erase(0, framed.used);
            // The hold grows to everything the framer has taken so far, so the 503 comes as soon
            // as the shared budget would be passed, not after the whole body arrives.
            if (!memory.GrowTo(framer.BytesTaken())) {
                static servers::RefusalLog refusals(kSource);
                refusals.Refuse("Request refused from " + connection.Peer() +
                                ": requests being read hold the maximum of " +
                                std::to_string(limits.allRequestsBytes) +
                                " bytes (WebMaxRequestMemory)");
                result.kind = ReadResult::Kind::kRefused;
                result.httpStatus = 503;
                // The partial request's version lets the refusal's status line match the client's
                // HTTP version.
                result.version = framer.TakeRequest().version;
                return result;
            }
            if (framed.status == RequestFramer::Status::kComplete) {
                if (!pending.empty()) {
                    DebugLogF(kSource, "%zu bytes written to HTTP proxy socket pipeline",
                              pending.size());
                }
                pipeline.swap(pending);
                result.kind = ReadResult::Kind::kRequest;
                result.request = framer.TakeRequest();
                return result;
            }
            if (framed.status == RequestFramer::Status::kRefused) {
                DebugLogF(kSource, "Refused HTTP request from %s: %s", connection.Peer().c_str(),
                          framed.reason);
                result.kind = ReadResult::Kind::kRefused;
                result.httpStatus = framed.httpStatus;
                result.version = framer.TakeRequest().version;
                return result;
            }
            // Sent at most once per request; if the send fails the result is still kEnded and
            // nothing is answered.
            if (framer.AwaitsContinue() && !continueSent) {
                continueSent = true;
                if (!connection.SendData("HTTP/1.1 100 Continue\r\n\r\n")) {
                    return result;
                }
            }
        }
        const uint64_t now = platform::MonotonicMs();
        // For example, with headerMs 30000 and the first byte at 1000 ms, a header still
        // incomplete at 31000 ms ends the read; the request time-out applies even after the header
        // is complete.
        if (ShutdownRequested() || now - lastByte >= limits.silenceMs ||
            (firstByte != 0 && !framer.HeaderComplete() && now - firstByte >= limits.headerMs) ||
            (firstByte != 0 && now - firstByte >= limits.requestMs)) {
            LogIncomplete(received + pending);
            return result;
        }
        // The one-second wait bounds how long a shutdown or a time-out goes unnoticed.
        const int got = connection.Receive(block, sizeof block, kWaitStepMs);
        if (got == Connection::kTimedOut) {
            continue;
        }
        if (got <= 0) {
            // A close before any byte of a request only notes the end of the socket; any other
            // failure logs what had arrived.
            if (got == Connection::kClosed && received.empty() && pending.empty()) {
                DebugLog(kSource, "End of socket");
            } else {
                LogIncomplete(received + pending);
            }
            return result;
        }
        // Only received data moves `lastByte`, so the silence limit counts from the last byte.
        lastByte = platform::MonotonicMs();
        pending.append(block, static_cast<size_t>(got));
    }
}

}  // namespace msgrelay::http
