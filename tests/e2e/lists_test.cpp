// Distribution lists and the address book with the real msgrelay and curl: import, member add
// and delete, concurrent adds, per-account directories, names that could leave the list
// directory, the pages with every value escaped, and a list named as a recipient reaching each
// member once at node-smpp (tests/peers/smsc.mjs), through the bulk queue when it is long.
#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/submit_fixture.h"

namespace msgrelay::testing {
namespace {

constexpr char kTextHead[] =
    "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/plain\r\n"
    "Expires: Tue, 01 Jan 1980 1:00:00 GMT\r\nCache-Control: no-cache\r\n\r\n";

class ListsTest : public SubmitHttpTest {
protected:
    // The gateway with the web menu (and the list templates) in `menuDirectory`.
    void StartLists(const std::string& keys = "", const std::string& menuDirectory = "html") {
        Start({}, "WebMenuDir=" + menuDirectory + "\r\n" + keys);
        ASSERT_EQ(
            RunMsgrelay(home_.Path(), {"user", "add", "v", "--password", "q", "--web"}).exitStatus,
            0);
    }
    // A form POST of `form` (URL-encoded) to `path` as `user`: the whole answer.
    std::string Post(const std::string& path, const std::string& form,
                     const std::string& user = "u:p") const {
        CliRun run;
        run.binary = "/usr/bin/curl";
        run.args = {"-s",
                    "-i",
                    "--max-time",
                    "60",
                    "-u",
                    user,
                    "--data-binary",
                    "@-",
                    "http://127.0.0.1:" + std::to_string(port_) + path};
        run.input = form;
        run.timeout = std::chrono::seconds(70);
        return RunCli(run).out;
    }
    std::string ListAnswer(const std::string& list, const std::string& user = "u:p") const {
        return Post("/DLists", "DListName=" + list + "&DListAction=List", user);
    }
    std::string AccountLists(const std::string& account = "u") const {
        return home_ / ("DLists/" + account + "/");
    }
    static std::string Encode(const std::string& text) {
        std::string out;
        for (const unsigned char c : text) {
            if (std::isalnum(c)) {
                out += static_cast<char>(c);
            } else {
                char hex[4];
                snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        return out;
    }
    // Numbers of the submit_sm PDUs the SMSC saw, and how often each.
    std::map<std::string, int> Destinations() const {
        std::map<std::string, int> seen;
        for (const PduFields& submit : Submits()) {
            ++seen[submit.at("destination_addr")];
        }
        return seen;
    }
    uint32_t QuotaToday(const std::string& account) const {
        return msgrelay::testing::QuotaToday(home_.Path(), account);
    }
};

TEST_F(ListsTest, ImportAddDeleteAndTheAnswersOfListRequests) {
    StartLists();
    const std::string import = Encode(
        "+447700900123 - Ann\r\n447700900124, Bob\r\n447 700 900125\r\n\xEF\xBB\xBFjunk\r\n");
    Post("/DLists", "DListName=Staff&DListAction=Import&DListImportData=" + import);
    const std::string listed = std::string(kTextHead) +
                               "OK : Staff\r\n+447700900123 - Ann\r\n447700900124 - Bob\r\n"
                               "447 - 700 900125\r\n";
    EXPECT_EQ(ListAnswer("Staff"), listed);
    // (A number written with spaces ends at its first space; the rest is the name.) Importing
    // the same again adds nothing.
    Post("/DLists", "DListName=Staff&DListAction=Import&DListImportData=" + import);
    EXPECT_EQ(ListAnswer("Staff"), listed);
    EXPECT_EQ(ReadFile(AccountLists() + "Staff.TXT"),
              "+447700900123 - Ann\r\n447700900124 - Bob\r\n447 - 700 900125\r\n");

    // A member added with a name goes into the address book too; a second add of its number,
    // however written, is ignored.
    Post("/DLists",
         "DListName=Staff&DListMemberAction=Add&DListMember=447700900126"
         "&DListMemberName=Cy");
    Post("/DLists", "DListName=Staff&DListMemberAction=Add&DListMember=4477-0090-0126");
    EXPECT_EQ(ReadFile(AccountLists() + "Staff.TXT"),
              "+447700900123 - Ann\r\n447700900124 - Bob\r\n447 - 700 900125\r\n"
              "447700900126 - Cy\r\n");
    EXPECT_EQ(ReadFile(AccountLists() + "ADDRESS.LST"), "447700900126 - Cy\r\n");

    // Replacing the list truncates it to what was imported.
    Post("/DLists", "DListName=Staff&DListAction=Import&DListImportReplace=Yes&DListImportData=" +
                        Encode("447700900200\r\n"));
    EXPECT_EQ(ReadFile(AccountLists() + "Staff.TXT"), "447700900200\r\n");

    // Deleting the only member deletes the list.
    Post("/DLists", "DListName=Staff&DListMemberAction=Delete&DListMember=447700900200");
    EXPECT_FALSE(std::filesystem::exists(AccountLists() + "Staff.TXT"));
    EXPECT_EQ(ListAnswer("Staff"), std::string(kTextHead) + "ERROR : Staff not found\r\n");

    // Each account sees its own lists only.
    Post("/DLists", "DListName=Mine&DListMemberAction=Add&DListMember=447700900300", "v:q");
    EXPECT_EQ(ListAnswer("Mine", "v:q"), std::string(kTextHead) + "OK : Mine\r\n447700900300\r\n");
    EXPECT_EQ(ListAnswer("Mine"), std::string(kTextHead) + "ERROR : Mine not found\r\n");

    // With WebAuth on, a request without a login changes no list at all.
    CliRun anonymous;
    anonymous.binary = "/usr/bin/curl";
    anonymous.args = {"-s",
                      "-o",
                      "/dev/null",
                      "-w",
                      "%{http_code}",
                      "--max-time",
                      "30",
                      "http://127.0.0.1:" + std::to_string(port_) +
                          "/DLists?DListName=Anon&DListMemberAction=Add&DListMember=4477009"};
    EXPECT_EQ(RunCli(anonymous).out, "401");
    EXPECT_FALSE(std::filesystem::exists(home_ / "DLists/Anon.TXT"));

    // The address book: an entry that stands for a list deletes that list.
    Post("/DLists", "DListName=Team&DListMemberAction=Add&DListMember=447700900400");
    Post("/AddrBook", "AddrBookMemberAction=Add&AddrBookMember=%23Team+%5BDList%5D");
    Post("/AddrBook", "AddrBookMemberAction=Add&AddrBookMember=447700900401&AddrBookMemberName=Di");
    EXPECT_EQ(Post("/AddrBook", "AddrBookMemberAction=List"),
              std::string(kTextHead) +
                  "OK : ADDRESS.LST\r\n447700900126 - Cy\r\n#Team [DList]\r\n"
                  "447700900401 - Di\r\n");
    Post("/AddrBook",
         "AddrBookMemberAction=Delete&AddrBookMember=%23Team+%5BDList%5D,447700900126");
    EXPECT_FALSE(std::filesystem::exists(AccountLists() + "Team.TXT"));
    EXPECT_EQ(ReadFile(AccountLists() + "ADDRESS.LST"), "447700900401 - Di\r\n");
}

TEST_F(ListsTest, NamesThatCouldLeaveTheListDirectoryTouchNothing) {
    StartLists();
    WriteFile(home_ / "outside/Secret.TXT", "447700900999\r\n");
    std::filesystem::create_directories(AccountLists());
    std::filesystem::create_symlink(home_ / "outside/Secret.TXT", AccountLists() + "Link.TXT");
    for (const char* name : {"..%2F..%2Foutside%2FSecret", "..", "a%2Fb", "%2Etmp", "x%00y"}) {
        EXPECT_EQ(Post("/DLists", std::string("DListName=") + name +
                                      "&DListMemberAction=Add&DListMember=447700900001"),
                  std::string(kTextHead) + "ERROR : invalid list name\r\n")
            << name;
    }
    // A list file that is a symbolic link is neither read nor written through.
    EXPECT_EQ(ListAnswer("Link"), std::string(kTextHead) + "ERROR : Link not found\r\n");
    Post("/DLists", "DListName=Link&DListMemberAction=Add&DListMember=447700900001");
    EXPECT_EQ(ReadFile(home_ / "outside/Secret.TXT"), "447700900999\r\n");
    EXPECT_EQ(Submits().size(), 0u);
    EXPECT_FALSE(
        Curl({"-u", "u:p", Url("PhoneNumber=Link&Text=hi")}).out.starts_with("HTTP/1.1 200"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home_ / "outside"),
                            std::filesystem::directory_iterator()),
              1);
}

// Two clients adding to one list at once: every member of both is kept.
TEST_F(ListsTest, ConcurrentAddsLoseNoMember) {
    StartLists();
    constexpr int kEach = 15;
    const auto adder = [this](int first) {
        for (int i = 0; i < kEach; ++i) {
            Post("/DLists", "DListName=Busy&DListMemberAction=Add&DListMember=4477009" +
                                std::to_string(10000 + first + i));
        }
    };
    std::thread one(adder, 0);
    std::thread two(adder, 100);
    one.join();
    two.join();
    const auto lines = ReadFile(AccountLists() + "Busy.TXT").value_or("");
    std::set<std::string> members;
    for (size_t at = 0; at < lines.size();) {
        const size_t end = lines.find("\r\n", at);
        members.insert(lines.substr(at, end - at));
        at = end + 2;
    }
    EXPECT_EQ(members.size(), 2u * kEach) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2 * kEach);
}

// The pages: a member holding markup shows as text.
TEST_F(ListsTest, PagesEscapeEveryValue) {
    StartLists();
    WriteFile(home_ / "html/DList Members.htm",
              "<h1>@@DListName@@</h1>\r\n<ul>\r\n<li>@@dlistmembers@@</li>\r\n</ul>\r\n"
              "<p>@@AddrBookMembers@@</p>\r\n");
    WriteFile(home_ / "html/DList Index.htm", "<a>@@DListIndex@@</a>\r\n");
    Post("/DLists",
         "DListName=Club&DListMemberAction=Add&DListMember=447700900001"
         "&DListMemberName=%3Cscript%3Ealert(1)%3C%2Fscript%3E");
    const std::string page = Post("/DLists", "DListName=Club");
    EXPECT_NE(page.find("<h1>Club</h1>\r\n<ul>\r\n<li>447700900001 - "
                        "&lt;script&gt;alert(1)&lt;/script&gt;</li>\r\n</ul>\r\n<p>447700900001 - "
                        "&lt;script&gt;alert(1)&lt;/script&gt;</p>\r\n"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html"))
        << page;
    // Opening a list's page makes it; the index lists it.
    Post("/DLists", "DListName=Empty");
    EXPECT_EQ(ReadFile(AccountLists() + "Empty.TXT"), "");
    const std::string index = Post("/DLists", "");
    EXPECT_NE(index.find("<a>Club</a>\r\n<a>Empty</a>\r\n"), std::string::npos) << index;
    // A missing template answers 404 with no body.
    EXPECT_NE(Post("/AddrBook", "")
                  .find("HTTP/1.1 404 Not Found\r\nConnection: close\r\n"
                        "Content-Length: 0\r\n\r\n"),
              std::string::npos);
}

// The shipped pages in headless Chromium, as a person reads them: a member whose name holds
// markup shows as text, and its Delete button removes it.
TEST_F(ListsTest, TheShippedPagesShowMarkupAsTextInABrowser) {
    StartLists("", MSGRELAY_LIST_TEMPLATES);
    const std::string script = "<script>alert(1)</script>";
    Post("/DLists",
         "DListName=Club&DListMemberAction=Add&DListMember=447700900001"
         "&DListMemberName=" +
             Encode(script));
    const std::string base = "http://127.0.0.1:" + std::to_string(port_);
    const std::string artefacts = MSGRELAY_BUILD_DIR "/test-artefacts/list-pages/";
    std::filesystem::create_directories(artefacts);
    CliRun run;
    run.binary = "/usr/bin/node";
    run.args = {MSGRELAY_BROWSER_PEER,
                "--user",
                "u",
                "--password",
                "p",
                "--open",
                base + "/DLists?DListName=Club",
                "--shot",
                artefacts + "members.png",
                "--open",
                base + "/AddrBook",
                "--shot",
                artefacts + "addressbook.png",
                "--open",
                base + "/DLists?DListName=Club",
                "--click",
                "#members button"};
    run.timeout = 120s;
    const CliResult browsed = RunCli(run);
    ASSERT_EQ(browsed.exitStatus, 0) << browsed.out << browsed.err;
    std::vector<PduFields> pages;
    std::istringstream lines(browsed.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (const auto page = ParseFlatJson(line);
            page && page->count("event") && page->at("event") == "page") {
            pages.push_back(*page);
        }
    }
    ASSERT_EQ(pages.size(), 4u) << browsed.out;
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pages[i].at("status"), "200") << pages[i].at("url");
        EXPECT_NE(pages[i].at("text").find("447700900001 - " + script), std::string::npos)
            << pages[i].at("text");
        EXPECT_EQ(pages[i].at("html").find("<script"), std::string::npos) << pages[i].at("url");
    }
    // Its only member deleted, the list is gone and the index shows no list.
    EXPECT_EQ(pages[3].at("status"), "200");
    EXPECT_NE(pages[3].at("text").find("Distribution lists"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(AccountLists() + "Club.TXT"));
}

// A list of 10,000 imported numbers named as a recipient (beside one of its members given
// again): the bulk queue takes it, each member gets the message once and the account is charged
// once per member.
TEST_F(ListsTest, ASubmissionToAListReachesEachMemberOnce) {
    StartLists("MaxQDirEntries=400\r\n");
    constexpr unsigned kMembers = 10000;
    std::string import;
    for (unsigned i = 0; i < kMembers; ++i) {
        import += std::to_string(447700100000ull + i) + " - M" + std::to_string(i) + "\r\n";
    }
    import += "447700100005\r\n";  // once more: still one member
    Post("/DLists", "DListName=Big&DListAction=Import&DListImportData=" + Encode(import));
    const std::string listed = ListAnswer("Big");
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 7 + kMembers);

    const CliResult answer =
        Curl({"-u", "u:p", Url("PhoneNumber=Big,447700100005&Text=to+everyone")});
    ASSERT_TRUE(answer.out.starts_with("HTTP/1.1 200 OK\r\n")) << answer.out;
    // The bulk queue's answer: one job for every member.
    EXPECT_NE(answer.out.find(std::to_string(kMembers) + " recipients"), std::string::npos)
        << answer.out;
    ASSERT_TRUE(WaitFor([&] { return Submits().size() >= kMembers; }, 300s))
        << Submits().size() << "\n"
        << Diagnostics();
    const auto seen = Destinations();
    EXPECT_EQ(seen.size(), kMembers);
    for (const auto& [number, times] : seen) {
        EXPECT_EQ(times, 1) << number;
    }
    EXPECT_EQ(seen.count("447700100000") + seen.count("447700109999"), 2u);
    EXPECT_TRUE(WaitFor([&] { return QuotaToday("u") == kMembers; })) << QuotaToday("u");
}

}  // namespace
}  // namespace msgrelay::testing
