// Ownership of libcurl's objects and its one-time set-up. Every curl object the client makes is
// held by one of these, so a failure half-way through a request leaks nothing.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace msgrelay::http_client {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlUrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlSlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;

// libcurl's global set-up, done once per process before the first handle is made (it is not
// safe to race with other threads' first calls, so every path goes through here).
void EnsureCurlInitialised();

// A new easy handle, or null when libcurl cannot make one.
CurlEasy NewCurlEasy();

// One part of a parsed URL, or nullopt when the URL lacks it. `flags` as curl_url_get takes.
std::optional<std::string> UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0);

// True when this libcurl speaks TLS.
bool CurlHasTls();

}  // namespace msgrelay::http_client
