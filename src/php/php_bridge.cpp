/*
 * Runs PHP requests through one process-wide PhpBridge. The bridge checks the caller, resolves the
 * script, builds the CGI environment, and tries the FastCGI pool before a one-shot php-cgi run.
 * InitPhp makes the bridge once under a mutex and publishes it through an atomic pointer, so later
 * requests read it without locking, and the idle tick and shutdown only touch a bridge that
 * already exists. The banner is copied into the bridge when it is made, so SetPhpServerSoftware
 * must run before the first request. Settings are reread on every request.
 */
#include "php/php_bridge.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "core/debug_log.h"
#include "core/directories.h"
#include "core/ini.h"
#include "core/settings.h"
#include "php/php_oneshot.h"
#include "php/php_process.h"
#include "php/setting_keys.h"

namespace msgrelay::php {
namespace {

constexpr const char* kSource = "ProcessPHPRequest";

std::string RequestLine(std::string_view text) {
    return std::string(text.substr(0, std::min(text.find_first_of("\r\n"), text.size())));
}

// Example: "/var/www//" becomes "/var/www"; "/" alone stays "/".
std::string WithoutTrailingSlash(std::string directory) {
    while (directory.size() > 1 && directory.back() == '/') {
        directory.pop_back();
    }
    return directory;
}

// The gateway's environment as it is when the bridge is made, copied as "NAME=value" strings.
std::vector<std::string> OwnEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        entries.emplace_back(*entry);
    }
    return entries;
}

}  // namespace

// Example: 0 or a negative count gives 1 slot; anything above kMaxWorkers gives kMaxWorkers.
unsigned PoolSize(long configured) {
    return static_cast<unsigned>(std::clamp<long>(configured, 1, kMaxWorkers));
}

// Example: 0 gives 50000, 100 gives 500, and values beyond 0x7FFFFFFF are capped there.
unsigned WorkerMaxRequests(long configured) {
    if (configured <= 0) {
        return 50000;
    }
    return static_cast<unsigned>(std::clamp<long>(configured, 500, 0x7FFFFFFF));
}

PhpSettings ReadPhpSettings() {
    PhpSettings settings;
    settings.scriptDirectory = PhpDirectory();
    settings.allowRemote = IsTrueSetting(GatewaySetting(PhpKey("PHPAllowRemote"), "No"));
    settings.limits.slots =
        PoolSize(ParseNumberSetting(GatewaySetting(PhpKey("PHPMaxThreads"), "10")));
    settings.limits.maxRequests =
        WorkerMaxRequests(ParseNumberSetting(GatewaySetting(PhpKey("PHPMaxRequests"), "50000")));
    // Record dumps need both the debug log and PHPFastCGIDebug to be on.
    settings.limits.dumpRecords =
        DebugEnabled() && IsTrueSetting(GatewaySetting(PhpKey("PHPFastCGIDebug"), "No"));
    return settings;
}

PhpBridge::PhpBridge(std::string phpCgi, bool fastCgi, std::vector<std::string> environment,
                     std::string serverSoftware)
    : phpCgi_(std::move(phpCgi)),
      serverSoftware_(std::move(serverSoftware)),
      environment_(std::move(environment)) {
    // The pointers point into environment_'s strings, so environment_ must not change after this
    // or they dangle; the null appended below ends the array.
    for (std::string& entry : environment_) {
        environmentPointers_.push_back(entry.data());
    }
    environmentPointers_.push_back(nullptr);
    if (fastCgi && !phpCgi_.empty()) {
        pool_ = std::make_unique<PhpWorkerPool>(phpCgi_, environment_);
    }
}

