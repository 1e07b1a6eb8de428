// Message identifiers given by SMSCs, kept so that a receipt finds the gateway's own message.
//
// One SQLite database per local day ("YYYYMMDD.DB", WAL) in the tracking directory: the cleanup
// of old days is a file deletion, and a day's file stays small. A look-up searches today's file,
// then each earlier day back to the retention limit, and only files that exist: a look-up never
// creates a database. The newest entry wins, as an SMSC may reuse an id.
//
// An add is the route thread's cost per accepted submission, so it only queues the entry in
// memory (message_id_pending.h): a flusher thread writes the queue in one transaction per day
// file once a batch is full or at the latest shortly after the oldest entry came. A look-up asks
// the queue first; whatever waits there is newer than anything stored, so a hit there is the
// answer, and a receipt that overtakes the write still finds its message. A write that fails
// keeps its entries for the next attempt; a queue grown past its bound makes the adds write
// themselves. SMSCMessageIdCloseAll writes what waits before it closes the databases (what
// cannot be written waits on), and the end of the process writes what is left.
//
// The tracking directory and the retention are read from SMSGW.INI once per change of the file
// (SMSIniGetVersion) and of $MSGRELAY_HOME; the directory is made then, and again by the write
// that finds it gone.
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>

#include "acctstore/acctstore.h"
#include "acctstore/data_directories.h"
#include "acctstore/message_id_files.h"
#include "acctstore/message_id_pending.h"
#include "acctstore/output_buffer.h"
#include "platform/files.h"

namespace msgrelay::acctstore {
namespace {

constexpr const char* kDefaultTrackingDir = "SMPPData";
constexpr int kDefaultRetainDays = 15;
constexpr int kMaxRetainDays = 3660;

std::string SmsgwValue(const char* key, const char* defaultValue) {
    char buffer[500];
    SMSIniGetProfileString("SMSGW", key, defaultValue, buffer, sizeof buffer);
    return buffer;
}

std::string TrackingDirectory() {
    const std::string dataDir = ProgramDataDirectory();
    std::string dir = SmsgwValue("MessageIDTrackingDir", "");
    if (dir.empty()) {
        // One directory whatever its spelling on disk ("SMPPDATA" is the same directory).
        dir = platform::FindNameNoCase(dataDir, kDefaultTrackingDir).value_or(kDefaultTrackingDir);
    }
    if (dir.front() != '/') {
        dir = dataDir + dir;
    }
    if (dir.back() != '/') {
        dir += '/';
    }
    return dir;
}

int RetainDays() {
    const long days = std::atol(SmsgwValue("SMPPDataRetainDays", "").c_str());
    if (days <= 0) {
        return kDefaultRetainDays;
    }
    return days > kMaxRetainDays ? kMaxRetainDays : static_cast<int>(days);
}

// Where the message ids go, as the settings said when last read.
struct TrackingPlace {
    std::string home;                   // $MSGRELAY_HOME at the time
    unsigned long long iniVersion = 0;  // SMSIniGetVersion() at the time
    std::string dir;                    // ends in "/"
    int retainDays = kDefaultRetainDays;
    bool present = false;  // the directory existed (or was made) when read
};

class TrackingSettings {
public:
    // The current place. `forWriting` makes sure its directory exists: nullptr when it cannot
    // be made. A place whose directory was missing is read again on the next call, so the
    // default directory's spelling is settled by the first add, not by a look-up before it.
    std::shared_ptr<const TrackingPlace> Current(bool forWriting) {
        const char* home = std::getenv("MSGRELAY_HOME");
        const unsigned long long version = SMSIniGetVersion();
        {
            std::lock_guard lock(mutex_);
            if (place_ != nullptr && place_->present && place_->iniVersion == version &&
                place_->home == (home != nullptr ? home : "")) {
                return place_;
            }
        }
        auto place = std::make_shared<TrackingPlace>();
        place->home = home != nullptr ? home : "";
        place->iniVersion = version;
        place->dir = TrackingDirectory();
        place->retainDays = RetainDays();
        place->present = forWriting ? platform::CreateDirectories(place->dir)
                                    : platform::IsDirectory(place->dir);
        if (forWriting && !place->present) {
            return nullptr;
        }
        std::lock_guard lock(mutex_);
        place_ = place;
        return place_;
    }

private:
    std::mutex mutex_;
    std::shared_ptr<const TrackingPlace> place_;  // guarded by mutex_
};

SmsTime ToSmsTime(int64_t ms) {
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm local{};
    localtime_r(&seconds, &local);
    SmsTime time{};
    time.year = static_cast<unsigned short>(local.tm_year + 1900);
    time.month = static_cast<unsigned short>(local.tm_mon + 1);
    time.dayOfWeek = static_cast<unsigned short>(local.tm_wday);
    time.day = static_cast<unsigned short>(local.tm_mday);
    time.hour = static_cast<unsigned short>(local.tm_hour);
    time.minute = static_cast<unsigned short>(local.tm_min);
    time.second = static_cast<unsigned short>(local.tm_sec);
    time.milliseconds = static_cast<unsigned short>(ms % 1000);
    return time;
}

class MessageIdStore {
public:
    bool Add(MessageIdEntry entry) {
        const auto place = settings_.Current(true);
        if (place == nullptr) {
            return false;
        }
        std::string path = place->dir + DayFileName(entry.submittedMs, 0);
        return pending_.Add(std::move(path), std::move(entry));
    }

