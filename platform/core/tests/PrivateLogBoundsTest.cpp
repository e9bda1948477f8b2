// A log under the platform root keeps to its bound, folds repeats, and loses nothing silently
// when the disk refuses it for a while.
#include "platform/FreshRoot.h"
#include "platform/PlatformRoot.h"
#include "DiskFullAt.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string textOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    fs::permissions(path.parent_path(), fs::perms::owner_all);
    std::ofstream(path, std::ios::binary) << text;
}

// Each line written and flushed, as the programs write theirs.
void writeLines(std::FILE* log, const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        std::fputs(line.c_str(), log);
        std::fflush(log);
    }
}

using platform::testing::DiskFullAt;

}  // namespace

// Past its bound the log becomes <name>.1 (the one before it goes), whether it grows past it in
// this run or was found past it at the start.
TEST(PrivateLogBoundsTest, ALogPastItsBoundIsRotatedKeepingOneOlder) {
    struct Case {
        const char* name;
        std::string found;
        std::vector<std::string> written;
        std::string older, current;
    } cases[] = {
        {"found past it", std::string(120, 'o') + "\n", {"new\n"}, std::string(120, 'o') + "\n", "new\n"},
        {"grown past it", "", {"a123456789012345678901234567890123456789\n", "b123456789012345678901234567890123456789\n",
                               "c123456789012345678901234567890123456789\n"},
         "a123456789012345678901234567890123456789\nb123456789012345678901234567890123456789\n",
         "c123456789012345678901234567890123456789\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FreshRoot root;
        const fs::path log = root.path() / "log" / "a.log";
        writeText(log.string() + ".1", "the oldest\n");
        if (!c.found.empty()) writeText(log, c.found);
        std::string error;
        std::FILE* file = platform::openPrivateLog("a.log", error, {100, 1024});
        ASSERT_NE(file, nullptr) << error;
        writeLines(file, c.written);
        std::fclose(file);
        EXPECT_EQ(textOf(log.string() + ".1"), c.older);
        EXPECT_EQ(textOf(log), c.current);
    }
}

// A line that comes again and again but for its time stamp and numbers is written a few times
// (devices that arrive together, each with its serial number), then counted; a line that comes
// only twice is written twice.
TEST(PrivateLogBoundsTest, ALineRepeatedInARowIsFoldedWithItsCountAndTimes) {
    platform::FreshRoot root;
    std::string error;
    std::FILE* file = platform::openPrivateLog("a.log", error);
    ASSERT_NE(file, nullptr) << error;
    auto panic = [](int i) {
        return "2026-12-17 10:00:" + std::to_string(10 + i) + ".000 engine panic at bus frame " +
               std::to_string(1000 + i) + "\n";
    };
    std::vector<std::string> lines;
    for (int i = 1; i <= 14; ++i) lines.push_back(panic(i));
    lines.insert(lines.end(), {"2026-12-17 10:01:07.000 stop\n", "2026-12-17 10:01:08.000 stop\n",
                               "2026-12-17 10:01:09.000 start\n"});
    writeLines(file, lines);
    std::fclose(file);
    std::string expected;
    for (int i = 1; i <= 11; ++i) expected += panic(i);
    expected += "2026-12-17 10:00:24.000 lines like the one before came 3 more times, from 2026-12-17 10:00:22.000 to "
                "2026-12-17 10:00:24.000\n"
                "2026-12-17 10:01:07.000 stop\n"
                "2026-12-17 10:01:08.000 stop\n"
                "2026-12-17 10:01:09.000 start\n";
    EXPECT_EQ(textOf(root.path() / "log" / "a.log"), expected);
}

// While the disk refuses the log, its lines are held and written once it takes them again, after
// the end of a line it cut short; those past the bound to hold are counted instead. A line a
// run before left cut short is ended first too.
TEST(PrivateLogBoundsTest, LinesTheDiskRefusedAreWrittenLaterOrCounted) {
    auto line = [](int n) { return "line " + std::string(1, static_cast<char>('a' + n)) + " of twenty b.\n"; };
    struct Case {
        const char* name;
        std::size_t kept;
        std::string expected;
    } cases[] = {
        {"all held", 1024, "cut\n" + line(1) + line(2) + "line d \n" + line(3) + line(4) + line(5) + "after\n"},
        {"one held", 20, "cut\n" + line(1) + line(2) + "line d \n" + line(3) +
                             "2 lines of this log could not be written: " + std::strerror(EFBIG) + "\nafter\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FreshRoot root;
        const fs::path log = root.path() / "log" / "a.log";
        writeText(log, "cut");
        std::string error;
        std::FILE* file = platform::openPrivateLog("a.log", error, {1u << 20, c.kept});
        ASSERT_NE(file, nullptr) << error;
        {
            DiskFullAt full(51);
            writeLines(file, {line(1), line(2), line(3), line(4), line(5)});
        }
        writeLines(file, {"after\n"});
        std::fclose(file);
        EXPECT_EQ(textOf(log), c.expected);
    }
}
