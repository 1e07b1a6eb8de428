// The administration's pages with the real msgrelay, its shipped templates and a node-smpp
// SMSC, read with curl as an administrator: the status page shows both routes with their link
// state and queue sizes and quotes an SMSC error text holding markup as text; the queue page
// requeues an error-queue message (which then reaches the SMSC) and deletes a queued one after
// a confirmation, and only a POST carrying the administrator's token changes anything. Then the
// same in headless Chromium on a phone-sized screen, as a person reads and clicks it, with
// screenshots kept under the build directory (test-artefacts/admin-pages/).
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "e2e/http_fixture.h"
#include "e2e/route_fixture.h"

namespace msgrelay::testing {
namespace {

using namespace std::chrono_literals;

// A route whose host cannot be resolved: its connection error quotes the host, markup and all.
const std::string kBrokenRoute = "SMPP - no<script>&x.invalid:2775";
const std::string kRouteName = "Main <hub> & co";
const std::string kRefused = "447700900601";  // the SMSC refuses it for good, until it restarts

struct Answer {
    std::string code;
    std::string body;
};

// The anti-forgery token the forms of `page` carry.
std::string FormSecretOf(const std::string& page) {
    std::smatch found;
    EXPECT_TRUE(
        std::regex_search(page, found, std::regex("name=\"FormSecret\" value=\"([0-9a-f]{64})\"")))
        << page;
    return found.size() > 1 ? found[1].str() : std::string();
}

class AdminPagesTest : public RouteFixture {
protected:
    void SetUp() override {
        smsc_ = std::make_unique<NodePeer>(
            MSGRELAY_SMSC_PEER, std::vector<std::string>{"--status-for", kRefused + "=0x45"});
        ASSERT_NE(smsc_->Port(), 0);
        route_ = SmppRouteId(*smsc_);
        port_ = FreeLoopbackPort();
        WriteIni({route_, kBrokenRoute},
                 SmppRouteSection(route_,
                                  "RouteName=" + kRouteName + "\r\nSMPPRejectErrorCodes=All\r\n") +
                     SmppRouteSection(kBrokenRoute),
                 "IPAddress=127.0.0.1\r\nWebPort=" + std::to_string(port_) +
                     "\r\nWebAdminDir=" MSGRELAY_WEBADMIN_DIR "\r\nSMPPPort=" +
                     std::to_string(FreeLoopbackPort()) + "\r\n");
        ASSERT_EQ(RunMsgrelay(home_.Path(), {"admin", "passwd", "--user", "admin"}, {}, "pw\n")
                      .exitStatus,
                  0);
        StartGateway();
        ASSERT_TRUE(gateway_->WaitForOutput("listening for HTTP on port " + std::to_string(port_)))
            << Diagnostics();
        ASSERT_TRUE(smsc_->WaitForLine(
            [](const std::string& l) { return IsPdu(l, "bind_transmitter"); }, 20s))
            << Diagnostics();
        ASSERT_TRUE(
            WaitFor([&] { return Cli({"status"}).out.find("down: ") != std::string::npos; }, 30s));
    }
    CliResult Cli(const std::vector<std::string>& args) const {
        return RunMsgrelay(home_.Path(), args, gateway_ ? gateway_->InstanceName() : "");
    }
    std::string Send(const std::string& to, const std::string& route) {
        const CliResult sent = Cli({"send", "--to", to, "--text", "hello", "--route", route});
        EXPECT_EQ(sent.exitStatus, 0) << sent.err;
        return sent.out.substr(0, sent.out.find('\n'));
    }
    // curl as the administrator (or with `extra` credentials of its own); the status and body.
    Answer Curl(const std::string& path, std::vector<std::string> extra = {}) const {
        CliRun run;
        run.binary = "/usr/bin/curl";
        run.args = {"-s", "--max-time", "30", "-w", "\n%{http_code}"};
        if (extra.empty() || extra.front() != "--no-login") {
            run.args.insert(run.args.end(), {"-u", "admin:pw"});
        } else {
            extra.erase(extra.begin());
        }
        run.args.insert(run.args.end(), extra.begin(), extra.end());
        run.args.push_back("http://127.0.0.1:" + std::to_string(port_) + path);
        const CliResult result = RunCli(run);
        const size_t end = result.out.rfind('\n');
        if (end == std::string::npos) {
            return {"", result.out};
        }
        return {result.out.substr(end + 1), result.out.substr(0, end)};
    }
    Answer Post(const std::string& form) const { return Curl("/ADMIN/Q", {"-d", form}); }
    // The anti-forgery token the forms of the page at `path` carry.
    std::string Token(const std::string& path = "/ADMIN/Q") const {
        return FormSecretOf(Curl(path).body);
    }
    // Every file under Q/ named `name` (symbolic links included), as paths.
    std::vector<std::string> InQueue(const std::string& name) const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home_ / "Q")) {
            if (entry.path().filename() == name) {
                found.push_back(entry.path());
            }
        }
        return found;
    }
    size_t SubmitsTo(const std::string& destination) const {
        size_t count = 0;
        for (const auto& s : PdusOf(*smsc_, "submit_sm")) {
            count += s.at("destination_addr") == destination ? 1 : 0;
        }
        return count;
    }

    std::unique_ptr<NodePeer> smsc_;
    std::string route_;
    unsigned port_ = 0;
};

