// libtellink.so as the gateway uses it: loaded by the gateway's own loader (kTellinkEntryPoints,
// every name bound with dlsym) from the program directory, and driven only through the calls it
// bound, against the tiny CIMD SMSC on a loopback connection.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

#include "app/libraries.h"
#include "core/directories.h"
#include "tellink/tellink.h"
#include "tiny_cimd_smsc.h"

namespace msgrelay::tellink {
namespace {

using testing::SmscFrame;
using testing::TinySmsc;
using namespace std::chrono_literals;

// The debug-log directory is fixed at the library's first look-up, so it is set before any test.
const std::string kHome = [] {
    // mkdtemp rewrites XXXXXX in place, so the template must be a writable array; on failure /tmp/
    // is used. The trailing slash is needed because ReadDebugLog appends the file name directly.
    char path[] = "/tmp/tellink-test-XXXXXX";
    const char* made = mkdtemp(path);
    const std::string home = made != nullptr ? std::string(made) + "/" : "/tmp/";
    // This runs at static initialization, before any test calls Library(). An inherited
    // MSGRELAY_DEBUG_LOG_DIR is removed because the tests read the log under MSGRELAY_HOME.
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    unsetenv("MSGRELAY_DEBUG_LOG_DIR");
    return home;
}();

// The calls, bound by name the way the gateway binds them.
struct Api {
    decltype(&CIMDConnect) connect;
    decltype(&CIMDBind) bind;
    decltype(&CIMDSubmitMessage) submit;
    decltype(&CIMDEnquireLink) enquireLink;
    decltype(&CIMDYield) yield;
    decltype(&CIMDCheckLinkStatus) checkLinkStatus;
    decltype(&CIMDErrorText) errorText;
    decltype(&CIMDSetDebugMode) setDebugMode;
    decltype(&CIMDSetReceiveMessageCallback) setReceiveCallback;
    decltype(&CIMDSetReceiveMessageCallbackEx) setReceiveCallbackEx;
};

// Both statics are initialized on the first call only, and the library object lives until exit, so
// the bound pointers stay usable. If loading fails, the failure is recorded and every pointer
// stays null.
const Api& Library() {
    static app::RuntimeLibrary library;
    static Api api = [] {
        std::string error;
        const bool loaded = library.Load(RealProgramDirectory(), app::kTellinkEntryPoints, &error);
        EXPECT_TRUE(loaded) << error;
        Api bound{};
        if (loaded) {
            bound.connect = library.Get<decltype(bound.connect)>("CIMDConnect");
            bound.bind = library.Get<decltype(bound.bind)>("CIMDBind");
            bound.submit = library.Get<decltype(bound.submit)>("CIMDSubmitMessage");
            bound.enquireLink = library.Get<decltype(bound.enquireLink)>("CIMDEnquireLink");
            bound.yield = library.Get<decltype(bound.yield)>("CIMDYield");
            bound.checkLinkStatus =
                library.Get<decltype(bound.checkLinkStatus)>("CIMDCheckLinkStatus");
            bound.errorText = library.Get<decltype(bound.errorText)>("CIMDErrorText");
            bound.setDebugMode = library.Get<decltype(bound.setDebugMode)>("CIMDSetDebugMode");
            bound.setReceiveCallback =
                library.Get<decltype(bound.setReceiveCallback)>("CIMDSetReceiveMessageCallback");
            bound.setReceiveCallbackEx = library.Get<decltype(bound.setReceiveCallbackEx)>(
                "CIMDSetReceiveMessageCallbackEx");
        }
        return bound;
    }();
    return api;
}

// snprintf with %s cuts an overlong value to fit and always terminates it; all other fields start
// zeroed.
TellinkSettings Settings(const char* user, const char* password) {
    TellinkSettings settings{};
    std::snprintf(settings.userName, sizeof settings.userName, "%s", user);
    std::snprintf(settings.password, sizeof settings.password, "%s", password);
    settings.senderAddressOverride = 1;
    settings.commandTimeoutSeconds = 10;
    return settings;
}

std::string ReadDebugLog() {
    std::ifstream file(kHome + "CIMDDEBUG.LOG");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The three texts cover a library code, an SMSC code and a code with no text of its own.
TEST(CimdLibrary, TheGatewaysLoaderBindsEveryEntryPointTheOptionalOneIncluded) {
    const Api& api = Library();
    ASSERT_NE(api.connect, nullptr);
    EXPECT_NE(api.setReceiveCallbackEx, nullptr);
    EXPECT_STREQ(api.errorText(TELLINK_LINK_LOST), "Link to the SMSC lost");
    EXPECT_STREQ(api.errorText(300), "Incorrect destination address");
    EXPECT_STREQ(api.errorText(4242), "Unknown error");
}

TEST(CimdLibrary, LoginIsAcceptedOrRefusedWithTheSmscsCodeAndText) {
    const Api& api = Library();
    struct Case {
        const char* name;
        testing::Params response;
        int expected;
        const char* text;
    };
    const Case cases[] = {
        {"accepted", {}, 0, "OK"},
        {"refused with the SMSC's own text",
         {{900, "100"}, {901, "Wrong password for GATEWAY1"}},
         100,
         "Wrong password for GATEWAY1"},
        {"refused without a text", {{900, "103"}}, 103, "Login refused by SMS Center"},
    };
    // Logging covers all three logins and is turned off before the log is read.
    api.setDebugMode(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinySmsc smsc;
        ASSERT_EQ(api.connect("CIMD - test", smsc.gatewayFd(), "127.0.0.1", 9971), 0);
        const TellinkSettings settings = Settings("GATEWAY1", "pa55:w0rd");
        // bind blocks until the login response arrives, and only this thread sends it, so bind
        // runs on its own thread and get() joins it.
        auto bound = std::async(std::launch::async, [&] {
            return api.bind("CIMD - test", smsc.gatewayFd(), &settings);
        });
        const std::optional<SmscFrame> login = smsc.Read();
        ASSERT_TRUE(login);
        // The login is operation 01 with packet 001, the user in parameter 010 and the password in
        // 011.
        EXPECT_EQ(login->op, 1);
        EXPECT_EQ(login->packet, 1);
        EXPECT_EQ(login->Param(10), "GATEWAY1");
        EXPECT_EQ(login->Param(11), "pa55:w0rd");
        // Respond sends operation 51 with the same packet number. No parameters means accepted;
        // 900 is the error code and 901 its text.
        smsc.Respond(*login, c.response);
        const int result = bound.get();
        EXPECT_EQ(result, c.expected);
        // For 100, errorText returns the SMSC's own 901 text; for 103, which has none, it returns
        // the library's fallback.
        EXPECT_STREQ(api.errorText(result), c.text);
    }
    api.setDebugMode(0);
    // The login went to the debug log with its password masked.
    const std::string log = ReadDebugLog();
    // Parameter 011 is logged as **** and the password occurs nowhere in the file.
    EXPECT_NE(log.find("01:001\t010:GATEWAY1\t011:****\t"), std::string::npos) << log;
    EXPECT_EQ(log.find("pa55"), std::string::npos) << log;
}

TEST(CimdLibrary, SubmitReturnsTheSmscsIdOrItsErrorCode) {
    const Api& api = Library();
    struct Case {
        const char* name;
        testing::Params response;
        int expected;
        const char* id;
    };
    const Case cases[] = {
        {"accepted with destination and time stamp",
         {{21, "+44612345678"}, {60, "141214031500"}},
         0,
         "44612345678:141214031500"},
        {"accepted with the time stamp only",
         {{60, "141214031501"}},
         0,
         "44612345678:141214031501"},
        {"accepted without a time stamp", {}, 0, ""},
        {"refused", {{900, "302"}}, 302, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinySmsc smsc;
        ASSERT_EQ(api.connect("CIMD - test", smsc.gatewayFd(), "127.0.0.1", 9971), 0);
        // With an empty user and password, bind sends no login, so the first frame read is the
        // submit.
        TellinkSettings settings = Settings("", "");
        settings.senderAddressOverride = 0;
        ASSERT_EQ(api.bind("CIMD - test", smsc.gatewayFd(), &settings), 0);  // no login sent
        // The buffer is pre-filled to show that it is rewritten. When accepted it holds the
        // destination without + and the time stamp, e.g. 44612345678:141214031500, taking the
        // request's destination when the response has none. It is emptied when there is no time
        // stamp or the submit is refused.
        char idBuffer[TELLINK_MESSAGE_ID_SIZE] = "OurMsgId=1";
        auto submitted = std::async(std::launch::async, [&] {
            return api.submit("CIMD - test", smsc.gatewayFd(), "Shop", idBuffer, "+44612345678", 0,
                              0, "", "Hello_", TELLINK_FLAG_RECEIPT, 0);
        });
        const std::optional<SmscFrame> submit = smsc.Read();
        ASSERT_TRUE(submit);
        EXPECT_EQ(submit->op, 3);
        EXPECT_EQ(submit->Param(21), "+44612345678");
        EXPECT_EQ(submit->Param(27), "Shop");
        // Parameter 023 is not sent, the underscore goes out as _--, and TELLINK_FLAG_RECEIPT
        // appears as parameter 056 with value 62.
        EXPECT_EQ(submit->Param(23), "<absent>");
        EXPECT_EQ(submit->Param(33), "Hello_--");
        EXPECT_EQ(submit->Param(56), "62");
        smsc.Respond(*submit, c.response);
        EXPECT_EQ(submitted.get(), c.expected);
        EXPECT_STREQ(idBuffer, c.id);
    }
}

// The receive callback of the next test: it records its call and returns only when released.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    int result = 1;
    std::string route, sender, recipient, message, messageId;
    unsigned flags = 0;
};
// HeldCallback gets no pointer to its Gate, so each case points this global at its own.
Gate* gate = nullptr;

int HeldCallback(const char* route, const char* sender, const char* recipient, int, int,
                 const char*, const char* message, unsigned flags, int, const char* messageId,
                 char*) {
    // The strings are copied because the test reads them after yield returns. The wait releases
    // the mutex so the test can set released.
    std::unique_lock lock(gate->mutex);
    gate->entered = true;
    gate->route = route;
    gate->sender = sender;
    gate->recipient = recipient;
    gate->message = message;
    gate->messageId = messageId;
    gate->flags = flags;
    gate->changed.notify_all();
    gate->changed.wait(lock, [] { return gate->released; });
    return gate->result;
}

TEST(CimdLibrary, AStatusReportIsAnsweredOnlyAfterTheCallbackReturned) {
    const Api& api = Library();
    struct Case {
        const char* name;
        int callbackResult;
        const char* errorCode;  // of the response; "<absent>" when accepted
    };
    const Case cases[] = {
        {"stored", 1, "<absent>"},
        {"not stored", -1, "009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate held;
        held.result = c.callbackResult;
        gate = &held;
        api.setReceiveCallbackEx(HeldCallback);
        TinySmsc smsc;  // an SMSC that connected to the gateway's receive port: no CIMDConnect
        // A status report, operation 23 with packet 42. Parameter 021 arrives as the sender and
        // 023 as the recipient, 021 and 060 form the message id, and with status 4 in 061 the
        // flags read as a delivered receipt.
        smsc.Send(23, 42,
                  {{21, "44612345678"},
                   {23, "1234"},
                   {60, "141214031500"},
                   {61, "4"},
                   {63, "141214031612"}});
        // yield runs on its own thread because the callback holds it until the gate is released.
        auto yielded =
            std::async(std::launch::async, [&] { return api.yield("", smsc.gatewayFd(), 5); });
        {
            std::unique_lock lock(held.mutex);
            // The 10 s limit keeps a library that never calls back from hanging the test.
            ASSERT_TRUE(held.changed.wait_for(lock, 10s, [&] { return held.entered; }));
        }
        // Nothing may reach the SMSC while the callback is held: the response waits for its
        // result.
        EXPECT_FALSE(smsc.Read(300ms).has_value()) << "answered before the gateway stored it";
        {
            std::lock_guard lock(held.mutex);
            held.released = true;
        }
        held.changed.notify_all();
        const std::optional<SmscFrame> answer = smsc.Read();
        ASSERT_TRUE(answer);
        // The response is operation 73 with the same packet. A callback result of 1 gives no error
        // code; -1 gives 009.
        EXPECT_EQ(answer->op, 73);
        EXPECT_EQ(answer->packet, 42);
        EXPECT_EQ(answer->Param(900), c.errorCode);
        EXPECT_EQ(yielded.get(), 0);
        EXPECT_EQ(held.sender, "44612345678");
        EXPECT_EQ(held.recipient, "1234");
        EXPECT_EQ(held.messageId, "44612345678:141214031500");
        EXPECT_EQ(held.flags, TELLINK_FLAG_IS_RECEIPT | TELLINK_FLAG_DELIVERED);
        // Both are cleared before held goes out of scope, so nothing later reaches a destroyed
        // Gate.
        api.setReceiveCallbackEx(nullptr);
        gate = nullptr;
    }
}

std::string olderFormMessage;

int OlderCallback(const char*, const char* sender, const char*, int, int, const char*,
                  const char* message, int) {
    olderFormMessage = std::string(sender) + ":" + message;
    return 1;
}

TEST(CimdLibrary, TheOlderCallbackGetsMessagesWhenNoExtendedOneIsSet) {
    const Api& api = Library();
    // The previous test resets the extended callback to nullptr; only with none set is this older
    // form used.
    api.setReceiveCallback(OlderCallback);
    TinySmsc smsc;
    // In a deliver, parameter 023 is passed as the sender, and the text _a\"h is expected to
    // arrive as äh.
    smsc.Send(20, 2, {{21, "4412"}, {23, "0612345678"}, {33, "_a\"h"}});
    // yield is called on this thread because the callback returns at once. The response is written
    // before yield returns, so Read finds it.
    EXPECT_EQ(api.yield("", smsc.gatewayFd(), 5), 0);
    const std::optional<SmscFrame> answer = smsc.Read();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->op, 70);
    EXPECT_EQ(answer->Param(900), "<absent>");
    EXPECT_EQ(olderFormMessage, "0612345678:äh");
    api.setReceiveCallback(nullptr);
}

TEST(CimdLibrary, TheLinkReadsLostOnceTheSmscCloses) {
    const Api& api = Library();
    TinySmsc smsc;
    ASSERT_EQ(api.connect("CIMD - test", smsc.gatewayFd(), "127.0.0.1", 9971), 0);
    EXPECT_EQ(api.checkLinkStatus("", smsc.gatewayFd()), 1);
    // enquireLink waits for the response to the alive (40), so it runs on its own thread while
    // this thread answers.
    auto alive = std::async(std::launch::async,
                            [&] { return api.enquireLink("CIMD - test", smsc.gatewayFd()); });
    const std::optional<SmscFrame> keepAlive = smsc.Read();
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->op, 40);
    smsc.Respond(*keepAlive);
    EXPECT_EQ(alive.get(), 0);

    // Only the SMSC end closes and gatewayFd stays open, so the closed peer shows as
    // TELLINK_LINK_LOST. Later status and enquiry calls report the loss as well.
    smsc.CloseSmscSide();
    EXPECT_EQ(api.yield("", smsc.gatewayFd(), 5), TELLINK_LINK_LOST);
    EXPECT_EQ(api.checkLinkStatus("", smsc.gatewayFd()), 0);
    EXPECT_EQ(api.enquireLink("CIMD - test", smsc.gatewayFd()), TELLINK_LINK_LOST);
    // A descriptor of -1 gives TELLINK_NO_CONNECTION.
    EXPECT_EQ(api.connect("CIMD - test", -1, "", 0), TELLINK_NO_CONNECTION);
}

}  // namespace
}  // namespace msgrelay::tellink
