// Text that goes into the administration's XML documents. Everything in them that came from
// settings, files or peers (route names, SMSC error texts, account names) passes through
// XmlEscape, so a document is well-formed XML whatever those hold.
#pragma once

#include <string>
#include <string_view>

namespace msgrelay::admin {

// "&", "<", ">", '"' and "'" as entity references; control characters XML cannot carry and
// bytes that are not well-formed UTF-8 become "?".
std::string XmlEscape(std::string_view text);

}  // namespace msgrelay::admin
