/*
 * Exercises file-system features on drive letters that platform::testing maps onto a freshly
 * created directory tree: listing folders filtered by file type or group, existence and folder
 * checks, file sizes and creation, whole-file locks, special folders, and the error-mode guard.
 * The fixture starts the type registry, maps T: to the tree and R: to the same tree with no
 * medium, starts VolumeInfo, and registers a pdf type in one registration window. Its destructor
 * unregisters that scope before shutting the registry down, then stops the volumes and drops the
 * drive mappings. The list helper runs a DirectoryIterator to its end and collects full paths in
 * the order they are returned.
 */
#include "QV/GP/DirectoryIterator.h"
#include "QV/GP/FileLocks.h"
#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/ScopedErrorMode.h"
#include "QV/GP/SpecialFolders.h"
#include "QV/GP/VolumeInfo.h"

#include <io.h>
#include <shlobj.h>
#include <windows.h>

#include "platform/HandleTable.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace QV::GP;
namespace stdfs = std::filesystem;

namespace {

// Drive T: holds
//   Docs\a.pdf, Docs\B.PDF, Docs\notes.txt, Docs\.secret.pdf (hidden), Docs\link.lnk,
//   Docs\Sub\c.pdf, Docs\Sub\d.txt
class FilesAndFoldersTest : public ::testing::Test {
protected:
    FilesAndFoldersTest() {
        FileTypeRegistry::init();
        // Each test gets its own fresh root, so files created or resized by one test never reach
        // another.
        base = root.path() / "t";
        stdfs::create_directories(base / "Docs" / "Sub");
        // Every file gets one byte, so no file listed here is empty.
        for (const char* name : {"Docs/a.pdf", "Docs/B.PDF", "Docs/notes.txt", "Docs/.secret.pdf", "Docs/link.lnk",
                                 "Docs/Sub/c.pdf", "Docs/Sub/d.txt"})
            std::ofstream(base / name) << "x";
        // The drives are mapped before VolumeInfo::start. R: points at the same tree but is marked
        // as having no medium.
        platform::testing::setDrive('T', base.string(), DRIVE_FIXED);
        platform::testing::setDrive('R', base.string(), DRIVE_REMOVABLE, false);  // no medium in it
        VolumeInfo::start();
        scope = FileTypeRegistry::beginRegistration();
        pdf = FileTypeRegistry::registerType(u"PDF Document", u"PDF Documents", u"pdf", 0x3F3F3F3F);
        // The window is closed right away, while the pdf type stays registered until the
        // destructor unregisters its scope.
        FileTypeRegistry::endRegistration(scope);
    }
    ~FilesAndFoldersTest() override {
        // The scope goes first, because a scope left registered would keep shutdown from dropping
        // the table.
        FileTypeRegistry::unregisterScope(scope);
        FileTypeRegistry::shutdown();
        VolumeInfo::stop();
        platform::testing::resetDrives();
    }

    template <class Filter>
    static std::vector<String> list(Filter filter, const char16_t* folder, std::uint32_t options) {
        // Filter is either a single FileType pointer or a group. The options are DirectoryIterator
        // flags such as Recurse.
        DirectoryIterator it(filter, FilePath(folder), options);
        std::vector<String> names;
        FilePath entry;
        while (it.next(entry)) names.push_back(entry.getFullPath());
        // Closing the iterator releases any directory levels it still holds open.
        it.close();
        return names;
    }

    platform::FreshRoot root;
    stdfs::path base;
    FileTypeRegistry::tScope scope;
    FileType* pdf = nullptr;
};

}  // namespace

TEST_F(FilesAndFoldersTest, ListsTheFilesOfOneTypeInOrder) {
    // The extension matches regardless of case, and ordering ignores case too: "a.pdf" comes
    // before "B.PDF" even though 'B' sorts before 'a' in ASCII. The hidden ".secret.pdf" and the
    // non-pdf files are left out.
    EXPECT_EQ(list(static_cast<const FileType*>(pdf), u"T:\\Docs\\", 0),
              (std::vector<String>{u"T:\\Docs\\a.pdf", u"T:\\Docs\\B.PDF"}));
    // With the pdf group and Recurse, "Sub\\c.pdf" is found one level down.
    EXPECT_EQ(list(pdf->group, u"T:\\Docs\\", DirectoryIterator::Recurse),
              (std::vector<String>{u"T:\\Docs\\a.pdf", u"T:\\Docs\\B.PDF", u"T:\\Docs\\Sub\\c.pdf"}));
    // A folder that does not exist yields an empty list, not an error.
    EXPECT_TRUE(list(static_cast<const FileType*>(pdf), u"T:\\Nowhere\\", 0).empty());
}

