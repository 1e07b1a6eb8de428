/*
 * Builds the HTML body of the queue page and of its delete confirmation from facts collected
 * beforehand. GatherQueuePageFacts reads the error copies from a queue census and up to
 * kQueuePageListed outbound files from a walk of the queue tree. RenderQueuePage then lists both.
 * Each error copy gets its own requeue form. Each queued file instead gets a link to
 * RenderDeleteConfirmation, and only that page carries the delete form. Every form posts the
 * file's plain name and the caller's token back to /ADMIN/Q.
 */
#include "admin/queue_page.h"

#include <cstdio>

#include "admin/page_html.h"
#include "admin/queue_actions.h"
#include "cli/error_requeue.h"
#include "cli/queue_census.h"
#include "servers/http/html_text.h"

namespace msgrelay::admin {
namespace {

std::string Escaped(std::string_view text) {
    return http::HtmlEscape(text);
}

// "dir/NAME" as the directory ("Q/" itself for none) and the file name.
std::pair<std::string, std::string> Split(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    if (slash == std::string::npos) {
        return {"Q/", relative};
    }
    return {"Q/" + relative.substr(0, slash + 1), relative.substr(slash + 1)};
}

// Only the plain name is posted. The action side finds the file again by that name, so the
// directory column is for display only.
std::string ActionForm(std::string_view action, std::string_view name, std::string_view token,
                       std::string_view button) {
    return "<form method=\"post\" action=\"/ADMIN/Q\">" + HiddenField("Action", action) +
           HiddenField("File", name) + HiddenField("FormSecret", token) +
           "<button type=\"submit\">" + Escaped(button) + "</button></form>";
}

}  // namespace

QueuePageFacts GatherQueuePageFacts(const std::string& queueDirectory) {
    QueuePageFacts facts;
    facts.errorFiles = cli::AllErrorFiles(cli::TakeQueueCensus(queueDirectory));
    // Passes &facts.queuedTotal so the heading can show the whole count, not just the listed part.
    facts.queued = ListQueuedMessages(queueDirectory, kQueuePageListed, &facts.queuedTotal);
    return facts;
}

std::string RenderQueuePage(const QueuePageFacts& facts, std::string_view token,
                            std::string_view notice) {
    std::string html;
    if (!notice.empty()) {
        html += "<p class=\"notice\">" + Escaped(notice) + "</p>\r\n";
    }
    html += "<h2>Error queue (" + std::to_string(facts.errorFiles.size()) + ")</h2>\r\n";
    if (facts.errorFiles.empty()) {
        html += "<p>The error queue is empty.</p>\r\n";
    } else {
        html +=
            "<div class=\"scroll\"><table id=\"errorqueue\">\r\n"
            "<tr><th>Message</th><th>Directory</th><th></th></tr>\r\n";
        for (const std::string& relative : facts.errorFiles) {
            const auto [directory, name] = Split(relative);
            html += "<tr>" + Cell(name) + Cell(directory) + "<td>" +
                    ActionForm("Requeue", name, token, "Requeue") + "</td></tr>\r\n";
        }
        html += "</table></div>\r\n";
    }
    html += "<h2>Outbound queue (" + std::to_string(facts.queuedTotal) + ")</h2>\r\n";
    if (facts.queued.empty()) {
        html += "<p>The outbound queue is empty.</p>\r\n";
    } else {
        // Appears only when the list was cut. For 350 queued files it reads "The first 200 are
        // listed".
        if (facts.queuedTotal > facts.queued.size()) {
            html += "<p>The first " + std::to_string(facts.queued.size()) + " are listed.</p>\r\n";
        }
        html +=
            "<div class=\"scroll\"><table id=\"queued\">\r\n"
            "<tr><th>Message</th><th>Directory</th><th></th></tr>\r\n";
        for (const std::string& relative : facts.queued) {
            const auto [directory, name] = Split(relative);
            // The name is query-escaped for the URL and then HTML-escaped for the attribute, just
            // as the "&" is written as "&amp;". The link only shows a confirmation; deleting takes
            // the form that page carries.
            html += "<tr>" + Cell(name) + Cell(directory) +
                    "<td><a href=\"/ADMIN/Q?Confirm=Delete&amp;File=" + Escaped(QueryEscape(name)) +
                    "\">Delete&hellip;</a></td></tr>\r\n";
        }
        html += "</table></div>\r\n";
    }
    return html;
}

std::string RenderDeleteConfirmation(std::string_view name, std::string_view token) {
    return "<h2>Delete message " + Escaped(name) +
           "?</h2>\r\n"
           "<p>The message leaves the queue and is not sent.</p>\r\n" +
           ActionForm("Delete", name, token, "Delete") +
           "\r\n<p><a href=\"/ADMIN/Q\">Keep it</a></p>\r\n";
}

}  // namespace msgrelay::admin
