// Every settings key the gateway reads: the union of the subsystems' own key tables (each
// subsystem's setting_keys.h, which its readers are compiled against), and the sections whose
// keys are the operator's own names.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "acctstore/setting_key.h"

namespace msgrelay::cli {

// Every key of every subsystem table (a key read by two subsystems appears twice).
const std::vector<SettingKey>& KnownSettingKeys();

// The key `name` (without regard to case; a numbered key with its number) readable in a
// section of kind `place`, or nullopt.
std::optional<SettingKey> FindKnownKey(std::string_view name, SettingPlace place);

// The names of the keys readable in a section of kind `place`, for "did you mean".
std::vector<std::string_view> KnownKeyNames(SettingPlace place);

// Sections of SMSGW.INI whose keys are names of the operator's choosing ([SMPPOptions],
// [SDKLink], [UserOutboundQueueLimit], [Inbound SMS Routing], [ReceiptURL]); and of MMSC.INI
// ([IPNotify]).
bool IsListSection(std::string_view section, bool mmscIni);

}  // namespace msgrelay::cli