TEST_F(AdminPagesTest, TheStatusPageShowsBothRoutesTheirQueuesAndQuotesErrorsAsText) {
    Send("447700900101", route_);
    Send("447700900102", route_);
    Send("447700900103", kBrokenRoute);  // waits: its route is down
    ASSERT_TRUE(
        WaitFor([&] { return SubmitsTo("447700900101") + SubmitsTo("447700900102") == 2; }, 20s))
        << Diagnostics();
    ASSERT_TRUE(WaitFor([&] {
        return Curl("/ADMIN/STATUS")
                   .body.find(
                       "<td class=\"ok\">OK</td><td class=\"n\">0</td>"
                       "<td class=\"n\">0</td><td class=\"n\">2</td>") != std::string::npos;
    })) << Curl("/ADMIN/STATUS").body;

    const Answer page = Curl("/ADMIN/STATUS");
    EXPECT_EQ(page.code, "200");
    const std::string& html = page.body;
    // The working route with its name, link OK, nothing queued, two sent today.
    EXPECT_NE(html.find("<td>Modem1: " + route_ + "<br><small>Main &lt;hub&gt; &amp; co</small>"),
              std::string::npos)
        << html;
    // The route that is down: its error quoted as text, its one message waiting, none in error.
    EXPECT_NE(html.find("<td>Modem2: SMPP - no&lt;script&gt;&amp;x.invalid:2775</td>"
                        "<td class=\"down\">down</td><td class=\"n\">1</td><td class=\"n\">0</td>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("<tr><td class=\"error\" colspan=\"10\"><div>Last error: SMPP Failure -- "
                        "Unable to connect to SMPP server at no&lt;script&gt;&amp;x.invalid:2775"
                        "</div></td></tr>"),
              std::string::npos)
        << html;
    EXPECT_NE(html.find("Outbound queue: 1 waiting, 0 in the error queue"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos) << html;
    // The template's own summary, from its placeholders: the route in error and its text, the
    // queue count and today's figures; no placeholder is left unfilled.
    EXPECT_NE(html.find("Routes: <strong style=\"color: red\">SMPP - no&lt;script&gt;&amp;x."
                        "invalid:2775 : SMPP Failure -- Unable to connect"),
              std::string::npos)
        << html;
    EXPECT_TRUE(
        std::regex_search(html, std::regex("outbound queue: <strong>1</strong>\r\n"
                                           "&middot; messages today: submitted \\d+, sent 2,")))
        << html;
    EXPECT_EQ(html.find("@@"), std::string::npos) << html;
    // The counters, the SMPP server, the staging queues and today's activity.
    EXPECT_NE(html.find("<tr><th>Sent</th><td class=\"n\">2</td>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>No client is bound.</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<p>Delay queue: 0 messages</p>"), std::string::npos) << html;
    EXPECT_NE(html.find("<h3>SMSOUT-"), std::string::npos) << html;
    EXPECT_NE(html.find("447700900102"), std::string::npos) << html;
    // The template's style sheet is served beside it.
    const Answer css = Curl("/ADMIN/admin.css");
    EXPECT_EQ(css.code, "200");
    EXPECT_NE(css.body.find("@media"), std::string::npos);
    // The main page leads to it, by a link and by its option form.
    EXPECT_NE(Curl("/ADMIN").body.find("<a href=\"/ADMIN/STATUS\">"), std::string::npos);
    const Answer chosen = Curl("/ADMIN", {"-d", "AdminSelectOption=Go&AdminOption=status"});
    EXPECT_NE(chosen.body.find("<h1>Status</h1>"), std::string::npos) << chosen.body;
    EXPECT_NE(chosen.body.find("<td>Modem2: "), std::string::npos) << chosen.body;
    // Nothing without credentials.
    EXPECT_EQ(Curl("/ADMIN/STATUS", {"--no-login"}).code, "401");
}

TEST_F(AdminPagesTest, AnErrorQueueMessageIsRequeuedOnlyByAPostWithTheTokenAndReachesTheSmsc) {
    const std::string id = Send(kRefused, route_);
    const std::string errorName = id + ".ERR";
    ASSERT_TRUE(WaitFor([&] { return InQueue(errorName).size() == 1; }, 20s)) << Diagnostics();
    const std::string token = Token();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_NE(Curl("/ADMIN/Q").body.find("<td>" + errorName + "</td>"), std::string::npos);

    // The SMSC comes back on the same port, taking everything.
    const std::string port = std::to_string(smsc_->Port());
    smsc_.reset();
    smsc_ =
        std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, std::vector<std::string>{"--port", port});
    ASSERT_EQ(std::to_string(smsc_->Port()), port);

    // None of these changes anything.
    const std::string form = "Action=Requeue&File=" + errorName;
    const struct {
        std::string path, code;
        std::vector<std::string> args;
    } refused[] = {
        {"/ADMIN/Q", "403", {"-d", form}},
        {"/ADMIN/Q", "403", {"-d", form + "&FormSecret="}},
        {"/ADMIN/Q", "403", {"-d", form + "&FormSecret=" + std::string(64, '0')}},
        {"/ADMIN/Q", "403", {"-d", form + "&FormSecret=" + token.substr(0, 63)}},
        {"/ADMIN/Q", "403", {"-d", form + "&FormSecret=" + token + "0"}},
        // A GET carrying everything a POST would: only ever shows.
        {"/ADMIN/Q?" + form + "&FormSecret=" + token, "200", {}},
    };
    for (const auto& attempt : refused) {
        const Answer answer = Curl(attempt.path, attempt.args);
        EXPECT_EQ(answer.code, attempt.code) << attempt.path << " " << answer.body;
        EXPECT_EQ(InQueue(errorName).size(), 1u) << attempt.path;
        EXPECT_TRUE(InQueue(id + ".req").empty()) << attempt.path;
    }
    EXPECT_EQ(SubmitsTo(kRefused), 0u);

    const Answer requeued = Post(form + "&FormSecret=" + token);
    EXPECT_EQ(requeued.code, "200");
    EXPECT_NE(requeued.body.find("Requeued "), std::string::npos) << requeued.body;
    EXPECT_TRUE(InQueue(errorName).empty());
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo(kRefused) == 1; }, 30s)) << Diagnostics();
    ASSERT_TRUE(WaitFor([&] { return InQueue(id + ".req").empty(); }, 20s));
    // The debug log has the requests, but not the token they carried.
    EXPECT_NE(DebugLog().find("Action=Requeue"), std::string::npos);
    EXPECT_EQ(DebugLog().find(token), std::string::npos);
    EXPECT_NE(Curl("/ADMIN/Q").body.find("<p>The error queue is empty.</p>"), std::string::npos);
    // Once gone, the same form finds nothing to do.
    EXPECT_NE(Post(form + "&FormSecret=" + token).body.find("is not in the error queue"),
              std::string::npos);
}

