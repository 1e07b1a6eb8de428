/*
 * Lists each run-time library as a file name with required and optional entry-point names, opens
 * it with dlopen from the program directory, and keeps only the symbols that resolved.
 * LoadProtocolLibraries loads the three protocol libraries in turn, sets the debug mode of each
 * one that loaded, and hands routing the typed SMPP, UCP and CIMD call tables. tlsshim and
 * dbbridge are each loaded once, on first request, through a function-local static guarded by
 * std::call_once. Get turns a name that did not resolve into a null function pointer, so callers
 * check optional entry points before calling them.
 */
#include "app/libraries.h"

#include <dlfcn.h>

#include <mutex>

#include "core/debug_log.h"
#include "core/directories.h"
#include "routing/links/cimd/cimd_api.h"
#include "routing/links/ucp/ucp_api.h"
#include "routing/smpp_api.h"

namespace msgrelay::app {

// Names in the third list may be absent from the file without failing the load; the matching typed
// pointers then stay null.
const LibraryEntryPoints kPdulinkEntryPoints = {
    "libpdulink.so",
    {"SMPPSetDebugMode", "SMPPBind", "SMPPSubmitMessage", "SMPPUnbind", "SMPPConnect",
     "SMPPErrorText", "SMPPEnquireLink", "SMPPSetReceiveMessageCallback", "SMPPYield",
     "SMPPServerYield", "SMPPServerWaitForLogin", "SMPPServerAcceptLogin", "SMPPServerRejectLogin",
     "SMPPServerSetReceiveMessageCallback", "SMPPServerEnquireLink", "SMPPServerSubmitMessage",
     "SMPPCheckLinkStatus", "SMPPReceiveFromAsyncQ"},
    {"SMPPSubmitMessageAsync", "SMPPServerSubmitMessageNew", "SMPPServerSetActivityCallback"},
};

const LibraryEntryPoints kEmilinkEntryPoints = {
    "libemilink.so",
    {"UCPSetDebugMode", "UCPBind", "UCPSubmitMessage", "UCPConnect", "UCPErrorText",
     "UCPSetReceiveMessageCallback", "UCPYield", "UCPCheckLinkStatus", "UCPEnquireLink"},
    {},
};

const LibraryEntryPoints kTellinkEntryPoints = {
    "libtellink.so",
    {"CIMDSetDebugMode", "CIMDBind", "CIMDSubmitMessage", "CIMDConnect", "CIMDErrorText",
     "CIMDSetReceiveMessageCallback", "CIMDYield", "CIMDCheckLinkStatus", "CIMDEnquireLink"},
    {"CIMDSetReceiveMessageCallbackEx"},
};

const LibraryEntryPoints kTlsShimEntryPoints = {
    "libtlsshim.so",
    {"sslInitSession", "sslAcceptSession", "sslFreeSession", "sslSend", "sslRecv", "sslDataPending",
     "sslInitLib", "sslTermLib", "sslServerCertExists", "sslSignedCertExists",
     "sslGenerateCertificate"},
    {},
};

const LibraryEntryPoints kDbBridgeEntryPoints = {
    "libdbbridge.so",
    {"sqlSMSCMessageIdGet2", "sqlSMSCMessageIdAdd", "sqlMMSCMigrateUserDB", "sqlMMSCFindUserRecord",
     "sqlMMSCFindAlias", "sqlMMSCGetUserCount", "sqlMMSCGetUserRecord", "sqlMMSCDeleteUser",
     "sqlMMSCAddUser", "sqlMMSCAddOrModifyUser", "sqlMMSCFindUserRecordNumber", "sqlMMSCOpenUserDB",
     "sqlMMSCCloseUserDB", "sqlMMSLocalIDGet", "sqlMMSLocalIDAdd", "sqlMMSRemoteIDGet",
     "sqlMMSRemoteIDAdd"},
    {"sqlSMSCMessageIdGetQuick", "sqlSMSCMessageIdCloseAll", "sqlSMSCMessageIdAddBegin",
     "sqlSMSCMessageIdAddEnd", "sqlSMSCMessageIdYield", "sqlShortURLAdd", "sqlShortURLGet",
     "sqlShortURLCleanUp", "sqlTestDatabaseOK", "sqlSARIDGet", "sqlSARIDAdd", "sqlSMSEMailTrackGet",
     "sqlSMSEMailTrackAdd"},
};

bool RuntimeLibrary::Load(const std::string& directory, const LibraryEntryPoints& entryPoints,
                          std::string* error) {
    // The path is a plain concatenation, so `directory` must end with a separator for the file to
    // be found inside it.
    const std::string path = directory + entryPoints.fileName;
    // RTLD_NOW resolves all of the library's undefined symbols now, so a library with unmet
    // dependencies fails here rather than at its first call; RTLD_LOCAL keeps its symbols from
    // satisfying other libraries' references.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror gives the text of the most recent dl failure; when it has none, the path alone
        // names the file.
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : path + ": cannot be loaded";
        return false;
    }
    // Symbols go into a local map that is moved into the object only after every required name
    // resolves, so a failed load leaves handle_ and symbols_ as they were.
    std::unordered_map<std::string, void*> symbols;
    for (const char* name : entryPoints.required) {
        void* symbol = dlsym(handle, name);
        if (symbol == nullptr) {
            *error = std::string(entryPoints.fileName) + " lacks the entry point " + name;
            // The handle is closed on the first missing required name, so no partly bound library
            // remains loaded.
            dlclose(handle);
            return false;
        }
        symbols.emplace(name, symbol);
    }
    for (const char* name : entryPoints.optional) {
        // An optional name that does not resolve is simply not stored, so Symbol returns nullptr
        // for it.
        if (void* symbol = dlsym(handle, name); symbol != nullptr) {
            symbols.emplace(name, symbol);
        }
    }
    handle_ = handle;
    symbols_ = std::move(symbols);
    return true;
}

