// "/metrics": the monitoring figures for a scraper. Admitted like the status document (an
// administrator's credentials from an address that may administer), or without credentials
// from an address of MetricsIPAddressList, so a scraper need not hold the administrator's
// password.
#include "admin/admin_rows.h"
#include "admin/admission.h"
#include "admin/metrics_text.h"
#include "admin/setting_keys.h"
#include "core/ini.h"
#include "servers/http/response_counts.h"
#include "servers/http/responses.h"
#include "servers/shared/address_pattern.h"

namespace msgrelay::admin {

void HandleMetricsRequest(http::RequestContext& context) {
    const std::string scrapers = GatewaySetting(AdminKey("MetricsIPAddressList"));
    const bool scraper =
        !scrapers.empty() && servers::MatchAddressList(scrapers, context.connection.Peer());
    if (!scraper && !AdmitAdministrator(context)) {
        return;
    }
    MetricsFacts facts;
    facts.status = GatherStatusFacts(true);
    facts.httpResponses = http::ResponseCounts();
    facts.process = ReadProcessFigures();
    http::SendResponse(context.connection, context.reply, "200 OK",
                       "Content-Type: " + std::string(kMetricsContentType) + "\r\n",
                       RenderMetrics(facts));
}

}  // namespace msgrelay::admin
