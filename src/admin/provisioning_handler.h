// "/PROVISION": single requests of a provisioning system, answered in plain text beginning "OK"
// or "ERROR". Type SMS adds, modifies, deletes or checks the credits of an SMS account
// (provisioning_accounts.h); Type SDKLink registers the address of a direct link client in
// [SDKLink]. Every request, the SDK link registration included, is admitted as an administrator
// (admission.h): a registration points a telephone number's messages at an address, which no
// unauthenticated caller may do. The handler row runs before the account login and closes the
// connection after the answer.
#pragma once

#include <span>

#include "servers/http/handler_table.h"

namespace msgrelay::admin {

std::span<const http::HandlerRow> ProvisioningHandlerRows();

void HandleProvisionRequest(http::RequestContext& context);

}  // namespace msgrelay::admin
