// A skin whose style sheet cannot be used: the panel shows its own look, and the log under the
// platform root (and standard error) says which file and why.
#include "ProgramFixture.h"

#include "platform/PlatformRoot.h"
#include "platform/Text.h"

#include <fstream>
#include <random>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace cpltest {
namespace {

namespace fs = std::filesystem;

// Target of the link that the Unreadable case makes when the test runs as root; that case is
// skipped where this path does not exist.
const fs::path kWriteOnly = "/sys/bus/pci/rescan";

// Packs three 8-bit channels into one value with red highest, the form the captured pixels are
// compared in: rgb(1, 2, 3) is 0x010203.
std::uint32_t rgb(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return (r << 16) | (g << 8) | b; }

// The fixed seed gives the same bytes on every run, so the "random bytes" case and the log line it
// expects stay repeatable.
std::string randomBytes(std::size_t count) {
    std::mt19937 generator(11);
    std::string bytes(count, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Every run builds a fresh module and log, so one test can start the program once per case and
// compare each look with a first run.
class BrokenSkinTest : public ProgramTest {
protected:
    // The window's pixels after the program started as the entry starts it, with its log opened
    // the same way, and ended again.
    platform::testing::tPixels runProgram() {
        module.reset();  // the module of the last run goes before the next is made
        module = std::make_unique<ProgramModule>();
        std::string error;
        // The test later reads this log at logPath() and checks the modes of the file and its
        // folder.
        std::FILE* log = platform::openPrivateLog("zt1cpl.log", error);
        EXPECT_NE(log, nullptr) << error;
        module->setLogFile(log);
        // A failed start gives empty pixels, so the comparisons with the baseline fail instead of
        // the run going on.
        if (!startProgram()) return {};
        // Five pumps of 40 ms let the stepped clock run 200 ms before the window is captured.
        for (int tick = 0; tick < 5; ++tick) pump(40);
        // Captured before exitProgram, which ends the window these pixels come from.
        platform::testing::tPixels pixels = platform::testing::windowPixels(hwnd());
        exitProgram();
        return pixels;
    }
    fs::path logPath() const { return fs::path(platform::platformRoot()) / "log" / "zt1cpl.log"; }
};

TEST_F(BrokenSkinTest, AnUnusableSkinSheetShowsTheBuiltInLookAndIsLogged) {
    enum eKind { Bytes, Folder, Unreadable, LinkLoop, UnreadableFolder, FolderLinkLoop };
    struct tCase {
        const char* what;
        std::string bytes;
        eKind kind;
        std::string reason;
    };
    const fs::path sheet = programFolder / "skin" / "stylesheets" / "DefaultStyles.txt";
    const std::string folder = sheet.parent_path().string() + "/";
    const std::string builtInUsed = "; the built-in style sheet is used instead";
    const std::string folderGivesWay = "; its files give way to the built-in ones";
    // The size case holds 19 + (3 << 20) = 3145747 bytes, above the 2097152 named in its reason;
    // the UTF-16 bytes take an explicit length of 8 because the zero bytes inside would end a
    // plain C string.
    const tCase cases[] = {
        {"a folder", "", Folder, "is a folder, not a file" + builtInUsed},
        {"unreadable", "Bar { height: 3; }\n", Unreadable, "cannot be opened: Permission denied" + builtInUsed},
        {"a link to itself", "", LinkLoop, "cannot be opened: Too many levels of symbolic links" + builtInUsed},
        // The folder is told, once for all its files.
        {"in a folder that cannot be read", "Bar { height: 3; }\n", UnreadableFolder,
         "cannot be read: Permission denied" + folderGivesWay},
        {"in a folder that is a link to itself", "", FolderLinkLoop,
         "cannot be read: Too many levels of symbolic links" + folderGivesWay},
        {"empty", "", Bytes, "holds no style rules; the built-in style sheet is used instead"},
        {"UTF-16", std::string("\xFF\xFE" "B\0a\0r\0", 8), Bytes,
         "Unsupported buffer encoding; the built-in style sheet is used instead"},
        {"random bytes", randomBytes(5000), Bytes, "Style sheet is not text; the built-in style sheet is used instead"},
        {"over the size limit", "Bar { height: 3; }\n" + std::string(3 << 20, '\n'), Bytes,
         "Style sheet larger than 2097152 bytes; the built-in style sheet is used instead"},
    };
    // The baseline: SetUp made the program folder empty, so no skin folder exists yet and this run
    // shows the built-in sheet.
    const platform::testing::tPixels builtIn = runProgram();
    ASSERT_GT(builtIn.height, 56);
    EXPECT_EQ(builtIn.at(1, 1), rgb(29, 39, 51)) << "the header's picture";
    EXPECT_EQ(builtIn.at(builtIn.width - 2, builtIn.height - 2), rgb(238, 241, 244)) << "the window's colour";
    std::error_code ignored;  // a folder that is a link to itself has no permissions to give back
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Owner rights come back first, or a folder that the last case left unreadable could not
        // be emptied; the error is ignored because the folder may be missing.
        fs::permissions(sheet.parent_path(), fs::perms::owner_all, ignored);
        fs::remove_all(sheet.parent_path());
        // For Folder the sheet's own path becomes a directory, so the write below is skipped for
        // that case.
        fs::create_directories(c.kind == Folder ? sheet : sheet.parent_path());
        if (c.kind != Folder) std::ofstream(sheet, std::ios::binary) << c.bytes;
        if (c.kind == LinkLoop) {
            fs::remove(sheet);
            // A relative link named DefaultStyles.txt that points at DefaultStyles.txt, so opening
            // it never reaches a file.
            fs::create_symlink(sheet.filename(), sheet);
        } else if (c.kind == FolderLinkLoop) {
            fs::remove_all(sheet.parent_path());
            // The same loop one level up: the stylesheets folder becomes a link to itself, so
            // nothing inside it can be reached.
            fs::create_symlink(sheet.parent_path().filename(), sheet.parent_path());
        } else if (c.kind == UnreadableFolder) {
            if (::geteuid() == 0) continue;  // root reads every folder
            fs::permissions(sheet.parent_path(), fs::perms::none);
        } else if (c.kind == Unreadable && ::geteuid() != 0) {
            // With no permission bits, opening the sheet as a non-root user fails with Permission
            // denied.
            fs::permissions(sheet, fs::perms::none);
        } else if (c.kind == Unreadable) {
            // Root reads every file, but not a write-only attribute of the kernel's.
            if (!fs::exists(kWriteOnly)) continue;
            fs::remove(sheet);
            fs::create_symlink(kWriteOnly, sheet);
        }
        // Removed so that the log read below holds only this run's line.
        fs::remove(logPath());
        const platform::testing::tPixels pixels = runProgram();
        EXPECT_EQ(pixels.width, builtIn.width);
        EXPECT_EQ(pixels.height, builtIn.height);
        // The whole pixel buffer must equal the baseline's.
        EXPECT_TRUE(pixels.pixels == builtIn.pixels) << "the look of the built-in sheet";

        // Restored at once, so the folder can be listed and removed again, also after the last
        // case.
        fs::permissions(sheet.parent_path(), fs::perms::owner_all, ignored);
        const bool folderTold = c.kind == UnreadableFolder || c.kind == FolderLinkLoop;
        // Folder cases name the folder with a trailing slash, the others name the sheet: for
        // UnreadableFolder this is the stylesheets folder with "/", then ": cannot be read:
        // Permission denied; its files give way to the built-in ones" and a newline.
        const std::string expected = (folderTold ? folder : sheet.string()) + ": " + c.reason + "\n";
        const std::string log = readFile(logPath());
        // The first 20 characters are cut off, which the failure message calls the time stamp; a
        // log of 20 characters or fewer is compared whole.
        EXPECT_EQ(log.size() > 20 ? log.substr(20) : log, expected) << "one line after its time stamp";
        struct stat st {};
        ::stat(logPath().c_str(), &st);
        // The log file must be readable and writable by its owner only, and its folder below must
        // allow its owner only.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ::stat(logPath().parent_path().c_str(), &st);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

}  // namespace
}  // namespace cpltest
