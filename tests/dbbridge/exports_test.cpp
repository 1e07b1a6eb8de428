// The gateway binds libdbbridge.so by name at run time: every entry point it asks for must be
// exported with C linkage from the library beside the program.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace msgrelay::testing {
namespace {

// Returns the directory of the running test binary, trailing slash included, from the
// /proc/self/exe link; readlink writes no terminator, and one byte is kept spare. On failure it
// returns an empty string, so the caller passes the bare library name and dlopen searches its
// usual path.
std::string ProgramDirectory() {
    char path[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    // A path with no slash gives rfind npos, and npos + 1 wraps to 0, so the result is empty.
    std::string exe(path, static_cast<size_t>(length));
    return exe.substr(0, exe.rfind('/') + 1);
}

TEST(DbBridgeExports, EveryRequiredAndOptionalEntryPointResolves) {
    const std::string library = ProgramDirectory() + "libdbbridge.so";
    // RTLD_NOW binds every undefined symbol at load, so a library with an unresolved dependency
    // fails here rather than at its first call.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();

    const char* const kRequired[] = {
        "sqlSMSCMessageIdGet2",
        "sqlSMSCMessageIdAdd",
        "sqlMMSCMigrateUserDB",
        "sqlMMSCFindUserRecord",
        "sqlMMSCFindAlias",
        "sqlMMSCGetUserCount",
        "sqlMMSCGetUserRecord",
        "sqlMMSCDeleteUser",
        "sqlMMSCAddUser",
        "sqlMMSCAddOrModifyUser",
        "sqlMMSCFindUserRecordNumber",
        "sqlMMSCOpenUserDB",
        "sqlMMSCCloseUserDB",
        "sqlMMSLocalIDGet",
        "sqlMMSLocalIDAdd",
        "sqlMMSRemoteIDGet",
        "sqlMMSRemoteIDAdd",
    };
    // Checked exactly like the required names; the split only labels the failure message.
    const char* const kOptional[] = {
        "sqlSMSCMessageIdGetQuick",
        "sqlSMSCMessageIdCloseAll",
        "sqlSMSCMessageIdAddBegin",
        "sqlSMSCMessageIdAddEnd",
        "sqlSMSCMessageIdYield",
        "sqlShortURLAdd",
        "sqlShortURLGet",
        "sqlShortURLCleanUp",
        "sqlTestDatabaseOK",
        "sqlSARIDGet",
        "sqlSARIDAdd",
        "sqlSMSEMailTrackGet",
        "sqlSMSEMailTrackAdd",
    };
    // EXPECT rather than ASSERT, so one run reports every missing name.
    for (const char* name : kRequired) {
        EXPECT_NE(dlsym(handle, name), nullptr) << "required " << name;
    }
    for (const char* name : kOptional) {
        EXPECT_NE(dlsym(handle, name), nullptr) << "optional " << name;
    }
    dlclose(handle);
}

}  // namespace
}  // namespace msgrelay::testing
