// The PHP bridge: runs a script under the script directory (PHPDir) for the web server's
// "/PHP/" requests and for the gateway's own in-process calls, on a pool of FastCGI workers, or
// as a one-shot CGI process when no worker could take the request, and turns its CGI output into
// an HTTP answer. Callers that are not on this host are refused before anything runs, unless
// PHPAllowRemote says otherwise.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "php/php_answer.h"
#include "php/php_request.h"
#include "php/php_workers.h"

namespace msgrelay::php {

struct PhpSettings {
    std::string scriptDirectory;  // PHPDir
    bool allowRemote = false;     // PHPAllowRemote
    ExchangeLimits limits;        // PHPMaxThreads, PHPMaxRequests
};

// The settings as a request reads them: PHPMaxThreads above 50 is 50; PHPMaxRequests 0 gives
// 50000, below 500 gives 500.
PhpSettings ReadPhpSettings();
unsigned PoolSize(long configured);
unsigned WorkerMaxRequests(long configured);

class PhpBridge {
public:
    // `phpCgi` empty: PHP is not installed. `fastCgi`: workers are used. `environment`: the
    // gateway's own ("NAME=value"), passed on to the scripts. `serverSoftware`: the product
    // banner scripts see as SERVER_SOFTWARE.
    PhpBridge(std::string phpCgi, bool fastCgi, std::vector<std::string> environment,
              std::string serverSoftware = "msgrelay");

    PhpAnswer Process(const CgiRequest& request, AnswerForm form, const PhpSettings& settings);

    PhpWorkerPool* Pool() { return pool_.get(); }  // null without FastCGI
    unsigned OneShotRuns() const { return oneShotRuns_.load(); }

private:
    const std::string phpCgi_;
    const std::string serverSoftware_;
    std::vector<std::string> environment_;
    std::vector<char*> environmentPointers_;
    std::unique_ptr<PhpWorkerPool> pool_;
    std::atomic<unsigned> oneShotRuns_{0};
};

// The gateway's bridge, made on the first request (php-cgi found and probed then). The banner
// scripts see as SERVER_SOFTWARE is set by the program before the first request.
void SetPhpServerSoftware(std::string serverSoftware);
PhpAnswer ProcessPhpRequest(const CgiRequest& request, AnswerForm form);
// The minute tick: workers idle past PHPProcessIdleTimeout are ended.
void CloseIdlePhpWorkers();
// Shutdown: every worker is ended.
void ClosePhpWorkers();

}  // namespace msgrelay::php
