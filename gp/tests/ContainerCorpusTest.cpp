// The container fuzz target's corpus is made by the library's own writer; the corpus and every
// crash the fuzzer found are replayed here.
#include "ContainerWalk.h"

#include "QV/GP/FileTypeRegistry.h"

#include "platform/testing.h"
#include "support/ContainerBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace containertest;
namespace stdfs = std::filesystem;

namespace {

class ContainerCorpusTest : public ::testing::Test {
protected:
    ContainerCorpusTest() {
        QV::GP::FileTypeRegistry::init();
        platform::testing::setDrive('F', root.path().string(), DRIVE_FIXED);
    }
    ~ContainerCorpusTest() override {
        QV::GP::FileTypeRegistry::shutdown();
        platform::testing::resetDrives();
    }
    static Bytes read(const stdfs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // A container written by the library in parts of partSize bytes, as a fuzz input.
    Bytes fuzzInput(const std::vector<Toc>& tocs, std::uint16_t partSize) {
        EXPECT_TRUE(writeContainer(u"F:\\w.ctn", tocs, partSize));
        Bytes stream = read(root.path() / "w.ctn");
        int parts = 1;
        for (; stdfs::exists(root.path() / ("w.part" + std::to_string(parts))); ++parts) {
            Bytes more = read(root.path() / ("w.part" + std::to_string(parts)));
            stream.insert(stream.end(), more.begin(), more.end());
        }
        EXPECT_LE(parts, 4);
        Bytes input = {static_cast<std::uint8_t>(parts - 1), static_cast<std::uint8_t>(partSize),
                       static_cast<std::uint8_t>(partSize >> 8)};
        input.insert(input.end(), stream.begin(), stream.end());
        for (int k = 0; k < parts; ++k)
            stdfs::remove(root.path() / (k == 0 ? std::string("w.ctn") : "w.part" + std::to_string(k)));
        return input;
    }

    platform::FreshRoot root;
};

}  // namespace

TEST_F(ContainerCorpusTest, TheCorpusIsWhatTheLibraryWrites) {
    const Toc plain{0, false, {{u"a", 1, 1, "alpha"}, {u"b", 2, 1, "beta"}}};
    const Toc mapped{0, true, {{u"x", 30, 2, "x two"}, {u"x", 10, 5, "x five"}, {u"y", 20, 1, "y"}}};
    const Toc wide{1, true, {{u"wide", 7, 1, std::string(300, 'w')}, {u"w2", 3, 4, "w2"}}};
    const struct {
        const char* name;
        Bytes input;
    } corpus[] = {
        {"one-part", fuzzInput({plain}, 4000)},
        {"three-parts", fuzzInput({mapped, plain}, 600)},
        {"long-records", fuzzInput({wide}, 1500)},
        {"two-tocs", fuzzInput({plain, mapped}, 900)},
    };
    const stdfs::path folder = stdfs::path(GP_FUZZ_DIR) / "corpus" / "container";
    for (const auto& entry : corpus) {
        if (std::getenv("ZT_WRITE_CORPUS")) {
            std::ofstream(folder / entry.name, std::ios::binary)
                .write(reinterpret_cast<const char*>(entry.input.data()), entry.input.size());
        }
        EXPECT_EQ(read(folder / entry.name), entry.input) << entry.name;
    }
}

TEST_F(ContainerCorpusTest, CorpusAndCrashFixturesAreWalkedSafely) {
    int replayed = 0;
    for (const char* kind : {"corpus", "crashes"}) {
        const stdfs::path folder = stdfs::path(GP_FUZZ_DIR) / kind / "container";
        if (!stdfs::exists(folder)) continue;
        for (const auto& file : stdfs::directory_iterator(folder)) {
            if (file.path().filename() == ".gitkeep") continue;
            const Bytes input = read(file.path());
            SCOPED_TRACE(file.path().string());
            if (containerfuzz::layOut(input.data(), input.size(), root.path())) containerfuzz::walk(u"F:\\c.ctn");
            ++replayed;
        }
    }
    EXPECT_GE(replayed, 4);
    // The corpus containers hold what was written into them.
    const Bytes input = read(stdfs::path(GP_FUZZ_DIR) / "corpus" / "container" / "three-parts");
    ASSERT_TRUE(containerfuzz::layOut(input.data(), input.size(), root.path()));
    EXPECT_TRUE(stdfs::exists(root.path() / "c.part2"));
    EXPECT_EQ(containerfuzz::readItem(u"F:\\c.ctn<x"), 6u);
    EXPECT_EQ(containerfuzz::readItem(u"F:\\c.ctn<<20>"), 1u);
}