    bool Find(const std::string& route, const std::string& smscId, MessageIdEntry& found) {
        const auto place = settings_.Current(false);
        return pending_.Find(place->dir, route, smscId, found) ||
               files_.Find(place->dir, place->retainDays, route, smscId, found);
    }

    void CloseAll() {
        pending_.Flush();
        files_.CloseAll();
    }

    // The end of the process: the flusher is joined, what waits is written, files are closed.
    void Shutdown() {
        pending_.Stop();
        files_.CloseAll();
    }

private:
    TrackingSettings settings_;
    MessageIdFiles files_;
    PendingMessageIds pending_{files_};
};

// Never destroyed, so the write at exit below cannot outlive it whatever order the library's
// statics go in; an add after that write is written synchronously.
MessageIdStore& Store() {
    static MessageIdStore* const store = new MessageIdStore;
    return *store;
}

// Writes what waits when the library is unloaded at exit. Constructed when the library loads,
// so it is destroyed after every function-local static of acctstore (the INI cache among
// them); the flusher and this final write touch only the store's own members, SQLite and
// plain system calls, never those statics.
struct WriteAtExit {
    ~WriteAtExit() { Store().Shutdown(); }
} writeAtExit;

std::string Text(const char* text) {
    return text != nullptr ? text : "";
}

int Lookup(const char* route, const char* smscId, SmsMessageIdRecord* out) {
    if (smscId == nullptr || *smscId == '\0') {
        return 0;
    }
    MessageIdEntry found;
    if (!Store().Find(Text(route), smscId, found)) {
        return 0;
    }
    if (out != nullptr) {
        CopyField(found.gatewayId, out->gatewayId, sizeof out->gatewayId);
        CopyField(found.account, out->account, sizeof out->account);
        CopyField(found.recipient, out->recipient, sizeof out->recipient);
        CopyField(found.sender, out->sender, sizeof out->sender);
        out->submitted = ToSmsTime(found.submittedMs);
    }
    return 1;
}

}  // namespace
}  // namespace msgrelay::acctstore

using namespace msgrelay::acctstore;

extern "C" {

int SMSCMessageIdAdd(const char* route, const char* smscId, const char* gatewayId,
                     const char* account, const char* sender, const char* recipient) {
    if (smscId == nullptr || *smscId == '\0') {
        return 0;
    }
    return Store().Add(MessageIdEntry{Text(route), smscId, Text(gatewayId), Text(account),
                                      Text(sender), Text(recipient), NowMs()})
               ? 1
               : 0;
}

int SMSCMessageIdGet(const char* route, const char* key, SmsMessageIdRecord* out) {
    return Lookup(route, key, out);
}

int SMSCMessageIdGet2(const char* routeOrType, const char* smscId, SmsMessageIdRecord* out) {
    return Lookup(routeOrType, smscId, out);
}

int SMSCMessageIdGetQuick(const char* route, const char* smscId, SmsMessageIdRecord* out) {
    return Lookup(route, smscId, out);
}

void SMSCMessageIdCloseAll(void) {
    Store().CloseAll();
}

}  // extern "C"
