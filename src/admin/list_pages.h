// The answers of "/DLists" and "/AddrBook": pages from templates in the web menu directory
// (WebMenuDir, default "html/" beside the program) and short text answers. Every value put into
// a page (list names, numbers, display names) is HTML-escaped; placeholders match without
// regard to case. Pages and text go without a Content-Length and the connection closes after.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "servers/http/request_context.h"

namespace msgrelay::admin {

struct ListPage {
    std::string templateName;                                  // "DList Members.htm"
    std::map<std::string, std::string> values;                 // "@@DListName@@" -> text
    std::map<std::string, std::vector<std::string>> repeated;  // a line per item
};

// The template's lines with `page` filled in: a line holding a repeated placeholder is sent once
// per item (none for no items), with it replaced; other placeholders are replaced in place.
// Pure text in, text out; every line ends in CR LF.
std::string RenderListPage(std::string_view templateText, const ListPage& page);

// Sends the page, or "404 Not Found" when its template is missing.
void SendListPage(http::RequestContext& context, const ListPage& page);

// Sends `lines` as text/plain, each followed by CR LF.
void SendListText(http::RequestContext& context, const std::vector<std::string>& lines);

// The request's parameter `name`, trailing white space removed (GetRequestParameter does) and
// leading spaces too, cut to `maxLength`; "" when absent.
std::string ListParameter(const http::HttpRequest& request, std::string_view name,
                          size_t maxLength = 99);

// The list directory of the request: the account's own when one logged in, else the shared one.
std::string RequestAccount(const http::RequestContext& context);

}  // namespace msgrelay::admin