PhpAnswer PhpBridge::Process(const CgiRequest& request, AnswerForm form,
                             const PhpSettings& settings) {
    DebugLog(kSource, RequestLine(request.text) + " from " + request.peer);
    // Refusal comes first, before the script is looked up or anything runs.
    if (!MayRunScripts(request.peer, settings.allowRemote)) {
        return FailureAnswer(PhpFailure::kRemoteRefused, form);
    }
    const ScriptTarget target = ReadScriptTarget(request.text);
    const std::optional<std::string> scriptFile =
        ResolveScriptFile(settings.scriptDirectory, target.path);
    if (!scriptFile) {
        return FailureAnswer(PhpFailure::kFileNotFound, form, target.path);
    }
    if (phpCgi_.empty()) {
        return FailureAnswer(PhpFailure::kPhpNotFound, form);
    }
    const std::string documentRoot = WithoutTrailingSlash(settings.scriptDirectory);
    const CgiParams params =
        BuildCgiEnvironment(request, target, serverSoftware_, *scriptFile, target.path,
                            documentRoot, environmentPointers_.data());
    // Only a POST passes a body: the bytes after the request's header.
    const std::string_view body =
        target.method == "POST" ? request.text.substr(request.headerLength) : std::string_view();
    if (pool_) {
        ExchangeOutcome outcome = pool_->Run(params, body, settings.limits);
        // Any result other than kAnswered or kFailed falls through to the one-shot run below.
        if (outcome.result == ExchangeResult::kAnswered) {
            return BuildCgiAnswer(outcome.output, form);
        }
        DebugLog(kSource, outcome.failure);
        DebugLog(kSource, "FastCGI Request Failed");
        if (outcome.result == ExchangeResult::kFailed) {
            // The script may have run (and done what it does): it is not run a second time.
            return FailureAnswer(PhpFailure::kNotRun, form);
        }
    }
    // Counts every one-shot run, including those made because there is no pool.
    ++oneShotRuns_;
    const std::optional<std::string> output = RunOneShot(phpCgi_, params, body, documentRoot);
    if (!output) {
        return FailureAnswer(PhpFailure::kNotRun, form);
    }
    return BuildCgiAnswer(*output, form);
}

namespace {

struct GatewayBridge {
    std::mutex lock;  // making the bridge, and the banner before it
    std::unique_ptr<PhpBridge> bridge;
    std::atomic<PhpBridge*> ready{nullptr};  // the bridge once made: requests read only this
    std::string serverSoftware = "msgrelay";
};

GatewayBridge& Gateway() {
    static GatewayBridge gateway;
    return gateway;
}

PhpBridge& InitPhp() {
    GatewayBridge& gateway = Gateway();
    // Acquire pairs with the release store below, so a bridge seen here is fully built.
    if (PhpBridge* bridge = gateway.ready.load(std::memory_order_acquire)) {
        return *bridge;
    }
    std::lock_guard held(gateway.lock);
    // Checked again under the lock so that concurrent first requests make only one bridge.
    if (!gateway.bridge) {
        const std::string phpCgi = FindPhpCgi(getenv("PHPRC"), getenv("PATH"));
        bool fastCgi = false;
        if (phpCgi.empty()) {
            DebugLog("InitPHP", "PHP support not loaded, php-cgi was not found");
        } else {
            DebugLog("InitPHP", "PHP support is loaded");
            DebugLog("InitPHP", phpCgi);
            // FastCGI is on unless the setting turns it off, and it is used only if probing
            // php-cgi succeeds.
            if (IsTrueSetting(GatewaySetting(PhpKey("PHPFastCGIEnable"), "Yes"))) {
                fastCgi = ProbeFastCgi(phpCgi);
                if (fastCgi) {
                    DebugLog("InitPHP", "PHP module supports FastCGI");
                }
            }
        }
        gateway.bridge =
            std::make_unique<PhpBridge>(phpCgi, fastCgi, OwnEnvironment(), gateway.serverSoftware);
        gateway.ready.store(gateway.bridge.get(), std::memory_order_release);
    }
    return *gateway.bridge;
}

PhpBridge* ExistingBridge() {
    return Gateway().ready.load(std::memory_order_acquire);
}

}  // namespace

void SetPhpServerSoftware(std::string serverSoftware) {
    std::lock_guard held(Gateway().lock);
    Gateway().serverSoftware = std::move(serverSoftware);
}

PhpAnswer ProcessPhpRequest(const CgiRequest& request, AnswerForm form) {
    PhpAnswer answer = InitPhp().Process(request, form, ReadPhpSettings());
    DebugLog(kSource, answer.head);
    return answer;
}

void CloseIdlePhpWorkers() {
    PhpBridge* bridge = ExistingBridge();
    // A timeout of 0 or less turns idle closing off; the setting is read even when no bridge
    // exists yet.
    const long minutes = ParseNumberSetting(GatewaySetting(PhpKey("PHPProcessIdleTimeout"), "120"));
    if (bridge != nullptr && bridge->Pool() != nullptr && minutes > 0) {
        bridge->Pool()->CloseIdle(std::chrono::minutes(minutes));
    }
}

void ClosePhpWorkers() {
    // ExistingBridge never creates the bridge, so shutdown does not start PHP just to stop it.
    if (PhpBridge* bridge = ExistingBridge(); bridge != nullptr && bridge->Pool() != nullptr) {
        bridge->Pool()->CloseAll();
    }
}

}  // namespace msgrelay::php
