#include "smpp/reader.h"

namespace msgrelay::smpp {

int WaitForResponseSMPP(const Link&, std::string_view, AwaitedRequest, std::vector<uint8_t>&, int,
                        ReaderMode, std::string_view, int*) {
    return 0;  // STUB
}

}  // namespace msgrelay::smpp