TEST_F(AdminPagesTest, DeletingAsksFirstAndTakesOnlyAPlainNameOfAQueuedFile) {
    const std::string id = Send("447700900201", kBrokenRoute);  // waits: its route is down
    const std::string name = id + ".req";
    ASSERT_TRUE(WaitFor([&] { return InQueue(name).size() == 1; }));
    const std::string list = Curl("/ADMIN/Q").body;
    EXPECT_NE(list.find("<td>" + name + "</td>"), std::string::npos) << list;
    EXPECT_NE(list.find("href=\"/ADMIN/Q?Confirm=Delete&amp;File=" + name + "\""),
              std::string::npos)
        << list;

    // The confirmation asks and offers the form; asking deletes nothing.
    const Answer confirm = Curl("/ADMIN/Q?Confirm=Delete&File=" + name);
    EXPECT_NE(confirm.body.find("<h2>Delete message " + name + "?</h2>"), std::string::npos)
        << confirm.body;
    EXPECT_NE(confirm.body.find("<input type=\"hidden\" name=\"Action\" value=\"Delete\">"),
              std::string::npos);
    EXPECT_EQ(InQueue(name).size(), 1u);
    const std::string token = Token("/ADMIN/Q?Confirm=Delete&File=" + name);
    ASSERT_EQ(token.size(), 64u);

    // Names that are not a plain queue file of the tree: a path out of it, and a link in it.
    WriteFile(home_ / "keep.req", "[SMS]\r\nPhoneNumber=1\r\nData=x\r\n");
    ASSERT_EQ(symlink((home_ / "keep.req").c_str(), (home_ / "Q/link.req").c_str()), 0);
    WriteFile(home_ / "outside/victim.req", "[SMS]\r\nPhoneNumber=1\r\nData=x\r\n");
    ASSERT_EQ(symlink((home_ / "outside").c_str(), (home_ / "Q/linked").c_str()), 0);
    for (const std::string& bad :
         std::vector<std::string>{"../keep.req", "link.req", "victim.req", "../SMSGW.INI", id}) {
        const Answer answer = Post("Action=Delete&File=" + bad + "&FormSecret=" + token);
        EXPECT_EQ(answer.code, "200") << bad;
        EXPECT_EQ(answer.body.find("Deleted "), std::string::npos) << bad << answer.body;
    }
    EXPECT_TRUE(Exists(home_ / "keep.req"));
    EXPECT_TRUE(Exists(home_ / "outside/victim.req"));
    EXPECT_TRUE(std::filesystem::is_symlink(home_ / "Q/link.req"));
    EXPECT_TRUE(Exists(home_ / "SMSGW.INI"));
    EXPECT_EQ(InQueue(name).size(), 1u);
    EXPECT_EQ(Post("Action=Delete&File=" + name + "&FormSecret=x").code, "403");
    EXPECT_EQ(InQueue(name).size(), 1u);

    const Answer deleted = Post("Action=Delete&File=" + name + "&FormSecret=" + token);
    EXPECT_EQ(deleted.code, "200");
    EXPECT_NE(deleted.body.find("Deleted "), std::string::npos) << deleted.body;
    EXPECT_TRUE(InQueue(name).empty());
    EXPECT_NE(Cli({"status"}).out.find("queued 0, error queue 0"), std::string::npos);
}

// The visible lines of a page's text that begin with `start`, split at the tabs between cells.
std::vector<std::vector<std::string>> RowsStarting(const std::string& text,
                                                   const std::string& start) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(start, 0) == 0) {
            std::vector<std::string> cells;
            std::istringstream split(line);
            std::string cell;
            while (std::getline(split, cell, '\t')) {
                cells.push_back(cell);
            }
            rows.push_back(cells);
        }
    }
    return rows;
}

// tests/peers/browser.mjs with `args`: the pages it reported, in order; its whole output in
// `out`. A browser that did not finish every step is a failure.
std::vector<std::map<std::string, std::string>> Browse(const std::vector<std::string>& args,
                                                       std::string* out) {
    CliRun run;
    run.binary = "/usr/bin/node";
    run.args = {MSGRELAY_BROWSER_PEER};
    run.args.insert(run.args.end(), args.begin(), args.end());
    run.timeout = 120s;
    const CliResult browsed = RunCli(run);
    EXPECT_EQ(browsed.exitStatus, 0) << browsed.out << browsed.err;
    *out = browsed.out;
    std::vector<std::map<std::string, std::string>> pages;
    std::istringstream lines(browsed.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (const auto page = ParseFlatJson(line);
            page && page->count("event") && page->at("event") == "page") {
            pages.push_back(*page);
        }
    }
    return pages;
}