TEST_F(FilesAndFoldersTest, RecursiveListingAnswersFoldersBeforeTheirContent) {
    auto all = FileTypeRegistry::getPredefinedType(FileTypeRegistry::CatchAll);
    // Each folder is returned with a trailing separator, just before the entries inside it.
    EXPECT_EQ(list(static_cast<const FileType*>(all), u"T:\\Docs\\", DirectoryIterator::Recurse),
              (std::vector<String>{u"T:\\Docs\\a.pdf", u"T:\\Docs\\B.PDF", u"T:\\Docs\\link.lnk", u"T:\\Docs\\notes.txt",
                                   u"T:\\Docs\\Sub\\", u"T:\\Docs\\Sub\\c.pdf", u"T:\\Docs\\Sub\\d.txt"}));
    auto folders = FileTypeRegistry::getPredefinedType(FileTypeRegistry::Directory);
    EXPECT_EQ(list(static_cast<const FileType*>(folders), u"T:\\Docs\\", 0), (std::vector<String>{u"T:\\Docs\\Sub\\"}));
    // A shortcut that cannot be resolved is skipped, never answered as the .lnk file itself.
    EXPECT_EQ(list(static_cast<const FileType*>(all), u"T:\\Docs\\", DirectoryIterator::ResolveShortcuts).size(), 4u);
}

TEST_F(FilesAndFoldersTest, DeepTreesDoNotRunPastTheLevelArrays) {
    stdfs::path deep = base / "Deep";
    // The chain is nested five levels deeper than the iterator's fixed level arrays can hold.
    for (int i = 0; i < DirectoryIterator::maxLevels + 5; ++i) deep /= "d";
    stdfs::create_directories(deep);
    std::ofstream(deep / "bottom.pdf") << "x";
    auto all = FileTypeRegistry::getPredefinedType(FileTypeRegistry::CatchAll);
    DirectoryIterator it(all, FilePath(u"T:\\Deep\\"), DirectoryIterator::Recurse);
    FilePath entry;
    int folders = 0, maxDepth = 0;
    std::int32_t depth = 0;
    // The optional second argument reports how deep the returned entry lies, starting at 0.
    while (it.next(entry, &depth)) {
        folders += entry.getKind() == FilePath::eKind::Directory;
        maxDepth = std::max(maxDepth, depth);
    }
    it.close();
    // One "d" folder is returned at each depth from 0 to maxLevels - 1, and the deepest is never
    // opened, so bottom.pdf is never reached.
    EXPECT_EQ(maxDepth, DirectoryIterator::maxLevels - 1);
    EXPECT_EQ(folders, DirectoryIterator::maxLevels);  // the 100th level is answered, not entered
}

TEST_F(FilesAndFoldersTest, ExistsAndFolders) {
    // The match ignores case in both folder and file name.
    EXPECT_TRUE(FilePath(u"T:\\docs\\A.PDF").exists());
    EXPECT_FALSE(FilePath(u"T:\\Docs\\").exists());  // a folder path never matches
    EXPECT_TRUE(FilePath(u"T:\\Docs\\").isExistingDirectory());
    // For a file path, isExistingDirectory tests the path's folder part, not the file.
    EXPECT_TRUE(FilePath(u"T:\\Docs\\a.pdf").isExistingDirectory());  // the path's folder
    EXPECT_FALSE(FilePath(u"T:\\None\\a.pdf").isExistingDirectory());
    EXPECT_FALSE(FilePath(u"Q:\\Docs\\a.pdf").exists());  // no such volume
    EXPECT_FALSE(FilePath(u"T:\\Docs\\a.pdf<item").exists());  // no container there
    EXPECT_FALSE(FilePath(u"T:\\Docs\\*.pdf").exists());  // a pattern is no file
    EXPECT_FALSE(FilePath(u"T:\\Docs\\a.pd?").exists());
    // A drive the system names but that holds no medium is not in the volume list.
    EXPECT_FALSE(FilePath(u"R:\\Docs\\a.pdf").exists());
    // A lower-case drive letter is treated the same way as an upper-case one.
    EXPECT_FALSE(FilePath(u"r:\\Docs\\a.pdf").isExistingDirectory());
}

TEST_F(FilesAndFoldersTest, CloseReleasesEveryOpenLevel) {
    auto all = FileTypeRegistry::getPredefinedType(FileTypeRegistry::CatchAll);
    // The platform handle table counts the handles that are open, so any level left open after
    // close would show up as a difference.
    const std::size_t handlesBefore = platform::HandleTable::instance().size();
    DirectoryIterator it(all, FilePath(u"T:\\Docs\\"), DirectoryIterator::Recurse);
    FilePath entry;
    do {
        ASSERT_TRUE(it.next(entry));
    } while (entry.getKind() != FilePath::eKind::Directory);  // the sub-folder is entered, not yet opened
    it.close();
    EXPECT_EQ(platform::HandleTable::instance().size(), handlesBefore);
    {
        DirectoryIterator deeper(all, FilePath(u"T:\\Docs\\"), DirectoryIterator::Recurse);
        // This stops on c.pdf, which lies inside Sub, so both the top level and Sub's level are
        // open when close is called.
        while (deeper.next(entry) && entry.getFullPath() != u"T:\\Docs\\Sub\\c.pdf") {
        }
        deeper.close();  // the sub-folder's level is open as well
        EXPECT_EQ(platform::HandleTable::instance().size(), handlesBefore);
    }
}

