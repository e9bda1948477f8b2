/*
 * Keeps one process-wide reporter behind a mutex. setRegistryReportSink replaces the sink.
 * reportRegistryProblem drops any cause it has already told, then passes "registry: " plus the
 * message to the sink or, when none is set, writes it to standard error and flushes.
 */
#include "RegistryReport.h"

#include "platform/RegistryStore.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace platform {
namespace {

struct Reporter {
    std::mutex mutex;
    RegistryReportSink sink;
    std::set<std::string> told;
};

Reporter& reporter() {
    static auto* r = new Reporter;  // also for writes made while the process ends
    return *r;
}

}  // namespace

void setRegistryReportSink(RegistryReportSink sink) {
    Reporter& r = reporter();
    std::lock_guard<std::mutex> guard(r.mutex);
    r.sink = std::move(sink);
}

namespace DETAIL {

void reportRegistryProblem(const std::string& cause, const std::string& message) {
    Reporter& r = reporter();
    std::lock_guard<std::mutex> guard(r.mutex);
    // The cause is recorded before anything is written, so a sink set later still never sees a
    // cause that was already told.
    if (!r.told.insert(cause).second) return;
    const std::string line = "registry: " + message;
    if (r.sink) {
        r.sink(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

}  // namespace DETAIL
}  // namespace platform
