// The settings the SMPP server for client applications reads: its ports and bind address, the
// socket options, the connection's time-outs and limits, the deliver window (globally and per
// account in [SMPPServerAsyncWindowSize]). Every read in servers/smpp/ names its key through
// SmppServerKey (acctstore/setting_key.h). The queue directories (UsersQDir, SeparateUserQueues)
// and the retry keys come through core and store.
#pragma once

#include "acctstore/setting_key.h"

namespace msgrelay::smppsrv {

inline constexpr SettingKey kSmppServerSettingKeys[] = {
    {"SMPPPort", SettingForm::kNumber, kInGateway},
    {"SMPPPortSSL", SettingForm::kNumber, kInGateway},
    {"IPAddress", SettingForm::kText, kInGateway},
    {"SMPPNoDelay", SettingForm::kYesNo, kInGateway},
    // Seconds without a PDU from the client (its enquire_links and its answers to ours count)
    // after which its connection is closed, idle or half open alike (0: never; TCP keep-alive
    // still finds a client host that vanished).
    {"SMPPServerEnquireLink", SettingForm::kNumber, kInGateway},
    // Seconds without a PDU from the client after which the server sends it an enquire_link
    // (empty: 58; 0: never). A client that does not answer within [SMPP] CommandTimeout is
    // closed; one that answers stays, however long it is otherwise quiet.
    {"SMPPServerKeepAlive", SettingForm::kNumber, kInGateway},
    {"SMPPServerMaxConnectionsPerUser", SettingForm::kNumber, kInGateway},
    // Connections the SMPP server holds at once (default 1000), and those one client address may
    // hold before they bind (default 50); both stay within what the descriptor limit allows.
    {"SMPPServerMaxConnections", SettingForm::kNumber, kInGateway},
    {"SMPPServerMaxConnectionsPerAddress", SettingForm::kNumber, kInGateway},
    {"SMPPServerValidateUserInterval", SettingForm::kNumber, kInGateway},
    {"SMPPServerAsyncWindowSize", SettingForm::kNumber, kInGateway},
};

// [SMPPServerAsyncWindowSize]: key = account name, value = that account's deliver window.
inline constexpr std::string_view kAsyncWindowSizeSection = "SMPPServerAsyncWindowSize";

consteval SettingKey SmppServerKey(std::string_view name) {
    return FindSettingKey(kSmppServerSettingKeys, name);
}

}  // namespace msgrelay::smppsrv
