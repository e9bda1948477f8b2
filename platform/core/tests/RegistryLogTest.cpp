#include "RegistryLogReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace platform::DETAIL;

namespace {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The fuzz corpus, and every input the fuzz target ever crashed on, replayed as it replays them.
TEST(RegistryLogTest, EveryFuzzInputReplaysSoundly) {
    int files = 0;
    for (const char* folder : {"corpus", "crashes"}) {
        std::filesystem::path dir = std::filesystem::path(REGISTRY_FUZZ_DIR) / folder;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            SCOPED_TRACE(entry.path().string());
            auto bytes = readBytes(entry.path());
            Hive hive;
            EXPECT_TRUE(replaysSoundly(bytes.data(), bytes.size(), hive));
            ++files;
        }
    }
    EXPECT_GT(files, 0);
}

TEST(RegistryLogTest, ReplayAppliesChangesInOrderAndStopsAtARecordCutShort) {
    auto replay = [](const char* name) {
        auto bytes = readBytes(std::filesystem::path(REGISTRY_FUZZ_DIR) / "corpus" / name);
        Hive hive;
        EXPECT_TRUE(isLogHeader(bytes.data(), bytes.size()));
        replayChanges(bytes.data() + kLogHeaderSize, bytes.size() - kLogHeaderSize, hive);
        return hive;
    };
    // The key and its parents; the value set twice (keeping its first name) and then deleted.
    Hive written = replay("create-set-delete");
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written.at(u"SOFTWARE\\QUORVANE\\PANEL").path, u"Software\\Quorvane\\Panel");
    EXPECT_TRUE(written.at(u"SOFTWARE\\QUORVANE\\PANEL").values.empty());
    Hive torn = replay("torn-tail");
    ASSERT_EQ(torn.count(u"KEY"), 1u);
    EXPECT_TRUE(torn.at(u"KEY").values.empty());
}
