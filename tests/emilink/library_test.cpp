// libemilink.so as the gateway uses it: loaded by the gateway's own loader (kEmilinkEntryPoints,
// every name bound with dlsym) from the program directory, and driven only through the calls it
// bound, against the tiny SMSC on a loopback connection.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>

#include "app/libraries.h"
#include "core/directories.h"
#include "emilink/emilink.h"
#include "tiny_smsc.h"

namespace msgrelay::emilink {
namespace {

using testing::FiveFields;
using testing::FiveIndex;
using testing::SmscFrame;
using testing::TinySmsc;
using namespace std::chrono_literals;

// The debug-log directory is fixed at the library's first look-up, so it is set before any test.
const std::string kHome = [] {
    // mkdtemp rewrites the six X's in place, so the buffer must be writable. If it fails, "/tmp/"
    // is used instead, and the trailing slash still lets ReadDebugLog append the file name
    // directly.
    char path[] = "/tmp/emilink-test-XXXXXX";
    const char* made = mkdtemp(path);
    const std::string home = made != nullptr ? std::string(made) + "/" : "/tmp/";
    // ReadDebugLog looks for UCPDEBUG.LOG directly under this home, so any directory override left
    // in the environment is removed before the library is first loaded.
    setenv("MSGRELAY_HOME", home.c_str(), 1);
    unsetenv("MSGRELAY_DEBUG_LOG_DIR");
    return home;
}();

// The calls, bound by name the way the gateway binds them.
struct Api {
    // Each member takes the exact type of the header's declaration, so the Get<> casts below
    // follow any signature change in emilink.h.
    decltype(&UCPConnect) connect;
    decltype(&UCPBind) bind;
    decltype(&UCPSubmitMessage) submit;
    decltype(&UCPEnquireLink) enquireLink;
    decltype(&UCPYield) yield;
    decltype(&UCPCheckLinkStatus) checkLinkStatus;
    decltype(&UCPErrorText) errorText;
    decltype(&UCPSetDebugMode) setDebugMode;
    decltype(&UCPSetReceiveMessageCallback) setReceiveCallback;
};

// Both statics are set up once, on the first call. The RuntimeLibrary stays alive for the whole
// run, so the bound pointers stay usable. When Load fails, the test is marked failed and a zeroed
// Api is returned, which is why the first test asserts that connect is non-null before calling
// through it.
const Api& Library() {
    static app::RuntimeLibrary library;
    static Api api = [] {
        std::string error;
        const bool loaded = library.Load(RealProgramDirectory(), app::kEmilinkEntryPoints, &error);
        EXPECT_TRUE(loaded) << error;
        Api bound{};
        if (loaded) {
            bound.connect = library.Get<decltype(bound.connect)>("UCPConnect");
            bound.bind = library.Get<decltype(bound.bind)>("UCPBind");
            bound.submit = library.Get<decltype(bound.submit)>("UCPSubmitMessage");
            bound.enquireLink = library.Get<decltype(bound.enquireLink)>("UCPEnquireLink");
            bound.yield = library.Get<decltype(bound.yield)>("UCPYield");
            bound.checkLinkStatus =
                library.Get<decltype(bound.checkLinkStatus)>("UCPCheckLinkStatus");
            bound.errorText = library.Get<decltype(bound.errorText)>("UCPErrorText");
            bound.setDebugMode = library.Get<decltype(bound.setDebugMode)>("UCPSetDebugMode");
            bound.setReceiveCallback =
                library.Get<decltype(bound.setReceiveCallback)>("UCPSetReceiveMessageCallback");
        }
        return bound;
    }();
    return api;
}

// snprintf truncates to the fixed array size and always NUL-terminates, so an over-long user name
// or password is cut rather than overrunning the settings struct.
EmilinkSettings Settings(const char* user, const char* password) {
    EmilinkSettings settings{};
    std::snprintf(settings.userName, sizeof settings.userName, "%s", user);
    std::snprintf(settings.password, sizeof settings.password, "%s", password);
    settings.senderAddressOverride = 1;
    settings.commandTimeoutSeconds = 10;
    return settings;
}

// If the log file was never written, the stream fails and the result is an empty string, so the
// find checks below simply miss.
std::string ReadDebugLog() {
    std::ifstream file(kHome + "UCPDEBUG.LOG");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Library, TheGatewaysLoaderBindsEveryEntryPoint) {
    const Api& api = Library();
    ASSERT_NE(api.connect, nullptr);
    // Code 24 is the same code the refused submission returns in the submit test.
    EXPECT_STREQ(api.errorText(EMILINK_LINK_LOST), "Link to the SMSC lost");
    EXPECT_STREQ(api.errorText(24), "Message too long");
}

TEST(Library, LoginIsAcceptedOrRefusedWithTheSmscsErrorCode) {
    const Api& api = Library();
    struct Case {
        const char* name;
        bool accept;
        int expected;
        const char* text;
    };
    const Case cases[] = {
        {"accepted", true, 0, "OK"},
        {"refused", false, 7, "Authentication failure"},
    };
    // Debug mode is on only for these logins, so the log read at the end holds exactly these two
    // frames' traffic.
    api.setDebugMode(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinySmsc smsc;
        ASSERT_EQ(api.connect(smsc.gatewayFd(), "UCP - test", "127.0.0.1", 5000), 0);
        const EmilinkSettings settings = Settings("GATEWAY1", "pa55/w0rd");
        // bind blocks until the SMSC answers. It therefore runs on another thread while this
        // thread plays the SMSC: read the OT 60 login, then ACK or NACK it.
        auto bound = std::async(std::launch::async, [&] {
            return api.bind(smsc.gatewayFd(), "UCP - test", &settings);
        });
        const std::optional<SmscFrame> login = smsc.Read();
        ASSERT_TRUE(login);
        EXPECT_EQ(login->Kind(), 'O');
        EXPECT_EQ(login->Ot(), 60);
        ASSERT_EQ(login->FieldCount(), 12u);
        EXPECT_EQ(login->Field(0), "GATEWAY1");
        EXPECT_EQ(login->Field(1), "6");                   // OTON
        EXPECT_EQ(login->Field(2), "5");                   // ONPI
        EXPECT_EQ(login->Field(3), "1");                   // STYP: open session
        EXPECT_EQ(login->Field(4), "706135352F77307264");  // PWD, IRA-encoded
        EXPECT_EQ(login->Field(6), "0100");                // VERS
        if (c.accept) {
            smsc.Ack(*login, "");
        } else {
            // The NACK's error code "07" is what bind returns, as the integer 7.
            smsc.Nack(*login, "07", "bad password");
        }
        // get() joins the bind thread before the next case tears down this TinySmsc, so no call
        // outlives its socket.
        const int result = bound.get();
        EXPECT_EQ(result, c.expected);
        EXPECT_STREQ(api.errorText(result), c.text);
    }
    api.setDebugMode(0);
    // The login went to the debug log with its password masked, in either encoding.
    const std::string log = ReadDebugLog();
    // The PWD field appears as "****". Neither the plain password nor the start of its IRA hex
    // form may appear anywhere in the log.
    EXPECT_NE(log.find("/O/60/GATEWAY1/6/5/1/****//0100/"), std::string::npos) << log;
    EXPECT_EQ(log.find("pa55"), std::string::npos);
    EXPECT_EQ(log.find("70613535"), std::string::npos);
}

TEST(Library, SubmitReturnsTheSmscsIdOrItsErrorCode) {
    const Api& api = Library();
    struct Case {
        const char* name;
        bool accept;
        int expected;
        const char* id;
    };
    const Case cases[] = {
        {"accepted with AdC:SCTS", true, 0, "0612345678:141214031500"},
        {"refused", false, 24, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TinySmsc smsc;
        ASSERT_EQ(api.connect(smsc.gatewayFd(), "UCP - test", "127.0.0.1", 5000), 0);
        EmilinkSettings settings = Settings("", "");
        settings.senderAddressOverride = 0;
        // A submission on the unbound link still goes out, as the frame checks below show.
        ASSERT_EQ(api.bind(smsc.gatewayFd(), "UCP - test", &settings), 0);  // no login sent
        char messageId[EMILINK_MESSAGE_ID_SIZE] = "";
        // messageId is written by submit on the other thread. It is only read after get() has
        // joined that thread, so the check below sees the final value.
        auto submitted = std::async(std::launch::async, [&] {
            return api.submit(smsc.gatewayFd(), "UCP - test", "Shop", messageId, "+0612345678", 0,
                              0, "", "Hello", EMILINK_FLAG_RECEIPT, 0, "OurMsgId=1");
        });
        const std::optional<SmscFrame> submit = smsc.Read();
        ASSERT_TRUE(submit);
        EXPECT_EQ(submit->Ot(), 51);
        ASSERT_EQ(submit->FieldCount(), 33u);
        EXPECT_EQ(submit->Field(FiveIndex("AdC")), "0612345678");
        // "Shop" is sent in the packed alphanumeric form that fields_test expects, and OTOA 5039
        // tells the SMSC the originator is alphanumeric.
        EXPECT_EQ(submit->Field(FiveIndex("OAdC")), "0753F41B0E");
        EXPECT_EQ(submit->Field(FiveIndex("OTOA")), "5039");
        // EMILINK_FLAG_RECEIPT shows up as NRq 1 with NT 3. The body is the IRA hex of "Hello".
        EXPECT_EQ(submit->Field(FiveIndex("NRq")), "1");
        EXPECT_EQ(submit->Field(FiveIndex("NT")), "3");
        EXPECT_EQ(submit->Field(FiveIndex("MT")), "3");
        EXPECT_EQ(submit->Field(FiveIndex("Msg")), "48656C6C6F");
        if (c.accept) {
            smsc.Ack(*submit, c.id);
        } else {
            // On a NACK, submit returns the SMSC's code as an integer and leaves messageId empty.
            smsc.Nack(*submit, "24", "too long");
        }
        EXPECT_EQ(submitted.get(), c.expected);
        EXPECT_STREQ(messageId, c.id);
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
// Global because the callback is a plain function pointer with no context argument. Each case
// points it at a local Gate and clears it afterwards.
Gate* gate = nullptr;

// The arguments are copied into the Gate while the lock is held. The wait then releases the lock
// until the test sets released, and only then is the result handed back to the library.
int HeldCallback(const char* route, const char* sender, const char* recipient, int, int,
                 const char*, const char* message, unsigned flags, int, const char* messageId,
                 char*) {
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

TEST(Library, ANotificationIsAcknowledgedOnlyAfterTheCallbackReturned) {
    const Api& api = Library();
    struct Case {
        const char* name;
        int callbackResult;
        const char* answer;  // ACK "A" or NACK "N"
    };
    const Case cases[] = {
        {"stored", 1, "A"},
        {"not stored", -1, "N"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate held;
        held.result = c.callbackResult;
        gate = &held;
        api.setReceiveCallback(HeldCallback);
        TinySmsc smsc;  // an SMSC that connected to the gateway's receive port: no UCPConnect
        // An OT 53 notification with TRN 42. Dst 0 is expected to reach the callback as a
        // delivered receipt.
        smsc.Send(42, 'O', 53,
                  FiveFields({{"AdC", "0612345678"},
                              {"OAdC", "1234"},
                              {"SCTS", "141214031500"},
                              {"Dst", "0"},
                              {"Rsn", "000"},
                              {"DSCTS", "141214031612"},
                              {"MT", "3"},
                              {"Msg", "6F6B"}}));
        // yield stays blocked inside the callback until the Gate is released, so it must run on
        // another thread.
        auto yielded = std::async(std::launch::async,
                                  [&] { return api.yield(smsc.gatewayFd(), "UCP - in", 5); });
        {
            std::unique_lock lock(held.mutex);
            // The wait is bounded at ten seconds, so a library that never calls back fails the
            // case instead of hanging.
            ASSERT_TRUE(held.changed.wait_for(lock, 10s, [&] { return held.entered; }));
        }
        // While the callback is held, no answer may reach the SMSC within 300 ms.
        EXPECT_FALSE(smsc.Read(300ms).has_value()) << "answered before the gateway stored it";
        {
            std::lock_guard lock(held.mutex);
            // released is set under the lock so the callback's predicate cannot miss it. The
            // notify follows after unlocking.
            held.released = true;
        }
        held.changed.notify_all();
        const std::optional<SmscFrame> answer = smsc.Read();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->Kind(), 'R');
        EXPECT_EQ(answer->Ot(), 53);
        EXPECT_EQ(answer->Trn(), 42);
        // A callback result of 1 yields an ACK and -1 a NACK, each echoing TRN 42 and OT 53.
        EXPECT_EQ(answer->Field(0), c.answer);
        EXPECT_EQ(yielded.get(), 0);
        EXPECT_EQ(held.route, "UCP - in");
        EXPECT_EQ(held.sender, "0612345678");
        EXPECT_EQ(held.recipient, "1234");
        EXPECT_EQ(held.message, "ok");
        // The message id passed to the callback is built as "AdC:SCTS" from the notification's
        // fields.
        EXPECT_EQ(held.messageId, "0612345678:141214031500");
        EXPECT_EQ(held.flags, EMILINK_FLAG_IS_RECEIPT | EMILINK_FLAG_DELIVERED);
        // The callback and the global are cleared before held goes out of scope, so no later frame
        // can reach a destroyed Gate.
        api.setReceiveCallback(nullptr);
        gate = nullptr;
    }
}

TEST(Library, TheLinkReadsLostOnceTheSmscCloses) {
    const Api& api = Library();
    TinySmsc smsc;
    ASSERT_EQ(api.connect(smsc.gatewayFd(), "UCP - test", "127.0.0.1", 5000), 0);
    // 1 while the socket is open. After the SMSC side closes it turns to 0.
    EXPECT_EQ(api.checkLinkStatus(smsc.gatewayFd(), "UCP - test"), 1);
    // enquireLink sends an OT 31 frame and waits for its answer, so it runs off the test thread.
    auto alert = std::async(std::launch::async,
                            [&] { return api.enquireLink(smsc.gatewayFd(), "UCP - test"); });
    const std::optional<SmscFrame> keepAlive = smsc.Read();
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->Ot(), 31);
    smsc.Ack(*keepAlive, "");
    EXPECT_EQ(alert.get(), 0);

    // Closing the SMSC end makes the gateway's next read see end of stream. The following calls
    // then report the lost link instead of blocking.
    smsc.CloseSmscSide();
    EXPECT_EQ(api.yield(smsc.gatewayFd(), "UCP - test", 5), EMILINK_LINK_LOST);
    EXPECT_EQ(api.checkLinkStatus(smsc.gatewayFd(), "UCP - test"), 0);
    EXPECT_EQ(api.enquireLink(smsc.gatewayFd(), "UCP - test"), EMILINK_LINK_LOST);
    // A negative descriptor is refused with EMILINK_NO_CONNECTION before anything is sent.
    EXPECT_EQ(api.connect(-1, "UCP - test", "", 0), EMILINK_NO_CONNECTION);
}

}  // namespace
}  // namespace msgrelay::emilink
