/*
 * Reads one HTTP response from a plain or TLS socket, feeding each received chunk to http_parser.
 * The parser's callbacks record status, body and limit breaches in a MessageState. FeedParser
 * drops any 1xx message whole and pauses the parser at the end of the final one. HttpResponseWait
 * loops on readiness with an idle timeout, then moves the raw header block and body into the
 * caller's HttpResponse; any failure returns 0 and logs what arrived.
 */
#include "servers/http_client/response_wait.h"

#include <http_parser.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <string>
#include <string_view>

#include "core/debug_log.h"
#include "core/lifecycle.h"
#include "servers/http_client/client_settings.h"
#include "servers/http_client/header_fields.h"
#include "servers/http_client/tls_calls.h"
#include "servers/http_client/wait_readable.h"

namespace msgrelay::http_client {
namespace {

constexpr const char* kSource = "HttpResponseWait";
// Bytes read per receive call, into a stack buffer.
constexpr size_t kReadSize = 16384;

// What the parser told us about the message being read.
struct MessageState {
    std::string raw;  // the message's bytes up to the end of its headers
    size_t headerLength = 0;
    std::string body;
    int status = 0;
    bool headersDone = false;
    bool complete = false;
    bool interim = false;  // a 1xx response
    // ULLONG_MAX is http_parser's value for an absent Content-Length.
    unsigned long long contentLength = ULLONG_MAX;
    bool headerOnly = false;
    size_t limit = 0;
    bool tooLarge = false;

    // headerOnly, limit and tooLarge are left alone, because they belong to the whole exchange
    // rather than to the message being dropped.
    void Reset() {
        raw.clear();
        body.clear();
        headerLength = 0;
        status = 0;
        headersDone = complete = interim = false;
        contentLength = ULLONG_MAX;
    }
};

MessageState& StateOf(http_parser* parser) {
    return *static_cast<MessageState*>(parser->data);
}

int OnHeadersComplete(http_parser* parser) {
    MessageState& state = StateOf(parser);
    state.headersDone = true;
    state.status = static_cast<int>(parser->status_code);
    state.interim = state.status >= 100 && state.status <= 199;
    state.contentLength = parser->content_length;
    // Example: with a 16 MiB limit, Content-Length 20000000 fails the parse at once; returning -1
    // makes http_parser stop with a callback error.
    if (!state.interim && state.contentLength != ULLONG_MAX && state.contentLength > state.limit) {
        state.tooLarge = true;  // refused before anything is allocated for it
        return -1;
    }
    // 1: no body follows. 1xx, 204 and 304 responses never have one, whatever their headers
    // announce; with `headerOnly` the request was a HEAD.
    const bool bodiless = state.interim || state.status == 204 || state.status == 304;
    // Returning 1 tells http_parser that no body follows, so the message completes at the end of
    // its headers.
    return state.headerOnly || bodiless ? 1 : 0;
}

int OnBody(http_parser* parser, const char* at, size_t length) {
    MessageState& state = StateOf(parser);
    // This limit applies to the body alone; header bytes are not counted.
    if (state.body.size() + length > state.limit) {
        state.tooLarge = true;
        return -1;
    }
    state.body.append(at, length);
    return 0;
}

int OnMessageComplete(http_parser* parser) {
    StateOf(parser).complete = true;
    // Stop right after this message, so the caller sees where it ended.
    http_parser_pause(parser, 1);
    return 0;
}

const http_parser_settings& ParserSettings() {
    // Built once by a function-local static, whose initialisation C++ makes thread-safe.
    static const http_parser_settings settings = [] {
        http_parser_settings s;
        http_parser_settings_init(&s);
        s.on_headers_complete = OnHeadersComplete;
        s.on_body = OnBody;
        s.on_message_complete = OnMessageComplete;
        return s;
    }();
    return settings;
}

// The end of the header block in `raw` (just past the blank line), or 0 when not yet there.
size_t HeaderEnd(std::string_view raw) {
    const size_t crlf = raw.find("\r\n\r\n");
    const size_t lf = raw.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) {
        return 0;
    }
    // The earlier terminator wins. Example: "HTTP/1.1 200 OK\r\n\r\n" has crlf at 15, giving 19.
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) {
        return crlf + 4;
    }
    return lf + 2;
}

enum class Feed { kMore, kDone, kFailed };

// Hands `input` to the parser, message by message. Interim responses are dropped whole.
Feed FeedParser(http_parser& parser, MessageState& state, std::string_view input) {
    while (true) {
        const size_t used =
            http_parser_execute(&parser, &ParserSettings(), input.data(), input.size());
        // Raw bytes are kept only until the header length is known. The resize drops body bytes
        // that came in the same chunk, because the body arrives through OnBody.
        if (state.headerLength == 0) {
            state.raw.append(input.substr(0, used));
            if (state.headersDone) {
                state.headerLength = HeaderEnd(state.raw);
                state.raw.resize(state.headerLength);
            }
        }
        const http_errno error = HTTP_PARSER_ERRNO(&parser);
        if (error == HPE_PAUSED) {
            if (!state.interim) {
                return Feed::kDone;
            }
            DebugLog(kSource, "100 Continue");
            // Unpausing and resetting lets the bytes after the 1xx message be parsed as a fresh
            // message in the same loop.
            http_parser_pause(&parser, 0);
            state.Reset();
            input.remove_prefix(used);
            if (input.empty()) {
                return Feed::kMore;
            }
            continue;
        }
        if (error != HPE_OK) {
            // A refused oversize response is reported later by the caller, not as invalid.
            if (!state.tooLarge) {
                DebugLogF(kSource, "Invalid HTTP response: %s", http_errno_description(error));
            }
            return Feed::kFailed;
        }
        return Feed::kMore;
    }
}

