#pragma once
// For tests: points ZT_PLATFORM_ROOT (the stand-ins' state: registry hives, runtime folder) at a
// new empty folder below the build's test folder, named after the running test, for the
// lifetime of the object.
#include <gtest/gtest.h>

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
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "root";
        for (char& c : name)
            if (c == '/') c = '_';
        static int count = 0;
        path_ = folder / (name + "." + std::to_string(::getpid()) + "." + std::to_string(++count));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        ::setenv("ZT_PLATFORM_ROOT", path_.c_str(), 1);
    }
    ~FreshRoot() { ::unsetenv("ZT_PLATFORM_ROOT"); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace platform
