// What a modem route reads from its section and [SMSGW], read once per session and compared to
// notice a change that needs the modem opened again.
#pragma once

#include <string>
#include <vector>

#include "modem/at_engine.h"

namespace msgrelay::routing::modem_link {

enum class ModemAccess { kSerial, kIpModem, kTapi };

struct ModemLinkSettings {
    ModemAccess access = ModemAccess::kSerial;
    std::string device;  // the device path, or the IP modem's host
    unsigned port = 0;   // IP modem
    std::string pin;
    std::string smsc;
    bool excludeSmsc = false;
    bool textMode = false;
    bool sendResponseSimple = true;
    unsigned delayAfterSendMs = 0;
    unsigned delayAfterErrorMs = 0;
    bool receiveSms = false;
    std::string receiveTo;
    unsigned receivePollSeconds = 2;
    bool processReadMessages = true;
    bool alphaSenderAddressBug = false;
    bool checkMissingSmsc = true;
    bool oldReceiptFormat = false;
    bool testZeroMr = false;
    std::string phoneNumber;
    std::string validity;
    bool disableDeliveryReceipt = false;
    bool deliveryReportEnroute = false;
    std::string outRecipPrefixConvert;
    std::vector<std::string> preInit, postInit, preSend, postSend;
    modem::IpModemLogin login;
    modem::AtSettings engine;

    bool operator==(const ModemLinkSettings&) const = default;
};

// The access a route id means: a device path ("/dev/ttyUSB0", "/dev/serial/by-id/..."), an IP
// modem ("IPModem - host:port"), or anything else, which names a TAPI modem.
ModemAccess AccessOf(const std::string& routeId);

ModemLinkSettings ReadModemLinkSettings(const std::string& routeId);

}  // namespace msgrelay::routing::modem_link