TEST_F(FilesAndFoldersTest, SizesAndCreation) {
    // 4 GiB + 1 is 4294967297 bytes, a size that does not fit in 32 bits.
    stdfs::resize_file(base / "Docs" / "a.pdf", (4ull << 30) + 1);
    EXPECT_EQ(FilePath(u"T:\\Docs\\a.pdf").getFileSize(), (4ull << 30) + 1);
    // A missing file reports size 0.
    EXPECT_EQ(FilePath(u"T:\\Docs\\none.pdf").getFileSize(), 0u);

    FilePath untyped(u"T:\\Docs\\new.xyz");
    untyped.updateFileType();
    // create refuses a path whose extension matches no registered type, and it writes nothing to
    // disk.
    EXPECT_FALSE(untyped.create());
    EXPECT_FALSE(stdfs::exists(base / "Docs" / "new.xyz"));
    FilePath typed(u"T:\\Docs\\new.pdf");
    typed.updateFileType();
    EXPECT_TRUE(typed.create());
    EXPECT_EQ(stdfs::file_size(base / "Docs" / "new.pdf"), 0u);
    // Creating a file that already exists counts as success.
    EXPECT_TRUE(typed.create());  // already there
}

TEST_F(FilesAndFoldersTest, WholeFileLocksExcludeOtherHandles) {
    FILE* a = _wfsopen(u"T:\\Docs\\notes.txt", u"r+b", 0x40);
    FILE* b = _wfsopen(u"T:\\Docs\\notes.txt", u"r+b", 0x40);
    ASSERT_TRUE(a && b);
    // Both handles refer to the same file, so while a holds the whole-file lock, b cannot get it.
    EXPECT_TRUE(lockFileOrFail(a));
    EXPECT_FALSE(lockFileOrFail(b));
    EXPECT_TRUE(unlockFile(a));
    // Unlocking a lock that is no longer held fails.
    EXPECT_FALSE(unlockFile(a));
    // Once a has released the lock, the waiting call on b gets it.
    EXPECT_TRUE(lockFileWait(b));
    EXPECT_TRUE(unlockFile(b));
    fclose(a);
    fclose(b);
    // A null FILE pointer fails instead of locking.
    EXPECT_FALSE(lockFileOrFail(nullptr));
}

TEST_F(FilesAndFoldersTest, SpecialFoldersWithCompanyAndProduct) {
    platform::testing::setSpecialFolder(CSIDL_PERSONAL, u"T:\\Docs");
    FilePath folder;
    // With true, a fixed company folder and then the given product name are appended below the
    // special folder.
    ASSERT_TRUE(getDocumentsFolder(folder, true, u"Zentrel"));
    EXPECT_EQ(folder.getFullPath(), u"T:\\Docs\\Quorvane\\Zentrel\\");
    ASSERT_TRUE(getDocumentsFolder(folder, false));
    // With false, the folder is returned as it is, with a trailing separator added.
    EXPECT_EQ(folder.getFullPath(), u"T:\\Docs\\");
    platform::testing::setSpecialFolder(CSIDL_MYMUSIC, u"");
    // An empty special-folder path makes the getter fail.
    EXPECT_FALSE(getMusicFolder(folder));
    platform::testing::resetSpecialFolders();
}

TEST(ScopedErrorModeTest, UsesTheThreadModeWhenTheSystemHasIt) {
    {
        ScopedErrorMode mode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
        // 0x8001 is SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX. The guard sets the thread's
        // mode and leaves the process mode at 0, then restores the thread's mode when it leaves
        // scope.
        EXPECT_EQ(GetThreadErrorMode(), 0x8001u);
        EXPECT_EQ(GetErrorMode(), 0u);
    }
    EXPECT_EQ(GetThreadErrorMode(), 0u);
}

// The system's function is looked up once per process, so this runs in a fresh process of its
// own (re-executed, not forked, so no earlier lookup carries over).
TEST(ScopedErrorModeTest, FallsBackToTheProcessMode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child exits with 0 only if the process mode held the flags inside the guard, the thread
    // mode stayed 0, and the process mode was restored afterwards, so one expected exit code
    // covers all three checks.
    EXPECT_EXIT(
        {
            platform::testing::setThreadErrorModeExported(false);  // before the one lookup of the process
            bool ok;
            {
                ScopedErrorMode mode(0x8001);
                ok = GetErrorMode() == 0x8001u && GetThreadErrorMode() == 0u;
            }
            ok = ok && GetErrorMode() == 0u;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(DirectoryIteratorTest, ParentDirectory) {
    // An empty path and a bare drive are returned unchanged. Otherwise the last directory
    // component is removed and the trailing separator is kept.
    EXPECT_EQ(DirectoryIterator::parentDirectory(u""), u"");
    EXPECT_EQ(DirectoryIterator::parentDirectory(u"C:\\a\\b\\"), u"C:\\a\\");
    EXPECT_EQ(DirectoryIterator::parentDirectory(u"C:"), u"C:");
}