TEST_F(AdminPagesTest, InHeadlessChromiumTheStatusShowsAndAClickRequeuesToTheSmsc) {
    const std::string id = Send(kRefused, route_);
    ASSERT_TRUE(WaitFor([&] { return InQueue(id + ".ERR").size() == 1; }, 20s)) << Diagnostics();
    Send("447700900301", kBrokenRoute);  // waits: its route is down
    const std::string port = std::to_string(smsc_->Port());
    smsc_.reset();
    smsc_ =
        std::make_unique<NodePeer>(MSGRELAY_SMSC_PEER, std::vector<std::string>{"--port", port});
    ASSERT_EQ(std::to_string(smsc_->Port()), port);

    const std::string artefacts = MSGRELAY_BUILD_DIR "/test-artefacts/admin-pages/";
    std::filesystem::create_directories(artefacts);
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    std::string out;
    const auto pages = Browse({"--user",     "admin",
                               "--password", "pw",
                               "--open",     base + "/ADMIN",
                               "--shot",     artefacts + "main.png",
                               "--open",     base + "/ADMIN/STATUS",
                               "--shot",     artefacts + "status.png",
                               "--open",     base + "/ADMIN/Q",
                               "--shot",     artefacts + "queue.png",
                               "--click",    "#errorqueue button",
                               "--shot",     artefacts + "requeued.png"},
                              &out);
    ASSERT_EQ(pages.size(), 4u) << out;
    for (const auto& page : pages) {
        EXPECT_EQ(page.at("status"), "200") << page.at("url");
        EXPECT_EQ(page.at("styled"), "true") << page.at("url");  // the style sheet came too
        // Nothing from outside became an element.
        EXPECT_EQ(page.at("html").find("<script"), std::string::npos) << page.at("url");
    }

    // The status page as a person reads it: both routes, their state and queue sizes.
    const std::string& status = pages[1].at("text");
    const auto up = RowsStarting(status, kRouteName + "\t");  // the line under the route id
    ASSERT_EQ(up.size(), 1u) << status;
    EXPECT_EQ(up[0][1], "OK");
    EXPECT_EQ(up[0][2], "0") << "queued";
    EXPECT_EQ(up[0][3], "1") << "error queue";
    EXPECT_NE(status.find("Modem1: " + route_ + "\n"), std::string::npos) << status;
    const auto down = RowsStarting(status, "Modem2: " + kBrokenRoute + "\t");
    ASSERT_EQ(down.size(), 1u) << status;
    EXPECT_EQ(down[0][1], "down");
    EXPECT_EQ(down[0][2], "1") << "queued";
    EXPECT_EQ(down[0][3], "0") << "error queue";
    const auto error = RowsStarting(status, "Last error: ");
    ASSERT_EQ(error.size(), 1u) << status;
    EXPECT_NE(error[0][0].find("at no<script>&x.invalid:2775"), std::string::npos) << error[0][0];

    // The click on the error-queue message's Requeue button sends it again.
    EXPECT_NE(pages[2].at("text").find(id + ".ERR"), std::string::npos) << pages[2].at("text");
    EXPECT_NE(pages[3].at("text").find("Requeued "), std::string::npos) << pages[3].at("text");
    EXPECT_NE(pages[3].at("text").find("The error queue is empty."), std::string::npos);
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo(kRefused) == 1; }, 30s)) << Diagnostics();
    for (const char* shot : {"main.png", "status.png", "queue.png", "requeued.png"}) {
        EXPECT_GT(std::filesystem::file_size(artefacts + shot), 1000u) << shot;
    }
}

// The activity page: today's results of both routes newest first, the broken route's connection
// error as text, one route's lines alone when it is chosen from the page's list; a choice that is
// not on the list shows everything and reads nothing else. Then in headless Chromium, reached
// from the main page's option form, with the route picked from the list.
TEST_F(AdminPagesTest, TheActivityPageShowsTodaysLinesNewestFirstAndNarrowsToAChosenRoute) {
    const std::string first = Send("447700900401", route_);
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo("447700900401") == 1; }, 20s)) << Diagnostics();
    const std::string second = Send("447700900402", route_);
    ASSERT_TRUE(WaitFor([&] { return SubmitsTo("447700900402") == 1; }, 20s)) << Diagnostics();
    const std::string escapedError = "no&lt;script&gt;&amp;x.invalid:2775";
    Answer all;
    ASSERT_TRUE(WaitFor([&] {
        all = Curl("/ADMIN/ACTIVITY");
        return all.body.find("," + second + ",") != std::string::npos &&
               all.body.find("," + first + ",") != std::string::npos &&
               all.body.find(escapedError) != std::string::npos;
    })) << all.body;
    EXPECT_EQ(all.code, "200");
    EXPECT_LT(all.body.find("," + second + ","), all.body.find("," + first + ","))
        << "newest first";
    EXPECT_NE(all.body.find("OK -- " + route_), std::string::npos) << all.body;
    EXPECT_EQ(all.body.find("<script"), std::string::npos) << all.body;
    // Both routes are offered, their names escaped.
    EXPECT_NE(all.body.find("<option value=\"route:" + route_ + "\">"), std::string::npos);
    EXPECT_NE(all.body.find("<option value=\"route:SMPP - " + escapedError + "\">"),
              std::string::npos)
        << all.body;

    const auto show = [&](const std::string& choice) {
        return Curl("/ADMIN/ACTIVITY", {"-G", "--data-urlencode", "Show=" + choice});
    };
    const Answer working = show("route:" + route_);
    EXPECT_EQ(working.code, "200");
    EXPECT_NE(working.body.find("," + first + ","), std::string::npos) << working.body;
    EXPECT_NE(working.body.find("," + second + ","), std::string::npos) << working.body;
    EXPECT_EQ(working.body.find("x.invalid:2775</td>"), std::string::npos) << working.body;
    EXPECT_EQ(working.body.find("class=\"notice\""), std::string::npos);
    const Answer broken = show("route:" + kBrokenRoute);
    EXPECT_NE(broken.body.find("Unable to connect to SMPP server at " + escapedError),
              std::string::npos)
        << broken.body;
    EXPECT_EQ(broken.body.find("," + first + ","), std::string::npos) << broken.body;
    EXPECT_EQ(broken.body.find("<script"), std::string::npos);

    // Not a choice of the list: everything, said so, and no other file read.
    for (const char* choice :
         {"route:../SMSGW.INI", "account:../../SMSGW.INI", "route:/etc/passwd", "SMSGW.INI"}) {
        const Answer refused = show(choice);
        EXPECT_EQ(refused.code, "200") << choice;
        EXPECT_NE(refused.body.find("class=\"notice\""), std::string::npos) << choice;
        EXPECT_NE(refused.body.find("," + first + ","), std::string::npos) << choice;
        EXPECT_EQ(refused.body.find("WebPort"), std::string::npos) << choice;
        EXPECT_EQ(refused.body.find("root:"), std::string::npos) << choice;
    }
    const Answer chosen = Curl("/ADMIN", {"-d", "AdminSelectOption=Go&AdminOption=activity"});
    EXPECT_NE(chosen.body.find("<h1>Activity</h1>"), std::string::npos) << chosen.body;
    EXPECT_NE(chosen.body.find("," + second + ","), std::string::npos) << chosen.body;
    EXPECT_EQ(Curl("/ADMIN/ACTIVITY", {"--no-login"}).code, "401");

    const std::string artefacts = MSGRELAY_BUILD_DIR "/test-artefacts/admin-pages/";
    std::filesystem::create_directories(artefacts);
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    std::string out;
    const auto pages = Browse(
        {"--user", "admin", "--password", "pw", "--open", base + "/ADMIN", "--choose",
         "select[name=\"AdminOption\"]\tActivity", "--click", "form[action=\"/ADMIN\"] button",
         "--shot", artefacts + "activity.png", "--choose", "select[name=\"Show\"]\t" + route_,
         "--click", "form[action=\"/ADMIN/ACTIVITY\"] button", "--shot",
         artefacts + "activity-route.png"},
        &out);
    ASSERT_EQ(pages.size(), 3u) << out;
    for (const auto& page : pages) {
        EXPECT_EQ(page.at("status"), "200") << page.at("url");
        EXPECT_EQ(page.at("styled"), "true") << page.at("url");
        EXPECT_EQ(page.at("html").find("<script"), std::string::npos) << page.at("url");
    }
    EXPECT_NE(pages[1].at("text").find("Unable to connect to SMPP server at no<script>&x.invalid"),
              std::string::npos)
        << pages[1].at("text");
    EXPECT_NE(pages[2].at("url").find("/ADMIN/ACTIVITY?Show=route%3A"), std::string::npos)
        << pages[2].at("url");
    // What follows the heading of the chosen route (the list above it names every route).
    const std::string& narrowed = pages[2].at("text");
    const size_t heading = narrowed.find(", route " + route_);
    ASSERT_NE(heading, std::string::npos) << narrowed;
    EXPECT_NE(narrowed.find("," + second + ",", heading), std::string::npos) << narrowed;
    EXPECT_EQ(narrowed.find("x.invalid", heading), std::string::npos) << narrowed;
    for (const char* shot : {"activity.png", "activity-route.png"}) {
        EXPECT_GT(std::filesystem::file_size(artefacts + shot), 1000u) << shot;
    }
}

