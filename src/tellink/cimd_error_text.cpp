/*
 * Maps error codes to display texts. A text an SMSC sent is remembered for its code and wins over
 * the fixed table, and a code in neither gives "Unknown error". Remembered strings live in a deque
 * that only grows, so a const char* handed out stays valid even after the map is pointed at
 * another string. One mutex guards both containers.
 */
#include "tellink/cimd_error_text.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "tellink/tellink.h"

namespace msgrelay::tellink {
namespace {

struct CodeText {
    int code;
    const char* text;
};

// The error codes of the CIMD2 description.
constexpr CodeText kTexts[] = {
    {0, "OK"},
    {TELLINK_NO_CONNECTION, "No connection to the SMSC"},
    {TELLINK_LINK_LOST, "Link to the SMSC lost"},
    {TELLINK_NO_RESPONSE, "No response from the SMSC"},
    {1, "Unexpected operation"},
    {2, "Syntax error"},
    {3, "Unsupported parameter error"},
    {4, "Connection to SMS Center lost"},
    {5, "No response from SMS Center"},
    {6, "General system error"},
    {7, "Cannot find information"},
    {8, "Parameter formatting error"},
    {9, "Requested operation failed"},
    {10, "Temporary congestion error"},
    {100, "Invalid login"},
    {101, "Incorrect access type"},
    {102, "Too many users with this login ID"},
    {103, "Login refused by SMS Center"},
    {104, "Invalid window size"},
    {105, "Windowing disabled"},
    {106, "Virtual SMS Center-based barring"},
    {107, "Invalid subaddr"},
    {108, "Alias account, login refused"},
    {300, "Incorrect destination address"},
    {301, "Incorrect number of destination addresses"},
    {302, "Syntax error in user data parameter"},
    {303, "Incorrect bin/head/normal user data parameter combination"},
    {304, "Incorrect dcs parameter usage"},
    {305, "Incorrect validity period parameters usage"},
    {306, "Incorrect originator address usage"},
    {307, "Incorrect PID parameter usage"},
    {308, "Incorrect first delivery parameter usage"},
    {309, "Incorrect reply path usage"},
    {310, "Incorrect status report request parameter usage"},
    {311, "Incorrect cancel enabled parameter usage"},
    {312, "Incorrect priority parameter usage"},
    {313, "Incorrect tariff class parameter usage"},
    {314, "Incorrect service description parameter usage"},
    {315, "Incorrect transport type parameter usage"},
    {316, "Incorrect message type parameter usage"},
    {318, "Incorrect MMS parameter usage"},
    {319, "Incorrect operation timer parameter usage"},
    {320, "Incorrect dialogue ID parameter usage"},
    {321, "Incorrect alpha originator address usage"},
    {322, "Invalid data for alpha numeric originator"},
    {400, "Incorrect address parameter usage"},
    {401, "Incorrect scts parameter usage"},
};

// A bound on the SMSC texts kept, so a peer sending a new text each time cannot grow it.
constexpr size_t kMaxRemembered = 256;

std::mutex rememberedMutex;
std::deque<std::string> rememberedStore;     // guarded; never shrinks, so pointers stay valid
std::map<int, const char*> rememberedTexts;  // guarded

}  // namespace

// The remembered map is checked first, so an SMSC's own wording replaces the table text for that
// code.
const char* ErrorText(int code) {
    {
        std::lock_guard lock(rememberedMutex);
        if (const auto it = rememberedTexts.find(code); it != rememberedTexts.end()) {
            return it->second;
        }
    }
    // The fixed table is constant, so it is read outside the lock.
    for (const CodeText& entry : kTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    return "Unknown error";
}

void RememberErrorText(int code, std::string_view text) {
    // Zero and negative codes always keep their table text, and an empty text is never stored.
    if (text.empty() || code <= 0) {
        return;
    }
    std::lock_guard lock(rememberedMutex);
    // The same text already mapped to this code needs no work.
    if (const auto it = rememberedTexts.find(code);
        it != rememberedTexts.end() && it->second == text) {
        return;
    }
    // A text already stored for another code is shared instead of copied, so the bound counts
    // distinct texts, not codes.
    for (const std::string& kept : rememberedStore) {
        if (kept == text) {
            rememberedTexts[code] = kept.c_str();
            return;
        }
    }
    // Once 256 distinct texts are kept, a new text is dropped, and the code keeps whatever text it
    // had, remembered or from the table.
    if (rememberedStore.size() >= kMaxRemembered) {
        return;
    }
    // deque::emplace_back leaves earlier elements in place, so pointers given out before stay
    // valid.
    rememberedStore.emplace_back(text);
    rememberedTexts[code] = rememberedStore.back().c_str();
}

}  // namespace msgrelay::tellink