void LogCompletion(const http_parser& parser, const MessageState& state) {
    if (state.headerOnly) {
        DebugLog(kSource, "HEAD Ok");
    } else if (state.status == 204 || state.status == 304) {
        DebugLog(kSource, "204 or 304 Response Ok");
    } else if ((parser.flags & F_CHUNKED) != 0) {
        DebugLog(kSource, "Chunked response Ok");
    } else {
        DebugLog(kSource, "Ok");
    }
}

void LogIncomplete(const MessageState& state) {
    // Before the headers end, raw holds every byte received; afterwards it holds only the headers.
    // Example: headers 120, Content-Length 1000 and body 400 log "Expected 1120 bytes, got 520
    // bytes".
    const size_t got =
        state.headerLength + state.body.size() + (state.headerLength == 0 ? state.raw.size() : 0);
    const unsigned long long expected =
        state.contentLength != ULLONG_MAX ? state.headerLength + state.contentLength : 0;
    DebugLogF(kSource, "Expected %llu bytes, got %zu bytes", expected, got);
    if (DebugEnabled()) {
        DebugLog(kSource, state.headerLength != 0 ? state.raw + state.body : state.raw);
    }
}

}  // namespace

size_t HttpResponseWait(int socket, SslSession* session, HttpResponse* response, bool headerOnly,
                        unsigned timeoutSeconds) {
    response->Clear();
    const ClientTlsCalls* tls = session != nullptr ? InstalledTlsCalls() : nullptr;
    // A TLS session cannot be read without installed TLS calls.
    if (session != nullptr && tls == nullptr) {
        DebugLog(kSource, "TLS is not available");
        return 0;
    }
    MessageState state;
    state.headerOnly = headerOnly;
    // The limit is read from SMSGW.INI on every call, so an edit applies to the next response.
    state.limit = ReadClientSettings().maxResponseBytes;
    http_parser parser;
    http_parser_init(&parser, HTTP_RESPONSE);
    parser.data = &state;

    using Clock = std::chrono::steady_clock;
    Clock::time_point lastData = Clock::now();
    char buffer[kReadSize];
    Feed fed = Feed::kMore;
    while (fed == Feed::kMore) {
        const auto idle =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastData);
        // The timeout counts idle time since the last data, not the whole wait. Example: a 30 s
        // timeout after 12.5 s idle leaves 17500 ms, so WaitReadable waits up to 18 s after
        // rounding up.
        const long long leftMs = static_cast<long long>(timeoutSeconds) * 1000 - idle.count();
        if (leftMs <= 0) {
            break;
        }
        const int ready =
            WaitReadable(socket, session, static_cast<unsigned>((leftMs + 999) / 1000));
        if (ready < 0) {
            DebugLog(kSource, "error from select");
            break;
        }
        if (ready == 0) {
            // A wait that timed out ends the loop only at shutdown; otherwise the idle check at
            // the top decides.
            if (ShutdownRequested()) {
                break;
            }
            continue;  // the idle time is checked at the top
        }
        long got;
        if (session != nullptr) {
            got = tls->recv(session, buffer, sizeof buffer);
            // The TLS layer had no complete data yet, so the loop waits again.
            if (got == SSL_RECV_WOULD_BLOCK) {
                continue;
            }
        } else {
            do {
                // A signal that interrupts recv is retried rather than treated as an error.
                got = recv(socket, buffer, sizeof buffer, 0);
            } while (got < 0 && errno == EINTR);
        }
        if (got < 0) {
            DebugLog(kSource, "error from ioctlsocket");
            break;
        }
        if (got == 0) {
            // The peer closed: a response framed by the close is complete now.
            DebugLog(kSource, "ioctlsocket indicates end of request");
            // Empty input tells http_parser the stream ended, which completes a body framed by the
            // close; anything still unfinished becomes a failure.
            fed = FeedParser(parser, state, std::string_view());
            if (fed == Feed::kMore) {
                fed = Feed::kFailed;
            }
            break;
        }
        lastData = Clock::now();
        fed = FeedParser(parser, state, std::string_view(buffer, static_cast<size_t>(got)));
    }

    // Success needs the final message complete, with its header end found.
    if (fed != Feed::kDone || state.headerLength == 0) {
        if (state.tooLarge) {
            DebugLogF(kSource, "Response larger than %zu bytes refused", state.limit);
        }
        LogIncomplete(state);
        return 0;
    }
    LogCompletion(parser, state);
    response->status = state.status;
    response->headerLength = state.headerLength;
    response->bodyLength = state.body.size();
    // Looked up in the raw headers and cut to kContentTypeMax characters.
    if (const auto type = HeaderValue(state.raw, "Content-Type")) {
        response->contentType = std::string(type->substr(0, kContentTypeMax));
    }
    response->text = std::move(state.raw);
    response->text.append(state.body);
    // Returns the total size, which is nonzero on success because the headers are always present.
    return response->text.size();
}

}  // namespace msgrelay::http_client
