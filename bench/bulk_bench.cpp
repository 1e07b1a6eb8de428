// Bulk expansion throughput: a job of 2 templates x N recipients expanded into queue files by
// the bulk queue (one pass of ProcessBulkQueue, no pacing), beside the floor the store cannot go
// below: the same 2N files written with CreateFileAtomically alone (an unnamed file linked into
// place), as store_bench's create step does. Prints queue files per second for both and the ratio
// bulk/floor; the difference is reading the lists, building names and contents, and the
// progress record written after every file (what makes a killed expansion resumable).
//
// Every figure is the median of several rounds; floor and bulk take turns going first.
//
// Usage: bulk_bench [--dir DIRECTORY] [--recipients N] [--rounds N]
//   --dir         where the trees are built (default $TMPDIR or /tmp); removed afterwards
//   --recipients  recipients of the job (default 10000)
//   --rounds      rounds (default 5)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store/bulk_queue.h"
#include "store/bulk_rules.h"
#include "store/unique_ids.h"

namespace msgrelay {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kTemplate =
    "[SMS]\r\nSubmittedBy=127.0.0.1\r\nSubmitUser=bench\r\nSender=12345\r\n"
    "Data=" +
    std::string(153, 'b') + "\r\nUDH=050003010201\r\n";

constexpr unsigned kTemplates = 2;
constexpr long kListSize = 10000;  // lines per list, as MaxQDirEntries gives them

std::string LineName(unsigned i) {
    char name[64];
    snprintf(name, sizeof name, "SAR-B4477%07u-%x-2-@@CTR@@.req", i, i & 0xFF);
    return name;
}

void WriteJob(const std::string& job, unsigned recipients) {
    std::filesystem::create_directories(job);
    for (unsigned t = 1; t <= kTemplates; ++t) {
        platform::CreateFileAtomically(job, "M" + std::to_string(t) + ".REQ", kTemplate);
    }
    std::string list;
    unsigned listNumber = 0;
    for (unsigned i = 0; i < recipients; ++i) {
        list += LineName(i) + "=4477" + std::to_string(1000000 + i) + "\r\n";
        if ((i + 1) % kListSize == 0 || i + 1 == recipients) {
            char name[32];
            snprintf(name, sizeof name, "R%07u.BLK", ++listNumber);
            platform::CreateFileAtomically(job, name, list);
            list.clear();
        }
    }
}

double BulkRun(const std::string& root, unsigned recipients, UniqueIdGenerator& ids) {
    std::filesystem::remove_all(root);
    WriteJob(root + "BULKQ/B1/", recipients);
    std::filesystem::create_directories(root + "Q");
    BulkQueueOptions options;
    options.bulkDirectory = root + "BULKQ/";
    options.queueDirectory = root + "Q/";
    options.maxQDirEntries = 1L << 30;  // no pacing: the expansion alone is measured
    options.ids = &ids;
    options.now = [] { return SendTime{2026, 12, 13, 0, 0}; };
    options.stopping = [] { return false; };
    options.pause = [](unsigned, int) { return false; };
    options.written = [](const std::string&) {};
    const auto start = Clock::now();
    const BulkPassResult pass = ProcessBulkQueue(options);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (pass.filesWritten != kTemplates * recipients) {
        fprintf(stderr, "bulk wrote %zu files, expected %u\n", pass.filesWritten,
                kTemplates * recipients);
        exit(1);
    }
    return pass.filesWritten / seconds;
}

double FloorRun(const std::string& root, unsigned recipients) {
    std::filesystem::remove_all(root);
    const std::string dir = root + "Q/####0001/";
    std::filesystem::create_directories(dir);
    BulkListLine line;
    const auto start = Clock::now();
    for (unsigned i = 0; i < recipients; ++i) {
        line.phone = "4477" + std::to_string(1000000 + i);
        for (unsigned t = 1; t <= kTemplates; ++t) {
            char name[64];
            snprintf(name, sizeof name, "SAR-B4477%07u-%x-2-%u.req", i, i & 0xFF, t);
            platform::CreateFileAtomically(dir, name,
                                           kTemplate + "PhoneNumber=" + line.phone + "\r\n");
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return kTemplates * recipients / seconds;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace
}  // namespace msgrelay

int main(int argc, char** argv) {
    using namespace msgrelay;
    const char* tmp = getenv("TMPDIR");
    std::string base = tmp != nullptr ? tmp : "/tmp";
    unsigned recipients = 10000;
    unsigned rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--dir") == 0 && i + 1 < argc) {
            base = argv[++i];
        } else if (strcmp(argv[i], "--recipients") == 0 && i + 1 < argc) {
            recipients = static_cast<unsigned>(strtoul(argv[++i], nullptr, 10));
        } else if (strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = static_cast<unsigned>(strtoul(argv[++i], nullptr, 10));
        } else {
            fprintf(stderr, "usage: bulk_bench [--dir DIRECTORY] [--recipients N] [--rounds N]\n");
            return 2;
        }
    }
    const std::string root = base + "/bulk_bench." + std::to_string(getpid()) + "/";
    UniqueIdGenerator ids(base + "/bulk_bench." + std::to_string(getpid()) + ".UID.DAT");
    std::vector<double> bulk;
    std::vector<double> floor;
    for (unsigned r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            floor.push_back(FloorRun(root, recipients));
            bulk.push_back(BulkRun(root, recipients, ids));
        } else {
            bulk.push_back(BulkRun(root, recipients, ids));
            floor.push_back(FloorRun(root, recipients));
        }
    }
    std::filesystem::remove_all(root);
    std::filesystem::remove(base + "/bulk_bench." + std::to_string(getpid()) + ".UID.DAT");
    const double b = Median(bulk);
    const double f = Median(floor);
    printf("bulk expansion, %u templates x %u recipients (median of %u rounds)\n", kTemplates,
           recipients, rounds);
    printf("  floor (CreateFileAtomically only): %10.0f files/s\n", f);
    printf("  bulk queue expansion:              %10.0f files/s  (%.2f of the floor)\n", b, b / f);
    return 0;
}
