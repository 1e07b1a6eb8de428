#include "alerts/event_alert.h"

#include <atomic>

#include "alerts/setting_keys.h"
#include "core/ini.h"
#include "core/settings.h"

namespace msgrelay {
namespace {

std::atomic<platform::EventSink*> gSink{nullptr};

}  // namespace

void SetEventSink(platform::EventSink* sink) {
    gSink.store(sink);
}

bool ReportEventAlert(int level, std::string_view text) {
    if (IsTrueSetting(GatewaySetting(AlertKey("DisableEventLog"), "No"))) {
        return false;
    }
    platform::EventSink* sink = gSink.load();
    return sink != nullptr && sink->Report(level, text);
}

}  // namespace msgrelay
