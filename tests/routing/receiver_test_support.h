// Helpers shared by the receiver tests: the real library bound as the route threads' SMPP calls,
// the files of the inbound directory and today's inbound activity log.
#pragma once

#include <dirent.h>
#include <strings.h>

#include <ctime>
#include <string>
#include <vector>

#include "core/directories.h"
#include "routing/smpp_api.h"
#include "smpp/pdulink.h"
#include "store/sms_message.h"
#include "support/test_support.h"

namespace msgrelay::routing::receiver_test {

// Binds the exports of libpdulink.so, as the gateway does at start-up.
inline void InstallPdulink() {
    SmppApi api;
    api.connect = &SMPPConnect;
    api.bind = &SMPPBind;
    api.submit = &SMPPSubmitMessage;
    api.submitAsync = &SMPPSubmitMessageAsync;
    api.enquireLink = &SMPPEnquireLink;
    api.unbind = &SMPPUnbind;
    api.yield = &SMPPYield;
    api.errorText = &SMPPErrorText;
    api.checkLinkStatus = &SMPPCheckLinkStatus;
    api.setReceiveCallback = &SMPPSetReceiveMessageCallback;
    api.receiveFromAsyncQ = &SMPPReceiveFromAsyncQ;
    SetSmppApi(api);
}

// The visible files of the inbound directory whose extension is `extension` (any case).
inline std::vector<std::string> InboundFiles(const std::string& extension) {
    std::vector<std::string> paths;
    const std::string dir = InboundSmsDirectory();
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            const size_t dot = name.rfind('.');
            if (name[0] != '.' && dot != std::string::npos &&
                strcasecmp(name.c_str() + dot + 1, extension.c_str()) == 0) {
                paths.push_back(dir + name);
            }
        }
        closedir(d);
    }
    return paths;
}

inline SmsMessage LoadInbound(const std::string& path) {
    SmsMessage message;
    ParseSmsMessage(testing::ReadFile(path).value_or(""), &message);
    return message;
}

// Today's SMSIN-YYYYMMDD.LOG in the activity-log directory, "" when there is none.
inline std::string InboundLogText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[32];
    std::strftime(name, sizeof name, "SMSIN-%Y%m%d.LOG", &local);
    return testing::ReadFile(LogDirectory() + name).value_or("");
}

}  // namespace msgrelay::routing::receiver_test
