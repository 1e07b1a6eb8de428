#include "smpp/tls_loader.h"

#include <algorithm>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include "smpp/smpp_debug_log.h"

namespace msgrelay::smpp {

namespace {

constexpr const char* kTlsLibraryName = "libtlsshim.so";

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The directory of the module this code was linked into: libpdulink.so when loaded by the
// gateway, the test program when linked statically.
std::string OwnDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&LoadedTls), &info) != 0 &&
        info.dli_fname != nullptr && info.dli_fname[0] == '/') {
        return DirectoryOf(info.dli_fname);
    }
    char exe[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0) {
        return {};
    }
    return DirectoryOf(std::string(exe, static_cast<size_t>(length)));
}

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& slot) {
    void* symbol = dlsym(handle, name);
    slot = reinterpret_cast<Fn>(symbol);
    return symbol != nullptr;
}

// Loads and checks tlsshim; nullptr leaves TLS unavailable.
const TlsApi* LoadOnce() {
    const std::string directory = OwnDirectory();
    if (directory.empty()) {
        return nullptr;
    }
    const std::string path = directory + kTlsLibraryName;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        ProcessSmppDebugLog().LineF("LoadTLS", "TLS library %s not loaded", path.c_str());
        return nullptr;
    }
    static TlsApi api{};
    // TLS counts as available only when all eleven entry points resolve.
    const bool resolved[] = {
        Resolve(handle, "sslInitLib", api.sslInitLib),
        Resolve(handle, "sslTermLib", api.sslTermLib),
        Resolve(handle, "sslServerCertExists", api.sslServerCertExists),
        Resolve(handle, "sslSignedCertExists", api.sslSignedCertExists),
        Resolve(handle, "sslGenerateCertificate", api.sslGenerateCertificate),
        Resolve(handle, "sslInitSession", api.sslInitSession),
        Resolve(handle, "sslAcceptSession", api.sslAcceptSession),
        Resolve(handle, "sslSend", api.sslSend),
        Resolve(handle, "sslRecv", api.sslRecv),
        Resolve(handle, "sslDataPending", api.sslDataPending),
        Resolve(handle, "sslFreeSession", api.sslFreeSession),
    };
    const bool all =
        std::all_of(std::begin(resolved), std::end(resolved), [](bool ok) { return ok; });
    if (!all || api.sslInitLib() == 0) {
        ProcessSmppDebugLog().LineF("LoadTLS", "TLS library %s not usable", path.c_str());
        api = TlsApi{};
        dlclose(handle);
        return nullptr;
    }
    // The handle stays open for the life of the process: sessions may be in use until exit.
    return &api;
}

}  // namespace

const TlsApi* LoadedTls() {
    static std::once_flag once;
    static const TlsApi* api = nullptr;
    std::call_once(once, [] { api = LoadOnce(); });
    return api;
}

}  // namespace msgrelay::smpp