// The read-only pages (accounts, log files, inbox) against the real program and its shipped
// templates, with no SMSC: two accounts (one with quota use and credits), two activity logs, a link
// among them pointing at SMSGW.INI, and an inbound message waiting (ReceiveSMS is off, so it
// stays).
class AdminReadOnlyPagesTest : public HttpGatewayTest {
protected:
    void SetUp() override {
        WriteIni("WebAdminDir=" MSGRELAY_WEBADMIN_DIR
                 "\r\nDefaultMsgLimitPerDay=25\r\nDefaultMsgLimitPerMonth=1000\r\n");
        ASSERT_EQ(RunMsgrelay(home_.Path(), {"admin", "passwd", "--user", "admin"}, {}, "pw\n")
                      .exitStatus,
                  0);
        ASSERT_EQ(RunMsgrelay(home_.Path(), {"user", "add", "nina.w", "--password", "s3cret-pw",
                                             "--web", "--receive"})
                      .exitStatus,
                  0);
        ASSERT_EQ(RunMsgrelay(home_.Path(),
                              {"user", "add", "otto", "--password", "pw2", "--smpp", "--admin"})
                      .exitStatus,
                  0);
        // otto sent 7 messages today (its quota file's counter of the day) and has 12.5 credits
        // (its credit file, in milli-credits): the files the account gates keep.
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::string quota(366 * 4, '\0');
        quota[static_cast<size_t>(local.tm_yday) * 4] = 7;
        WriteFile(home_ / ("USERS/otto/" + std::to_string(local.tm_year + 1900) + ".QTA"), quota);
        WriteFile(home_ / "USERS/otto/SMS.CTR", std::string("\xD4\x30\0\0\0\0\0\0", 8));
        WriteFile(home_ / "SMSOUT-20261213.LOG", "old line\r\nsent <script>alert(1)</script>\r\n");
        WriteFile(home_ / "SMSIN-20261214.LOG", "received\r\n");
        std::filesystem::create_symlink(home_ / "SMSGW.INI", home_ / "SMSWEB-20261214.LOG");
        std::filesystem::create_directories(home_ / "SMS-IN");
        WriteFile(home_ / "SMS-IN/00000001.IN",
                  "[SMS-IN]\r\nModemName=r1\r\nSender=+447700900555\r\n"
                  "PhoneNumber=447700900999\r\nData=hi <b>there</b>\r\n");
        StartGateway();
    }
    // The page at `path` as `login` (with `form`, a POST).
    Answer Get(const std::string& path, const std::string& form = "",
               const std::string& login = "admin:pw") const {
        std::vector<std::string> args = {"-u", login, "-w", "\n%{http_code}", Url(path)};
        if (!form.empty()) {
            args.insert(args.end(), {"--data", form});
        }
        const CliResult result = Curl(args);
        const size_t end = result.out.rfind('\n');
        if (end == std::string::npos) {
            return {"", result.out};
        }
        return {result.out.substr(end + 1), result.out.substr(0, end)};
    }
};

