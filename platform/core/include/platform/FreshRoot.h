#pragma once
// For tests only: points ZT_PLATFORM_ROOT (the stand-ins' state: registry hives, runtime
// folder) at a new empty folder below $ZT_TEST_TMP (else the system's temporary folder) for the
// lifetime of the object; then the root set before it (the test process's own) is set again.
#include "platform/PlatformRoot.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace platform {

class FreshRoot {
public:
    FreshRoot() {
        const char* base = std::getenv("ZT_TEST_TMP");
        std::filesystem::path folder = base && *base ? base : std::filesystem::temp_directory_path().string();
        static int count = 0;
        path_ = folder / ("root." + std::to_string(::getpid()) + "." + std::to_string(++count));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        // A root others could write to is refused, whatever the umask the tests run under.
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all);
        if (const char* before = std::getenv("ZT_PLATFORM_ROOT")) before_ = before;
        platform::setRootVariable(path_.c_str());
    }
    ~FreshRoot() {
        if (before_.empty())
            platform::setRootVariable(nullptr);
        else
            platform::setRootVariable(before_.c_str());
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    FreshRoot(const FreshRoot&) = delete;
    FreshRoot& operator=(const FreshRoot&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    std::string before_;
};

}  // namespace platform
