// The request framer: where a request ends (plain, pipelined, chunked), what it keeps, and what
// it refuses before taking the memory. Expected texts are the requests' own bytes.
#include "servers/http/request_framer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace msgrelay::http {
namespace {

using Status = RequestFramer::Status;

struct Framed {
    Status status;
    std::vector<HttpRequest> requests;
    std::string rest;  // bytes not used
    int httpStatus = 0;
};

// Feeds `input` in pieces of `step` bytes (0: all at once), as a reader appends what arrives,
// collecting every complete request.
Framed FrameAll(const std::string& input, size_t step, RequestLimits limits = {}) {
    Framed framed{Status::kNeedMore, {}, {}};
    auto framer = std::make_unique<RequestFramer>(limits);
    std::string pending;
    size_t offered = 0;
    while (offered < input.size() || !pending.empty()) {
        if (offered < input.size()) {
            const size_t take = step == 0 ? input.size() : std::min(step, input.size() - offered);
            pending += input.substr(offered, take);
            offered += take;
        }
        const auto result = framer->Feed(pending);
        pending.erase(0, result.used);
        framed.status = result.status;
        if (result.status == Status::kRefused) {
            framed.httpStatus = result.httpStatus;
            break;
        }
        if (result.status == Status::kComplete) {
            framed.requests.push_back(framer->TakeRequest());
            framer = std::make_unique<RequestFramer>(limits);
            continue;
        }
        if (offered == input.size()) {
            break;  // nothing more will come
        }
    }
    framed.rest = pending;
    return framed;
}

TEST(RequestFramerTest, FindsEachRequestWhateverTheSegmentsAre) {
    const std::string get = "GET /a?x=1 HTTP/1.1\r\nHost: h\r\n\r\n";
    const std::string post = "POST /b HTTP/1.0\r\nContent-Length: 5\r\n\r\nhello";
    const std::string chunked =
        "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3;ext=1\r\nabc\r\n"
        "0\r\n\r\n";
    // Two pipelined requests with the stray CR LF between them that some clients send.
    const std::string input = get + "\r\n" + post + chunked;
    for (const size_t step : {size_t{0}, size_t{1}, size_t{7}}) {
        SCOPED_TRACE(step);
        const Framed framed = FrameAll(input, step);
        ASSERT_EQ(framed.requests.size(), 3u);
        EXPECT_EQ(framed.requests[0].text, get);
        EXPECT_EQ(framed.requests[0].headerLength, get.size());
        EXPECT_EQ(framed.requests[0].target, "/a?x=1");
        EXPECT_EQ(framed.requests[0].version, 11);
        EXPECT_EQ(framed.requests[1].Body(), "hello");
        EXPECT_EQ(framed.requests[1].version, 10);
        EXPECT_EQ(framed.requests[1].method, "POST");
        // The body without its chunk framing; the header as sent.
        EXPECT_EQ(framed.requests[2].Body(), "helloabc");
        EXPECT_EQ(framed.requests[2].Header(),
                  "POST /c HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n");
        EXPECT_TRUE(framed.rest.empty());
    }
}

TEST(RequestFramerTest, AChunkedRequestIsNotCompleteBeforeItsLastBlankLine) {
    const std::string head =
        "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n";
    RequestFramer framer({});
    std::string pending = head;
    auto result = framer.Feed(pending);
    EXPECT_EQ(result.status, Status::kNeedMore);
    pending.erase(0, result.used);
    pending += "\r\n";
    result = framer.Feed(pending);
    ASSERT_EQ(result.status, Status::kComplete);
    EXPECT_EQ(framer.TakeRequest().Body(), "hello");
}

TEST(RequestFramerTest, RefusesOversizeAndMalformedRequests) {
    RequestLimits small;
    small.maxHeaderBytes = 1024;
    small.maxBodyBytes = 100;
    struct Case {
        const char* what;
        std::string input;
        int status;
    };
    const Case cases[] = {
        {"Content-Length above the limit", "POST / HTTP/1.1\r\nContent-Length: 101\r\n\r\n", 413},
        {"Content-Length of 100 MB", "POST / HTTP/1.1\r\nContent-Length: 104857600\r\n\r\n", 413},
        {"Content-Length past 64 bits",
         "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 400},
        {"chunks adding up past the limit",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'a') +
             "\r\n40\r\n",
         413},
        {"a chunk size past 64 bits",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffffff\r\n", 400},
        {"a header without its end past the limit",
         "GET / HTTP/1.1\r\nX: " + std::string(2000, 'a'), 400},
        {"a request line past the limit", "GET /" + std::string(2000, 'a'), 400},
        {"two Content-Lengths",
         "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"Content-Length with chunked",
         "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         400},
        {"a bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        // A body framed by neither Content-Length nor chunked would be read as the next request.
        {"chunked, identity", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n",
         400},
        {"identity alone", "POST / HTTP/1.1\r\nTransfer-Encoding: identity\r\n\r\n", 400},
        {"gzip last",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", 400},
        {"a coding we cannot undo before chunked",
         "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 400},
        {"an unknown coding",
         "POST / HTTP/1.1\r\nTransfer-Encoding: x-custom, chunked\r\n\r\n0\r\n\r\n", 400},
        {"chunked twice", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n0\r\n\r\n",
         400},
        {"an empty coding", "POST / HTTP/1.1\r\nTransfer-Encoding: \r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"a space in a field name", "GET / HTTP/1.1\r\nBad Name: x\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const size_t step : {size_t{0}, size_t{1}}) {
            const Framed framed = FrameAll(c.input, step, small);
            EXPECT_EQ(framed.status, Status::kRefused);
            EXPECT_EQ(framed.httpStatus, c.status);
            EXPECT_TRUE(framed.requests.empty());
        }
    }
}

TEST(RequestFramerTest, ARefusedBodyIsNeverStored) {
    // 100 MB announced: refused on the header alone, before anything is reserved for it.
    RequestFramer framer({});
    const auto result = framer.Feed("POST / HTTP/1.1\r\nContent-Length: 104857600\r\n\r\n");
    ASSERT_EQ(result.status, Status::kRefused);
    EXPECT_EQ(result.httpStatus, 413);
    EXPECT_LT(framer.TakeRequest().text.capacity(), 4096u);
}

TEST(RequestFramerTest, TransferCodingsThatEndInChunkedAreFramedByTheirChunks) {
    // Spellings a client may use for the one coding the server undoes.
    for (const char* coding : {"chunked", "Chunked", "CHUNKED", " chunked ", "chunked\t"}) {
        SCOPED_TRACE(coding);
        const Framed framed = FrameAll(std::string("POST / HTTP/1.1\r\nTransfer-Encoding:") +
                                           coding + "\r\n\r\n3\r\nabc\r\n0\r\n\r\nGET",
                                       0);
        ASSERT_EQ(framed.requests.size(), 1u);
        EXPECT_EQ(framed.requests[0].Body(), "abc");
        EXPECT_EQ(framed.rest, "GET");
    }
}

TEST(RequestFramerTest, ABodyTakesMemoryOnlyAsItArrives) {
    // A slow client announcing 9 MB and sending ten bytes holds ten bytes, not 9 MB.
    RequestFramer framer({});
    const std::string head = "POST / HTTP/1.1\r\nContent-Length: 9000000\r\n\r\n";
    const auto result = framer.Feed(head + "0123456789");
    ASSERT_EQ(result.status, Status::kNeedMore);
    EXPECT_EQ(framer.BytesTaken(), head.size() + 10);
    EXPECT_LT(framer.TakeRequest().text.capacity(), 64u * 1024);
}

TEST(RequestFramerTest, AsksForContinueOnlyWhileABodyIsAwaited) {
    RequestFramer framer({});
    const auto result =
        framer.Feed("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(result.status, Status::kNeedMore);
    EXPECT_TRUE(framer.AwaitsContinue());
    EXPECT_EQ(framer.Feed("ok").status, Status::kComplete);
    EXPECT_FALSE(framer.AwaitsContinue());
}

}  // namespace
}  // namespace msgrelay::http
