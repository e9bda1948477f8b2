// Every committed fuzz input (the seed corpus and each crash the fuzzers found) replayed through
// the same entry the fuzzers use, so the normal and sanitizer builds check them too.
#include "FuzzInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// corpus/<target>/... and crashes/<target>-...: the target from the folder or the name.
bool targetOf(const std::string& key, fuzzing::eTarget& target) {
    const struct {
        const char* name;
        fuzzing::eTarget target;
    } names[] = {{"png", fuzzing::eTarget::Png},
                 {"jpeg", fuzzing::eTarget::Jpeg},
                 {"tga", fuzzing::eTarget::Tga},
                 {"properties", fuzzing::eTarget::Properties}};
    for (const auto& n : names)
        if (key.rfind(n.name, 0) == 0) {
            target = n.target;
            return true;
        }
    return false;
}

std::vector<std::uint8_t> contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(FuzzReplay, CorpusAndCrashesRunCleanly) {
    const fs::path root = ZT_UIA_FUZZ_DIR;
    int replayed = 0;
    for (const char* folder : {"corpus", "crashes"}) {
        if (!fs::exists(root / folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            if (!entry.is_regular_file()) continue;
            const fs::path relative = fs::relative(entry.path(), root / folder);
            fuzzing::eTarget target = fuzzing::eTarget::Png;
            ASSERT_TRUE(targetOf(relative.begin()->string(), target)) << relative;
            const auto bytes = contents(entry.path());
            fuzzing::run(target, bytes.data(), bytes.size());
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}