TEST_F(AdminReadOnlyPagesTest, AccountsLogsAndInboxShowWhatTheGatewayKeepsAndNothingElse) {
    const Answer main = Get("/ADMIN");
    for (const char* link : {"/ADMIN/ACCOUNTS", "/ADMIN/LOGFILES", "/ADMIN/INBOX"}) {
        EXPECT_NE(main.body.find("<a href=\"" + std::string(link) + "\">"), std::string::npos)
            << link;
    }

    const Answer accounts = Get("/ADMIN/ACCOUNTS");
    EXPECT_EQ(accounts.code, "200");
    // Web and receive, neither SMPP nor administrator, nothing sent, no limit, no credit file.
    EXPECT_NE(accounts.body.find("<td>nina.w</td><td></td><td>yes</td><td>no</td><td>yes</td>"
                                 "<td>no</td><td class=\"n\">0</td><td class=\"n\">25</td>"
                                 "<td>not checked</td>"),
              std::string::npos)
        << accounts.body;
    EXPECT_NE(accounts.body.find("<td>otto</td><td></td><td>no</td><td>yes</td><td>no</td>"
                                 "<td>yes</td><td class=\"n\">7</td><td class=\"n\">25</td>"
                                 "<td class=\"n\">12.5</td>"),
              std::string::npos)
        << accounts.body;
    EXPECT_EQ(accounts.body.find("s3cret"), std::string::npos);
    EXPECT_EQ(accounts.body.find("pw2"), std::string::npos);

    const Answer logs = Get("/ADMIN/LOGFILES");
    EXPECT_EQ(logs.code, "200");
    const size_t in = logs.body.find(">SMSIN-20261214.LOG</a>");
    const size_t out = logs.body.find(">SMSOUT-20261213.LOG</a>");
    EXPECT_NE(in, std::string::npos) << logs.body;
    EXPECT_NE(out, std::string::npos) << logs.body;
    EXPECT_LT(in, out) << "newest first";
    EXPECT_EQ(logs.body.find("SMSWEB-20261214.LOG"), std::string::npos) << "a link is not listed";

    // The debug logs are listed and shown the same way, as text.
    WriteFile(home_ / "SMPPDEBUG.BAK", "bind <b>refused</b>\r\n");
    EXPECT_NE(Get("/ADMIN/LOGFILES").body.find(">SMPPDEBUG.BAK</a>"), std::string::npos);
    const Answer debug = Get("/ADMIN/LOGFILES?file=SMPPDEBUG.BAK");
    EXPECT_EQ(debug.code, "200");
    EXPECT_NE(debug.body.find("bind &lt;b&gt;refused&lt;/b&gt;\r\n"), std::string::npos)
        << debug.body;

    const Answer tail = Get("/ADMIN/LOGFILES?file=SMSOUT-20261213.LOG");
    EXPECT_EQ(tail.code, "200");
    EXPECT_NE(tail.body.find("old line\r\nsent &lt;script&gt;alert(1)&lt;/script&gt;\r\n"),
              std::string::npos)
        << tail.body;
    EXPECT_EQ(tail.body.find("<script"), std::string::npos);

    // Nothing but a plain activity log of the log directory is read.
    for (const char* name : {"../SMSGW.INI", "..%2FSMSGW.INI", "SMSGW.INI", "SMSWEB-20261214.LOG",
                             "SMSOUT-..%2F..%2Fetc%2Fpasswd", "%2Fetc%2Fpasswd"}) {
        const Answer refused = Get("/ADMIN/LOGFILES?file=" + std::string(name));
        EXPECT_EQ(refused.code, "404") << name;
        EXPECT_EQ(refused.body.find("WebPort"), std::string::npos) << name;
        EXPECT_EQ(refused.body.find("root:"), std::string::npos) << name;
    }

    const Answer inbox = Get("/ADMIN/INBOX");
    EXPECT_EQ(inbox.code, "200");
    EXPECT_NE(inbox.body.find("<td>00000001.IN</td><td>+447700900555</td><td>447700900999</td>"
                              "<td>hi &lt;b&gt;there&lt;/b&gt;</td>"),
              std::string::npos)
        << inbox.body;
    EXPECT_NE(inbox.body.find("Inbound messages archived today: 0"), std::string::npos);

    // Nothing without credentials.
    for (const char* page : {"/ADMIN/ACCOUNTS", "/ADMIN/LOGFILES", "/ADMIN/INBOX"}) {
        EXPECT_EQ(CurlStatus({Url(page)}), "401") << page;
    }
}

// The activity page narrowed to an account: its results in the outbound log and its own log,
// nobody else's; and a log of today's name that is a link (here to SMSGW.INI) is not read.
TEST_F(AdminReadOnlyPagesTest, TheActivityPageShowsAnAccountsLinesAndReadsNoLink) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char day[16];
    char stamp[32];
    std::strftime(day, sizeof day, "%Y%m%d", &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string web = std::string("SMSWEB-") + day + ".LOG";
    std::filesystem::remove(home_ / web);
    std::filesystem::create_symlink(home_ / "SMSGW.INI", home_ / web);
    WriteFile(home_ / (std::string("SMSOUT-") + day + ".LOG"),
              std::string(stamp) + ",A1,10.0.0.1,+4411,OK -- R1,SubmitUser=otto\r\n" + stamp +
                  ",A2,10.0.0.1,+4412,OK -- R1,SubmitUser=nina.w\r\n");
    WriteFile(home_ / (std::string("USERS/otto/SMS-") + day + ".LOG"),
              std::string(stamp) + ",otto,SMSSubmit,+4413,<b>ops</b>,A3,Text\r\n");

    const Answer all = Get("/ADMIN/ACTIVITY");
    EXPECT_EQ(all.code, "200");
    EXPECT_NE(all.body.find(",A1,"), std::string::npos) << all.body;
    EXPECT_NE(all.body.find(",A2,"), std::string::npos) << all.body;
    EXPECT_EQ(all.body.find("WebPort"), std::string::npos) << all.body;
    EXPECT_NE(all.body.find("<option value=\"account:otto\">otto</option>"), std::string::npos)
        << all.body;

    const Answer otto = Get("/ADMIN/ACTIVITY?Show=account%3Aotto");
    EXPECT_EQ(otto.code, "200");
    EXPECT_NE(otto.body.find(",A1,"), std::string::npos) << otto.body;
    EXPECT_NE(otto.body.find(",otto,SMSSubmit,+4413,&lt;b&gt;ops&lt;/b&gt;,A3,Text"),
              std::string::npos)
        << otto.body;
    EXPECT_EQ(otto.body.find(",A2,"), std::string::npos) << otto.body;
    EXPECT_EQ(otto.body.find("WebPort"), std::string::npos);
    // An account that is not in the store is no choice: nothing of its directory is read.
    WriteFile(home_ / (std::string("USERS/ghost/SMS-") + day + ".LOG"),
              std::string(stamp) + ",ghost,SMSSubmit,+4414,x,A4,Text\r\n");
    const Answer ghost = Get("/ADMIN/ACTIVITY?Show=account%3Aghost");
    EXPECT_NE(ghost.body.find("class=\"notice\""), std::string::npos) << ghost.body;
    EXPECT_EQ(ghost.body.find(",A4,"), std::string::npos) << ghost.body;
    EXPECT_EQ(CurlStatus({Url("/ADMIN/ACTIVITY")}), "401");
}

