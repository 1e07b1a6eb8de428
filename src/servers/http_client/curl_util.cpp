/*
 * Thin helpers over libcurl: process-wide set-up guarded by a once flag, owning wrappers for new
 * handles and URL parts, and a TLS capability probe.
 */
#include "servers/http_client/curl_util.h"

#include <mutex>

namespace msgrelay::http_client {

void EnsureCurlInitialised() {
    static std::once_flag once;
    // call_once makes concurrent first callers wait until the single curl_global_init has
    // finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

CurlEasy NewCurlEasy() {
    EnsureCurlInitialised();
    return CurlEasy(curl_easy_init());
}

std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned flags) {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK || value == nullptr) {
        return std::nullopt;
    }
    std::string text(value);
    // Copied before curl_free, so the returned string owns its text.
    curl_free(value);
    return text;
}

bool CurlHasTls() {
    EnsureCurlInitialised();
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return info != nullptr && (info->features & CURL_VERSION_SSL) != 0;
}

}  // namespace msgrelay::http_client
