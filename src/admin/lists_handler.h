// "/DLists" and "/AddrBook": a user's distribution lists and address book (list_files.h), shown
// and changed through pages and short text requests. With an account logged in (WebAuth) every
// file is that account's own; without one, the shared lists. The rows run after the account
// login and close the connection after their answer.
#pragma once

#include <span>

#include "servers/http/handler_table.h"

namespace msgrelay::admin {

std::span<const http::HandlerRow> ListHandlerRows();

void HandleDistributionListRequest(http::RequestContext& context);
void HandleAddressBookRequest(http::RequestContext& context);

}  // namespace msgrelay::admin