// The event log page shows the alerts the gateway itself raised (its start notice) newest first,
// and an alert text holding markup only as text.
TEST_F(AdminReadOnlyPagesTest, TheEventLogShowsTheStartNoticeAndAlertTextsAsText) {
    EXPECT_NE(Get("/ADMIN").body.find("<a href=\"/ADMIN/EVENTLOG\">"), std::string::npos);
    // The notice is raised once the listeners are open; wait until it is on the page.
    Answer events;
    ASSERT_TRUE(WaitFor([&] {
        events = Get("/ADMIN/EVENTLOG");
        return events.body.find("service started.") != std::string::npos;
    })) << events.body;
    EXPECT_EQ(events.code, "200");
    EXPECT_TRUE(std::regex_search(events.body,
                                  std::regex("<td>\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d</td>"
                                             "<td>Information</td><td>[^<]*service started\\.")))
        << events.body;

    // An alert recorded after it, its text carrying markup from outside.
    {
        std::ofstream log(home_ / "EVENTS.LOG", std::ios::app);
        log << "2099-01-01 00:00:00 ERROR Route <script>alert(1)</script> & co failed\n";
    }
    events = Get("/ADMIN/EVENTLOG");
    EXPECT_EQ(events.code, "200");
    const size_t hostile = events.body.find(
        "<td>2099-01-01 00:00:00</td><td>ERROR</td>"
        "<td>Route &lt;script&gt;alert(1)&lt;/script&gt; &amp; co failed</td>");
    EXPECT_NE(hostile, std::string::npos) << events.body;
    EXPECT_LT(hostile, events.body.find("service started.")) << "newest first";
    EXPECT_EQ(events.body.find("<script"), std::string::npos);

    EXPECT_EQ(CurlStatus({Url("/ADMIN/EVENTLOG")}), "401");

    // Clearing takes a POST with the token; without it nothing goes.
    const std::string token = FormSecretOf(events.body);
    Answer cleared = Get("/ADMIN/EVENTLOG", "Action=Clear");
    EXPECT_EQ(cleared.code, "403");
    EXPECT_NE(Get("/ADMIN/EVENTLOG").body.find("2099-01-01 00:00:00"), std::string::npos);
    cleared = Get("/ADMIN/EVENTLOG", "Action=Clear&FormSecret=" + token);
    EXPECT_EQ(cleared.code, "200");
    EXPECT_NE(cleared.body.find("The event log was cleared."), std::string::npos) << cleared.body;
    EXPECT_EQ(cleared.body.find("2099-01-01"), std::string::npos) << cleared.body;
    EXPECT_EQ(cleared.body.find("service started."), std::string::npos) << cleared.body;
    // What is left is the record of who cleared it.
    EXPECT_NE(cleared.body.find("Recent events (1)"), std::string::npos) << cleared.body;
    EXPECT_NE(cleared.body.find("Event log cleared by the administrator admin from 127.0.0.1"),
              std::string::npos)
        << cleared.body;
}