void* RuntimeLibrary::Symbol(std::string_view name) const {
    // The map is keyed by std::string, so each lookup builds a temporary key from the view.
    const auto it = symbols_.find(std::string(name));
    return it == symbols_.end() ? nullptr : it->second;
}

ProtocolLibraries& Protocols() {
    // A function-local static is constructed on the first call, and C++ makes that initialisation
    // thread-safe.
    static ProtocolLibraries libraries;
    return libraries;
}

namespace {

// A failed load is only logged; the caller goes on and the library's Loaded() stays false.
void LoadLogged(RuntimeLibrary& library, const LibraryEntryPoints& entryPoints) {
    std::string error;
    if (library.Load(RealProgramDirectory(), entryPoints, &error)) {
        DebugLogF("main", "%s loaded", entryPoints.fileName);
    } else {
        DebugLogF("main", "%s not loaded, its protocol is unavailable: %s", entryPoints.fileName,
                  error.c_str());
    }
}

// Every protocol library takes its debug mode as one int.
using SetDebugModeFn = void (*)(int);

}  // namespace

void LoadProtocolLibraries(bool debugMode) {
    ProtocolLibraries& libraries = Protocols();
    LoadLogged(libraries.pdulink, kPdulinkEntryPoints);
    LoadLogged(libraries.emilink, kEmilinkEntryPoints);
    LoadLogged(libraries.tellink, kTellinkEntryPoints);
    // Each setter name is in its library's required list, so for a loaded library Get never yields
    // null here.
    const std::pair<const RuntimeLibrary*, const char*> setters[] = {
        {&libraries.pdulink, "SMPPSetDebugMode"},
        {&libraries.emilink, "UCPSetDebugMode"},
        {&libraries.tellink, "CIMDSetDebugMode"},
    };
    for (const auto& [library, name] : setters) {
        if (library->Loaded()) {
            library->Get<SetDebugModeFn>(name)(debugMode ? 1 : 0);
        }
    }
    // A call table is handed to routing only for a library that loaded; an unloaded protocol's
    // Set...Api is never called.
    if (libraries.pdulink.Loaded()) {
        const RuntimeLibrary& pdulink = libraries.pdulink;
        routing::SmppApi api;
        api.connect = pdulink.Get<decltype(api.connect)>("SMPPConnect");
        api.bind = pdulink.Get<decltype(api.bind)>("SMPPBind");
        api.submit = pdulink.Get<decltype(api.submit)>("SMPPSubmitMessage");
        api.submitAsync = pdulink.Get<decltype(api.submitAsync)>("SMPPSubmitMessageAsync");
        api.enquireLink = pdulink.Get<decltype(api.enquireLink)>("SMPPEnquireLink");
        api.unbind = pdulink.Get<decltype(api.unbind)>("SMPPUnbind");
        api.yield = pdulink.Get<decltype(api.yield)>("SMPPYield");
        api.errorText = pdulink.Get<decltype(api.errorText)>("SMPPErrorText");
        api.checkLinkStatus = pdulink.Get<decltype(api.checkLinkStatus)>("SMPPCheckLinkStatus");
        api.setReceiveCallback =
            pdulink.Get<decltype(api.setReceiveCallback)>("SMPPSetReceiveMessageCallback");
        api.receiveFromAsyncQ =
            pdulink.Get<decltype(api.receiveFromAsyncQ)>("SMPPReceiveFromAsyncQ");
        routing::SetSmppApi(api);
    }
    if (libraries.emilink.Loaded()) {
        const RuntimeLibrary& emilink = libraries.emilink;
        routing::UcpApi api;
        api.connect = emilink.Get<decltype(api.connect)>("UCPConnect");
        api.bind = emilink.Get<decltype(api.bind)>("UCPBind");
        api.submit = emilink.Get<decltype(api.submit)>("UCPSubmitMessage");
        api.enquireLink = emilink.Get<decltype(api.enquireLink)>("UCPEnquireLink");
        api.yield = emilink.Get<decltype(api.yield)>("UCPYield");
        api.checkLinkStatus = emilink.Get<decltype(api.checkLinkStatus)>("UCPCheckLinkStatus");
        api.errorText = emilink.Get<decltype(api.errorText)>("UCPErrorText");
        api.setReceiveCallback =
            emilink.Get<decltype(api.setReceiveCallback)>("UCPSetReceiveMessageCallback");
        routing::SetUcpApi(api);
    }
    if (libraries.tellink.Loaded()) {
        const RuntimeLibrary& tellink = libraries.tellink;
        routing::CimdApi api;
        api.connect = tellink.Get<decltype(api.connect)>("CIMDConnect");
        api.bind = tellink.Get<decltype(api.bind)>("CIMDBind");
        api.submit = tellink.Get<decltype(api.submit)>("CIMDSubmitMessage");
        api.enquireLink = tellink.Get<decltype(api.enquireLink)>("CIMDEnquireLink");
        api.yield = tellink.Get<decltype(api.yield)>("CIMDYield");
        api.checkLinkStatus = tellink.Get<decltype(api.checkLinkStatus)>("CIMDCheckLinkStatus");
        api.errorText = tellink.Get<decltype(api.errorText)>("CIMDErrorText");
        api.setReceiveCallback =
            tellink.Get<decltype(api.setReceiveCallback)>("CIMDSetReceiveMessageCallbackEx");
        routing::SetCimdApi(api);
    }
}

