// The committed inputs of the library's fuzz targets (fuzz/corpus/<target>/), replayed through
// the same checks the fuzzers run, so the ordinary and sanitizer builds check them too.
#include "SkinNameInput.h"
#include "StyleSheetInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> contents(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs every file of one target's corpus; the number replayed.
int replay(const char* target, const std::function<void(const std::vector<std::uint8_t>&)>& run) {
    int replayed = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(ZT_TESSEL_FUZZ_DIR) / "corpus" / target)) {
        if (!entry.is_regular_file()) continue;
        SCOPED_TRACE(entry.path().string());
        run(contents(entry.path()));
        ++replayed;
    }
    return replayed;
}

}  // namespace

TEST(FuzzCorpusTest, StyleSheetInputsParseAndLookUpCleanly) {
    stylefuzz::StyleSheetRun run;
    EXPECT_GT(replay("StyleSheetFuzzer", [&](const std::vector<std::uint8_t>& bytes) { run.run(bytes.data(), bytes.size()); }), 0);
}

TEST(FuzzCorpusTest, SafeSkinNamesStayInsideTheSkinFolder) {
    EXPECT_GT(replay("SkinNameFuzz",
                     [](const std::vector<std::uint8_t>& bytes) {
                         EXPECT_TRUE(skinnamefuzz::safeNamesStayInside(bytes.data(), bytes.size()));
                     }),
              0);
}
