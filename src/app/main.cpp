// msgrelay: the SMS and MMS gateway. Command-line arguments have no effect; everything is
// configured in SMSGW.INI and MMSC.INI under the program-data directory ($MSGRELAY_HOME).
#include "app/gateway.h"

int main() {
    return msgrelay::app::RunGateway();
}
