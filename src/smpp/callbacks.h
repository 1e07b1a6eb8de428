// The callbacks the gateway registers with the library: the client receive callback (inbound
// messages and receipts on SMSC links), the server receive callback (submissions of clients bound
// to the gateway) and the server activity callback. Each is one atomic pointer, replaced by a
// later registration; readers load it once per use.
#pragma once

#include "smpp/pdulink.h"

namespace msgrelay::smpp {

void SetClientReceiveCallback(SmppReceiveCallback callback);
SmppReceiveCallback ClientReceiveCallback();  // nullptr when none is registered

void SetServerReceiveCallback(SmppServerReceiveCallback callback);
SmppServerReceiveCallback ServerReceiveCallback();

void SetServerActivityCallback(SmppServerActivityCallback callback);
SmppServerActivityCallback ServerActivityCallback();

}  // namespace msgrelay::smpp