const RuntimeLibrary& TlsLibrary() {
    static RuntimeLibrary library;
    static std::once_flag once;
    // Concurrent first callers block until the lambda returns, and once it has returned normally
    // the load is never tried again, even when it failed.
    std::call_once(once, [] { LoadLogged(library, kTlsShimEntryPoints); });
    return library;
}

const RuntimeLibrary& DbBridgeLibrary() {
    static RuntimeLibrary library;
    static std::once_flag once;
    std::call_once(once, [] { LoadLogged(library, kDbBridgeEntryPoints); });
    return library;
}

// The three names are required by kTlsShimEntryPoints, so they are non-null when the library
// loaded and all null when it did not.
TlsApi BindTlsApi(const RuntimeLibrary& library) {
    TlsApi api;
    api.initLib = library.Get<decltype(api.initLib)>("sslInitLib");
    api.termLib = library.Get<decltype(api.termLib)>("sslTermLib");
    api.serverCertExists = library.Get<decltype(api.serverCertExists)>("sslServerCertExists");
    return api;
}

// Both names are in dbbridge's optional list, so either pointer can be null even when the library
// loaded.
DbBridgeApi BindDbBridgeApi(const RuntimeLibrary& library) {
    DbBridgeApi api;
    api.testDatabaseOk = library.Get<decltype(api.testDatabaseOk)>("sqlTestDatabaseOK");
    api.messageIdCloseAll =
        library.Get<decltype(api.messageIdCloseAll)>("sqlSMSCMessageIdCloseAll");
    return api;
}

}  // namespace msgrelay::app