// The users page lists the administrator and the accounts and changes them only by a POST with
// the token; a deletion asks first; an administrator cannot remove their own way in.
TEST_F(AdminReadOnlyPagesTest, TheUsersPageChangesAccountsOnlyByAPostWithTheToken) {
    EXPECT_NE(Get("/ADMIN").body.find("<a href=\"/ADMIN/USERS\">"), std::string::npos);
    const Answer users = Get("/ADMIN/USERS");
    EXPECT_EQ(users.code, "200");
    EXPECT_NE(users.body.find("<p id=\"adminuser\">admin (AdminUser"), std::string::npos)
        << users.body;
    EXPECT_NE(users.body.find("<td>nina.w</td>"), std::string::npos) << users.body;
    EXPECT_NE(users.body.find("<td>otto</td>"), std::string::npos) << users.body;
    const std::string token = FormSecretOf(users.body);
    const auto accountRow = [&](const std::string& name) {
        const std::string page = Get("/ADMIN/ACCOUNTS").body;
        const size_t at = page.find("<td>" + name + "</td>");
        return at == std::string::npos ? std::string()
                                       : page.substr(at, page.find("</tr>", at) - at);
    };
    const std::string ninaBefore = accountRow("nina.w");
    ASSERT_NE(ninaBefore, "");

    // Give nina.w SMPP and take its web login: not without the token, or with another one.
    const std::string change = "Action=Change&Account=nina.w&SMPP=1&Receives=1";
    EXPECT_EQ(Get("/ADMIN/USERS", change).code, "403");
    EXPECT_EQ(Get("/ADMIN/USERS", change + "&FormSecret=" + std::string(64, '0')).code, "403");
    EXPECT_EQ(accountRow("nina.w"), ninaBefore);
    Answer changed = Get("/ADMIN/USERS", change + "&FormSecret=" + token);
    EXPECT_EQ(changed.code, "200");
    EXPECT_NE(changed.body.find("Account nina.w changed."), std::string::npos) << changed.body;
    // Web no, SMPP yes, receives yes, administrator no.
    EXPECT_NE(accountRow("nina.w").find("<td>no</td><td>yes</td><td>yes</td><td>no</td>"),
              std::string::npos)
        << accountRow("nina.w");

    // The account administrator otto, given its web login here, cannot delete itself or drop its
    // own rights.
    ASSERT_NE(Get("/ADMIN/USERS",
                  "Action=Change&Account=otto&Web=1&SMPP=1&Administrator=1&FormSecret=" + token)
                  .body.find("Account otto changed."),
              std::string::npos);
    const std::string ottoToken = FormSecretOf(Get("/ADMIN/USERS", "", "otto:pw2").body);
    const Answer own =
        Get("/ADMIN/USERS", "Action=Delete&Account=otto&FormSecret=" + ottoToken, "otto:pw2");
    EXPECT_NE(own.body.find("You are logged in as otto: that account cannot be deleted here."),
              std::string::npos)
        << own.body;
    const Answer drop =
        Get("/ADMIN/USERS", "Action=Change&Account=otto&Web=1&FormSecret=" + ottoToken, "otto:pw2");
    EXPECT_NE(drop.body.find("its web login and administrator rights cannot be taken away here."),
              std::string::npos)
        << drop.body;
    EXPECT_NE(accountRow("otto").find("<td>yes</td><td>yes</td><td>no</td><td>yes</td>"),
              std::string::npos)
        << accountRow("otto");

    // Deleting: the GET asks and changes nothing; the POST with the token deletes.
    const Answer ask = Get("/ADMIN/USERS?Confirm=Delete&Account=nina.w");
    EXPECT_NE(ask.body.find("Delete account nina.w?"), std::string::npos) << ask.body;
    EXPECT_NE(accountRow("nina.w"), "");
    const Answer deleted = Get("/ADMIN/USERS", "Action=Delete&Account=nina.w&FormSecret=" + token);
    EXPECT_NE(deleted.body.find("Account nina.w deleted."), std::string::npos) << deleted.body;
    EXPECT_EQ(accountRow("nina.w"), "");
    // A second deletion finds nothing to delete and says so.
    const Answer again = Get("/ADMIN/USERS", "Action=Delete&Account=nina.w&FormSecret=" + token);
    EXPECT_EQ(again.body.find("Account nina.w deleted."), std::string::npos) << again.body;
    EXPECT_NE(again.body.find("Account nina.w: "), std::string::npos) << again.body;

    // The main page's option form leads to the users, log files and event log pages.
    for (const auto& [option, heading] :
         {std::pair{"Users", "<h1>Users</h1>"}, std::pair{"LogFiles", "<h1>Log files</h1>"},
          std::pair{"EventLog", "<h1>Event log</h1>"},
          std::pair{"Accounts", "<h1>Accounts</h1>"}}) {
        const Answer chosen =
            Get("/ADMIN", std::string("AdminSelectOption=Go&AdminOption=") + option);
        EXPECT_EQ(chosen.code, "200") << option;
        EXPECT_NE(chosen.body.find(heading), std::string::npos) << option << chosen.body;
    }
    EXPECT_EQ(CurlStatus({Url("/ADMIN/USERS")}), "401");
}

// The users, log files and event log pages as a person uses them in headless Chromium, without
// any script of the page's own: deleting an account goes through its question, and the event
// log's clear button posts its form, token and all.
TEST_F(AdminReadOnlyPagesTest, InHeadlessChromiumAnAccountIsDeletedAndTheEventLogCleared) {
    ASSERT_TRUE(WaitFor(
        [&] { return Get("/ADMIN/EVENTLOG").body.find("service started.") != std::string::npos; }));
    const std::string artefacts = MSGRELAY_BUILD_DIR "/test-artefacts/admin-pages/";
    std::filesystem::create_directories(artefacts);
    const std::string base = Url("");
    std::string out;
    const auto pages = Browse({"--user",     "admin",
                               "--password", "pw",
                               "--open",     base + "/ADMIN/USERS",
                               "--shot",     artefacts + "users.png",
                               "--click",    "a[href$=\"Account=nina.w\"]",
                               "--click",    "form[action=\"/ADMIN/USERS\"] button",
                               "--open",     base + "/ADMIN/LOGFILES",
                               "--shot",     artefacts + "logfiles.png",
                               "--open",     base + "/ADMIN/EVENTLOG",
                               "--shot",     artefacts + "eventlog.png",
                               "--click",    "form[action=\"/ADMIN/EVENTLOG\"] button"},
                              &out);
    ASSERT_EQ(pages.size(), 6u) << out;
    for (const auto& page : pages) {
        EXPECT_EQ(page.at("status"), "200") << page.at("url");
        EXPECT_EQ(page.at("styled"), "true") << page.at("url");
        EXPECT_EQ(page.at("html").find("<script"), std::string::npos) << page.at("url");
    }
    EXPECT_NE(pages[0].at("text").find("nina.w"), std::string::npos) << pages[0].at("text");
    EXPECT_NE(pages[1].at("text").find("Delete account nina.w?"), std::string::npos)
        << pages[1].at("text");
    EXPECT_NE(pages[2].at("text").find("Account nina.w deleted."), std::string::npos)
        << pages[2].at("text");
    EXPECT_EQ(Get("/ADMIN/ACCOUNTS").body.find("<td>nina.w</td>"), std::string::npos);
    EXPECT_NE(pages[3].at("text").find("SMSOUT-20261213.LOG"), std::string::npos);
    EXPECT_NE(pages[4].at("text").find("service started."), std::string::npos);
    EXPECT_NE(pages[5].at("text").find("The event log was cleared."), std::string::npos)
        << pages[5].at("text");
    EXPECT_EQ(Get("/ADMIN/EVENTLOG").body.find("service started."), std::string::npos);
    for (const char* shot : {"users.png", "logfiles.png", "eventlog.png"}) {
        EXPECT_GT(std::filesystem::file_size(artefacts + shot), 1000u) << shot;
    }
}

}  // namespace
}  // namespace msgrelay::testing
