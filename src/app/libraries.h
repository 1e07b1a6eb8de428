// The run-time libraries: pdulink (SMPP), emilink (UCP/EMI), tellink (CIMD), tlsshim (TLS) and
// dbbridge (SQL tables). Each is loaded by file name from the program's own directory and its
// entry points are bound by name. A library counts as loaded only when every required entry
// point resolves; otherwise it is unloaded and its protocol is unavailable while the rest of
// the gateway runs on.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dbbridge/dbbridge.h"
#include "tlsshim/tlsshim.h"

namespace msgrelay::app {

struct LibraryEntryPoints {
    const char* fileName;
    std::vector<const char*> required;
    std::vector<const char*> optional;
};

extern const LibraryEntryPoints kPdulinkEntryPoints;
extern const LibraryEntryPoints kEmilinkEntryPoints;
extern const LibraryEntryPoints kTellinkEntryPoints;
extern const LibraryEntryPoints kTlsShimEntryPoints;
extern const LibraryEntryPoints kDbBridgeEntryPoints;

class RuntimeLibrary {
public:
    RuntimeLibrary() = default;
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;

    // Loads `entryPoints.fileName` from `directory` and binds its entry points. False (with the
    // reason in `error`) when the file is missing or a required entry point is; nothing stays
    // loaded then. Libraries stay loaded for the life of the process.
    bool Load(const std::string& directory, const LibraryEntryPoints& entryPoints,
              std::string* error);

    bool Loaded() const { return handle_ != nullptr; }
    // The entry point, or nullptr when the library is absent or does not offer it.
    void* Symbol(std::string_view name) const;
    template <typename Fn>
    Fn Get(std::string_view name) const {
        return reinterpret_cast<Fn>(Symbol(name));
    }

private:
    void* handle_ = nullptr;
    std::unordered_map<std::string, void*> symbols_;
};

// The protocol libraries, loaded by start-up.
struct ProtocolLibraries {
    RuntimeLibrary pdulink;
    RuntimeLibrary emilink;
    RuntimeLibrary tellink;
};
ProtocolLibraries& Protocols();

// Loads pdulink, emilink and tellink in that order and sets each loaded one's debug mode. A
// loaded pdulink's calls are handed to the route threads (routing::SetSmppApi).
void LoadProtocolLibraries(bool debugMode);

// tlsshim and dbbridge are loaded at most once per process, on first use, whether or not the
// load succeeds.
const RuntimeLibrary& TlsLibrary();
const RuntimeLibrary& DbBridgeLibrary();

// The typed entry points the gateway's core calls.
struct TlsApi {
    decltype(&sslInitLib) initLib = nullptr;
    decltype(&sslTermLib) termLib = nullptr;
    decltype(&sslServerCertExists) serverCertExists = nullptr;
};
TlsApi BindTlsApi(const RuntimeLibrary& library);

struct DbBridgeApi {
    decltype(&sqlTestDatabaseOK) testDatabaseOk = nullptr;            // optional
    decltype(&sqlSMSCMessageIdCloseAll) messageIdCloseAll = nullptr;  // optional
};
DbBridgeApi BindDbBridgeApi(const RuntimeLibrary& library);

}  // namespace msgrelay::app
