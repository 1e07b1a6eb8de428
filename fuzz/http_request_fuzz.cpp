// Fuzzes everything that reads an HTTP request from a client: the framer over Beast's parser
// (request line, headers, Content-Length, chunked bodies, pipelined requests, the limits), then
// for each request read the parameter and header readers, the credentials, the multipart form
// rewrite, the log masking, the menu path check and the menu blocks.
//
// The input's first byte sets how many bytes arrive at a time (1 to 64), as a client's segments
// would; the rest is what the client sends. Invariants that must hold for any input abort.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "servers/http/credentials.h"
#include "servers/http/log_mask.h"
#include "servers/http/menu_blocks.h"
#include "servers/http/menu_files.h"
#include "servers/http/multipart.h"
#include "servers/http/request_framer.h"
#include "servers/http/request_parameters.h"

namespace {

using namespace msgrelay::http;

constexpr size_t kMaxHeader = 4096;
constexpr uint64_t kMaxBody = 16384;

void Check(bool condition) {
    if (!condition) {
        abort();
    }
}

void ReadAsHandlersDo(HttpRequest& request) {
    Check(request.headerLength <= request.text.size());
    Check(request.headerLength <= kMaxHeader);
    Check(request.Body().size() <= kMaxBody);
    GetRequestParameter(request.text, "PhoneNumber");
    GetRequestParameterN(request.text, "Text", 2, 160);
    GetRequestParameterName(request.text, "P", 1);
    GetHeaderValue(request.text, "Host:", 100);
    PresentedCredentials(request);
    const std::string masked = MaskSecretsForLog(request.text);
    Check(masked.find("\nAuthorization: Basic") == std::string::npos);
    if (const auto components = MenuPathComponents(request.target)) {
        for (const std::string& component : *components) {
            Check(!component.empty() && component != "." && component != ".." &&
                  component.find('/') == std::string::npos && component[0] != '.');
        }
    }
    if (IsMultipartForm(request)) {
        if (const auto form = ParseMultipart(request)) {
            for (const MultipartFile& file : form->files) {
                Check(!file.baseName.empty() && file.baseName.find('/') == std::string::npos &&
                      file.baseName[0] != '.');
            }
            RewriteAsForm(request, *form);
            GetRequestParameter(request.text, "Text");
        }
    }
    std::string page(request.Body());
    MenuAccount account;
    account.authenticated = true;
    account.creditsEnabled = true;
    account.availableCredits = "1.5";
    ResolveMenuBlocks(page, account);
}

// Every Transfer-Encoding field of a request the framer completed says "chunked" alone: any
// other coding would leave the body unframed, to be read as the next request.
bool FramedByChunksOrLength(const HttpRequest& request) {
    const std::string_view header = request.Header();
    for (size_t at = header.find('\n'); at != std::string_view::npos;
         at = header.find('\n', at + 1)) {
        const std::string_view line = header.substr(at + 1, header.find('\n', at + 1) - at - 1);
        constexpr std::string_view kName = "transfer-encoding:";
        if (line.size() < kName.size() ||
            strncasecmp(line.data(), kName.data(), kName.size()) != 0) {
            continue;
        }
        std::string_view value = line.substr(kName.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        while (!value.empty() &&
               (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.remove_suffix(1);
        }
        if (value.size() != 7 || strncasecmp(value.data(), "chunked", 7) != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t step = 1 + data[0] % 64;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    RequestLimits limits;
    limits.maxHeaderBytes = kMaxHeader;
    limits.maxBodyBytes = kMaxBody;
    auto framer = std::make_unique<RequestFramer>(limits);
    std::string pending;
    size_t offered = 0;
    while (offered < input.size() || !pending.empty()) {
        if (offered < input.size()) {
            const size_t take = std::min(step, input.size() - offered);
            pending.append(input, offered, take);
            offered += take;
        }
        const RequestFramer::Result result = framer->Feed(pending);
        Check(result.used <= pending.size());
        pending.erase(0, result.used);
        // What waits unparsed before a header is complete stays within the header limit and
        // one arrival.
        Check(framer->HeaderComplete() || pending.size() <= kMaxHeader + step);
        if (result.status == RequestFramer::Status::kRefused) {
            Check(result.httpStatus == 400 || result.httpStatus == 413);
            break;
        }
        if (result.status == RequestFramer::Status::kComplete) {
            HttpRequest request = framer->TakeRequest();
            Check(FramedByChunksOrLength(request));
            // A body takes what arrived, never what a length announced.
            Check(request.text.capacity() <= 2 * request.text.size() + 64 * 1024);
            ReadAsHandlersDo(request);
            framer = std::make_unique<RequestFramer>(limits);
            continue;
        }
        if (offered == input.size()) {
            break;
        }
    }
    return 0;
}
