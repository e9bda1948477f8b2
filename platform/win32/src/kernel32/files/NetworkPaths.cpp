// The record of network and device paths that file calls were asked about.
#include "kernel32/files/FileSystem.h"

#include "platform/testing/files.h"

#include <mutex>

namespace {

struct NetworkPaths {
    std::mutex mutex;
    std::vector<std::u16string> paths;
};

NetworkPaths& touched() {
    static NetworkPaths* n = new NetworkPaths;
    return *n;
}

}  // namespace

void platform::win32::fs::noteNetworkPath(const std::u16string& path) {
    std::lock_guard<std::mutex> g(touched().mutex);
    touched().paths.push_back(path);
}

std::vector<std::u16string> platform::testing::networkPathsTouched() {
    std::lock_guard<std::mutex> g(touched().mutex);
    return touched().paths;
}

void platform::testing::clearNetworkPathsTouched() {
    std::lock_guard<std::mutex> g(touched().mutex);
    touched().paths.clear();
}
