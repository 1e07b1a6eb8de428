/*
 * Turns a result code into a text pointer in three tiers: first the fixed table of SMPP
 * command_status values and the library's own negative codes, then a process-wide map that makes
 * and keeps one provider text per unknown code, and then a per-thread ring once that map holds
 * 4096 codes. Table texts are string literals and kept texts are never freed, so both kinds of
 * pointer stay valid for the life of the process. A ring slot is written over after sixteen more
 * overflow calls on the same thread. The map is the only shared state, and it is guarded by its
 * own mutex.
 */
#include "smpp/error_text.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace msgrelay::smpp {

namespace {

struct Entry {
    int code;
    const char* text;
};

// ErrorText searches this table linearly; the negative entries are the library's own connect, send
// and timeout failures.
constexpr Entry kTexts[] = {
    {0, "Ok"},
    {1, "ERROR: Message Length is invalid - ESME_RINVMSGLEN (0x01)"},
    {2, "ERROR: Command Length is invalid - ESME_RINVCMDLEN (0x02)"},
    {3, "ERROR: Invalid Command ID - ESME_RINVCMDID (0x03)"},
    {4, "ERROR: Incorrect BIND Status for given command - ESME_RINVBNDSTS (0x04)"},
    {5, "ERROR: ESME Already in Bound State - ESME_RALYBND (0x05)"},
    {6, "ERROR: Invalid Priority Flag - ESME_RINVPRTFLG (0x06)"},
    {7, "ERROR: Invalid Registered Delivery Flag - ESME_RINVREGDLVFLG (0x07)"},
    {8, "ERROR: System Error - ESME_RSYSERR (0x08)"},
    {10, "ERROR: Invalid Source Address - ESME_RINVSRCADR (0x0A)"},
    {11, "ERROR: Invalid Dest Addr - ESME_RINVDSTADR (0x0B)"},
    {12, "ERROR: Message ID is invalid - ESME_RINVMSGID (0x0C)"},
    {13, "ERROR: Bind Failed - ESME_RBINDFAIL (0x0D)"},
    {14, "ERROR: Invalid Password - ESME_RINVPASWD (0x0E)"},
    {15, "ERROR: Invalid username/system id - ESME_RINVSYSID (0x0F)"},
    {17, "ERROR: Cancel SM Failed - ESME_RCANCELFAIL (0x11)"},
    {18, "ERROR: Reserved 0x12"},
    {19, "ERROR: Replace SM Failed - ESME_RREPLACEFAIL (0x13)"},
    {20, "ERROR: Message Queue Full - ESME_RMSGQFUL (0x14)"},
    {21, "ERROR: Invalid Service Type - ESME_RINVSERTYP (0x15)"},
    {51, "ERROR: Invalid number of destinations - ESME_RINVNUMDESTS (0x33)"},
    {52, "ERROR: Invalid Distribution List name - ESME_RINVDLNAME (0x34)"},
    {64, "ERROR: Destination flag is invalid (submit_multi) - ESME_RINVDESTFLAG (0x40)"},
    {66, "ERROR: Invalid 'submit with replace' request - ESME_RINVSUBREP (0x42)"},
    {67, "ERROR: Invalid esm_class field data - ESME_RINVESMCLASS (0x43)"},
    {68, "ERROR: Cannot Submit to Distribution List - ESME_RCNTSUBDL (0x44)"},
    {69, "ERROR: submit_sm or submit_multi failed - ESME_RSUBMITFAIL (0x45)"},
    {72, "ERROR: Invalid Source address TON - ESME_RINVSRCTON (0x48)"},
    {73, "ERROR: Invalid Source address NPI - ESME_RINVSRCNPI (0x49)"},
    {80, "ERROR: Invalid Destination address TON - ESME_RINVDSTTON (0x50)"},
    {81, "ERROR: Invalid Destination address NPI - ESME_RINVDSTNPI (0x51)"},
    {83, "ERROR: Invalid system_type field - ESME_RINVSYSTYP (0x53)"},
    {84, "ERROR: Invalid replace_if_present flag - ESME_RINVREPFLAG (0x54)"},
    {85, "ERROR: Invalid number of messages - ESME_RINVNUMMSGS (0x55)"},
    {88,
     "ERROR: Throttling error (ESME has exceeded allowed message limits) - ESME_RTHROTTLED "
     "(0x58)"},
    {97, "ERROR: Invalid Scheduled Delivery Time - ESME_RINVSCHED (0x61)"},
    {98, "ERROR: Invalid message validity period (Expiry time) - ESME_RINVEXPIRY (0x62)"},
    {99, "ERROR: Predefined Message Invalid or Not Found - ESME_RINVDFTMSGID (0x63)"},
    {100, "ERROR: ESME Receiver Temporary App Error Code - ESME_RX_T_APPN (0x64)"},
    {101, "ERROR: ESME Receiver Permanent App Error Code - ESME_RX_P_APPN (0x65)"},
    {102, "ERROR: ESME Receiver Reject Message Error Code - ESME_RX_R_APPN (0x66)"},
    {103, "ERROR: query_sm request failed - ESME_RQUERYFAIL (0x67)"},
    {192, "ERROR: Error in the optional part of the PDU Body. - ESME_RINVOPTPARSTREAM (0xC0)"},
    {193, "ERROR: Optional Parameter not allowed - ESME_ROPTPARNOTALLWD (0xC1)"},
    {194, "ERROR: Invalid Parameter Length - ESME_RINVPARLEN (0xC2)"},
    {195, "ERROR: Expected Optional Parameter missing - ESME_RMISSINGOPTPARAM (0xC3)"},
    {196, "ERROR: Invalid Optional Parameter Value - ESME_RINVOPTPARAMVAL (0xC4)"},
    {254, "ERROR: Delivery Failure (used for data_sm_resp) - ESME_RDELIVERYFAILURE (0xFE)"},
    {-3, "ERROR: Timeout waiting for response from server or lost connection"},
    {-2, "ERROR: TCP/IP Error sending data to server"},
    {-1, "ERROR: Unable to connect to server"},
};

constexpr size_t kMaxKeptTexts = 4096;
constexpr size_t kRingSize = 16;
// Holds the longest provider text: 42 characters before the eight hex digits make 50, plus the
// terminator.
constexpr size_t kTextSize = 64;

std::string ProviderText(int code) {
    char text[kTextSize];
    // A negative code prints as its 32-bit two's-complement pattern; for example, -4 gives
    // 0xFFFFFFFC.
    std::snprintf(text, sizeof text, "ERROR: SMS Provider Specific Error Code 0x%08X",
                  static_cast<unsigned>(code));
    return text;
}

// Texts of the codes met so far. An unordered_map never moves its elements, so a pointer into
// one of its strings stays valid while others are added.
class KeptTexts {
public:
    // Codes already kept are still found once the cap is reached; nullptr only means a new code
    // arrived while the map was full.
    const char* Find(int code) {
        std::lock_guard lock(mutex_);
        auto found = texts_.find(code);
        if (found == texts_.end()) {
            if (texts_.size() >= kMaxKeptTexts) {
                return nullptr;
            }
            found = texts_.emplace(code, ProviderText(code)).first;
        }
        // The string is never changed or erased after insertion, so this pointer lives as long as
        // the map.
        return found->second.c_str();
    }

private:
    std::mutex mutex_;
    std::unordered_map<int, std::string> texts_;  // guarded by mutex_
};

}  // namespace

const char* ErrorText(int code) {
    for (const Entry& entry : kTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    static KeptTexts& kept = *new KeptTexts;  // never destroyed: texts outlive exit handlers
    if (const char* text = kept.Find(code)) {
        return text;
    }
    // Each thread has its own ring, so no lock is needed and threads never overwrite each other's
    // texts.
    thread_local char ring[kRingSize][kTextSize];
    thread_local size_t next = 0;
    // next counts up without end; taken modulo 16, it cycles through slots 0 to 15.
    char* slot = ring[next++ % kRingSize];
    std::snprintf(slot, kTextSize, "%s", ProviderText(code).c_str());
    return slot;
}

}  // namespace msgrelay::smpp
