// The account gates as a submission meets them: AccountAdmission::Check and the charge after
// queuing, per message, on a private data directory (a temporary one under $TMPDIR).
//
// Figures, each the best of several rounds of about 0.3 s:
//   - check and charge, defaults unset (no account record read) and with both defaults set
//     (the account's own limits, read from USERS.DB at most once a second per account);
//   - a check refused at the quota gate (the refusal's alert is raised once a day, so this is the
//     steady state of a client hammering an account that is over its quota);
//   - check and charge from 4 threads on one account and on 4 accounts, with the flush thread
//     running as it does in the gateway.
//
// Usage: account_gates_bench [--rounds N]
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_flush.h"
#include "accounts/account_gates.h"
#include "accounts/user_cache.h"
#include "acctstore/acctstore.h"
#include "core/lifecycle.h"
#include "core/settings.h"

namespace {

using namespace msgrelay;
using Clock = std::chrono::steady_clock;

std::string gHome;

void WriteFile(const std::string& path, const std::string& content) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void SetIni(const std::string& ini) {
    WriteFile(gHome + "SMSGW.INI", ini);
    LoadGlobalSettings();
}

void AddAccount(const char* name) {
    SmsUserFile* users = nullptr;
    if (SMSOpenUserFile(&users, SMS_USERFILE_READWRITE) == 0) {
        return;
    }
    SmsUserRecord record{};
    strncpy(record.name, name, sizeof record.name - 1);
    record.msgLimitPerDay = 1000000000;
    record.msgLimitPerMonth = 2000000000;
    SMSAddUser(users, &record);
    SMSCloseUserFile(users);
}

void GiveCredits(const std::string& account) {
    std::string bytes(8, '\0');
    const uint64_t balance = uint64_t{1} << 60;
    for (int i = 0; i < 8; ++i) {
        bytes[i] = static_cast<char>(balance >> (8 * i));
    }
    WriteFile(gHome + "USERS/" + account + "/SMS.CTR", bytes);
}

// Runs `threads` threads each calling `op` with its thread index until about 0.3 s have
// passed; returns operations per second (best round).
double Rate(int threads, int rounds, const std::function<void(int)>& op) {
    double best = 0;
    for (int round = 0; round < rounds; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<uint64_t> done{0};
        std::vector<std::thread> workers;
        const Clock::time_point start = Clock::now();
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                uint64_t n = 0;
                while (!stop.load(std::memory_order_relaxed)) {
                    op(t);
                    ++n;
                }
                done += n;
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
        for (auto& worker : workers) {
            worker.join();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        best = std::max(best, static_cast<double>(done.load()) / seconds);
    }
    return best;
}

void Print(const char* what, double perSecond) {
    printf("  %-58s %10.0f /s  %8.2f us\n", what, perSecond, 1e6 / perSecond);
}

void CheckAndCharge(const std::string& account) {
    accounts::AccountAdmission admission = accounts::AccountAdmission::Check({account, 1, 1, {}});
    if (admission.Admitted()) {
        admission.RecordAllQueued();
    }
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, atoi(argv[++i]));
        }
    }
    const char* tmp = getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr ? tmp : "/tmp") + "/account_gates_bench.XXXXXX";
    std::vector<char> dir(templ.begin(), templ.end());
    dir.push_back('\0');
    if (mkdtemp(dir.data()) == nullptr) {
        perror("mkdtemp");
        return 1;
    }
    gHome = std::string(dir.data()) + "/";
    setenv("MSGRELAY_HOME", gHome.c_str(), 1);
    WriteFile(gHome + "MMSC.INI", "");
    SetIni("");
    SMSIniSetFilename((gHome + "SMSGW.INI").c_str());
    MMSCIniSetFilename((gHome + "MMSC.INI").c_str());
    const std::vector<std::string> names = {"alice", "bob", "carol", "dave"};
    for (const std::string& name : names) {
        AddAccount(name.c_str());
        GiveCredits(name);
    }
    std::thread flusher(accounts::ThreadFlushCounters);

    printf("Account gates (check, then charge after queuing), one message each:\n");
    SetIni("[SMSGW]\r\nUserOutboundQueueLimit=1000000\r\n");
    {
        accounts::UserCacheReference held("alice");
        Print("check + charge, defaults unset, 1 thread",
              Rate(1, rounds, [](int) { CheckAndCharge("alice"); }));
        SetIni("[SMSGW]\r\nDefaultMsgLimitPerDay=1000\r\nDefaultMsgLimitPerMonth=100000\r\n"
               "UserOutboundQueueLimit=1000000\r\n");
        Print("check + charge, both defaults set (the account's own limits)",
              Rate(1, rounds, [](int) { CheckAndCharge("alice"); }));
    }
    SetIni("[SMSGW]\r\nDefaultMsgLimitPerDay=1\r\nDefaultMsgLimitPerMonth=1\r\n");
    AddAccount("erin");
    {
        accounts::UserCacheReference held("erin");
        CheckAndCharge("erin");
        Print("check refused at the quota gate",
              Rate(1, rounds, [](int) { CheckAndCharge("erin"); }));
    }
    SetIni("[SMSGW]\r\nUserOutboundQueueLimit=1000000\r\n");
    Print("check + charge, 4 threads, one account",
          Rate(4, rounds, [](int) { CheckAndCharge("bob"); }));
    Print("check + charge, 4 threads, 4 accounts",
          Rate(4, rounds, [&](int t) { CheckAndCharge(names[t]); }));

    RequestShutdown();
    flusher.join();
    accounts::FlushUserQuotaFiles();
    accounts::FlushUserCreditFiles();
    std::filesystem::remove_all(gHome);
    return 0;
}
