#include <windows.h>

#include <io.h>
#include <share.h>
#include <shlobj.h>

#include "platform/LinuxPath.h"
#include "platform/Text.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <thread>

namespace {

namespace stdfs = std::filesystem;

// A small tree on drive T:
//   T:\Docs\Manual.pdf, T:\Docs\readme, T:\Docs\b.PDF, T:\Docs\.hidden, T:\Docs\a<b (not listable),
//   T:\Docs\Sub\ (folder)
class FilesTest : public ::testing::Test {
protected:
    FilesTest() {
        base = root.path() / "t";
        stdfs::create_directories(base / "Docs" / "Sub");
        for (const char* name : {"Manual.pdf", "readme", "b.PDF", ".hidden", "a<b"}) write(base / "Docs" / name, "x");
        platform::testing::setDrive('T', base.string(), DRIVE_FIXED);
    }
    ~FilesTest() override {
        platform::testing::resetDrives();
        platform::testing::setHiddenRule(nullptr);
    }
    static void write(const stdfs::path& p, const std::string& text) { std::ofstream(p) << text; }

    static std::vector<std::u16string> find(const char16_t* pattern, DWORD* error = nullptr) {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data;
        HANDLE h = FindFirstFileW(pattern, &data);
        if (h == INVALID_HANDLE_VALUE) {
            if (error) *error = GetLastError();
            return names;
        }
        do names.push_back(data.cFileName);
        while (FindNextFileW(h, &data));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
        EXPECT_TRUE(FindClose(h));
        return names;
    }

    platform::FreshRoot root;
    stdfs::path base;
};

}  // namespace

TEST_F(FilesTest, AttributesOfFilesFoldersAndDrives) {
    struct Case {
        const char16_t* path;
        DWORD attributes;
        DWORD error;
    } cases[] = {
        {u"T:\\DOCS\\manual.PDF", FILE_ATTRIBUTE_NORMAL, 0},
        {u"t:/docs/sub", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"T:\\Docs\\Sub\\", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"T:", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u"T:\\Docs\\.hidden", FILE_ATTRIBUTE_HIDDEN, 0},
        {u"T:\\Docs\\missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_FILE_NOT_FOUND},
        {u"T:\\Nowhere\\missing.txt", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"Q:\\Docs", INVALID_FILE_ATTRIBUTES, ERROR_PATH_NOT_FOUND},
        {u"T:\\Docs\\a<b", INVALID_FILE_ATTRIBUTES, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(GetFileAttributesW(c.path), c.attributes) << std::string(c.path, c.path + 5);
        if (c.error) {
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(FilesTest, SizesAreSixtyFourBits) {
    stdfs::path big = base / "big.bin";
    write(big, "");
    stdfs::resize_file(big, (5ull << 30) + 7);  // sparse
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(GetFileAttributesExW(u"T:\\BIG.bin", GetFileExInfoStandard, &data));
    EXPECT_EQ((std::uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow, (5ull << 30) + 7);
    EXPECT_FALSE(GetFileAttributesExW(u"T:\\none.bin", GetFileExInfoStandard, &data));

    FILE* f = _wfsopen(u"T:\\big.BIN", u"rb", _SH_DENYNO);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(_fseeki64(f, -7, SEEK_END), 0);
    EXPECT_EQ(_ftelli64(f), std::int64_t(5ull << 30));
    fclose(f);
}

TEST_F(FilesTest, ListingsAreSortedAndShowOnlyNamesWindowsAllows) {
    EXPECT_EQ(find(u"T:\\Docs\\*.*"),
              (std::vector<std::u16string>{u".", u"..", u".hidden", u"b.PDF", u"Manual.pdf", u"readme", u"Sub"}));
    EXPECT_EQ(find(u"T:\\docs\\*.pdf"), (std::vector<std::u16string>{u"b.PDF", u"Manual.pdf"}));
    EXPECT_EQ(find(u"T:\\*.*"), (std::vector<std::u16string>{u"Docs"}));  // no dot entries at a root
    EXPECT_EQ(find(u"T:\\docs\\MANUAL.pdf"), (std::vector<std::u16string>{u"Manual.pdf"}));
    DWORD error = 0;
    EXPECT_TRUE(find(u"T:\\Docs\\", &error).empty());  // a folder path never matches
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(find(u"T:\\Docs\\*.txt", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(find(u"T:\\Nowhere\\*.*", &error).empty());
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(FilesTest, FindDataTellsFoldersAndHiddenEntries) {
    platform::testing::setHiddenRule([](const std::u16string& name) { return name == u"readme"; });
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(u"T:\\Docs\\*", &data);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::map<std::u16string, DWORD> attributes;
    do attributes[data.cFileName] = data.dwFileAttributes;
    while (FindNextFileW(h, &data));
    FindClose(h);
    EXPECT_EQ(attributes[u"Sub"], static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(attributes[u"readme"], static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(attributes[u".hidden"], static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(attributes[u".."], static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

TEST_F(FilesTest, CreateFileMakesTruncatesOrRefuses) {
    const DWORD all = 0xC01F0000;
    HANDLE h = CreateFileW(u"T:\\docs\\New.txt", all, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(stdfs::exists(base / "Docs" / "New.txt"));
    EXPECT_EQ(stdfs::file_size(base / "Docs" / "New.txt"), 0u);

    struct Case {
        const char16_t* path;
        DWORD disposition;
        DWORD error;
    } failures[] = {
        {u"T:\\Docs\\new.TXT", CREATE_NEW, ERROR_FILE_EXISTS},
        {u"T:\\Nowhere\\a.txt", CREATE_NEW, ERROR_PATH_NOT_FOUND},
        {u"T:\\Docs\\none.txt", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {u"T:\\Docs\\Sub", OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a folder needs FILE_FLAG_BACKUP_SEMANTICS
        {u"T:\\Docs\\sub", OPEN_ALWAYS, ERROR_ACCESS_DENIED},
        {u"T:\\Docs\\Sub", TRUNCATE_EXISTING, ERROR_ACCESS_DENIED},
        {u"T:\\Docs\\x?.txt", CREATE_NEW, ERROR_INVALID_NAME},
        {u"\\\\.\\NODEVICE", OPEN_EXISTING, ERROR_FILE_NOT_FOUND},  // a device name, not a network path
    };
    for (const Case& c : failures) {
        EXPECT_EQ(CreateFileW(c.path, all, 0, nullptr, c.disposition, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), c.error);
    }

    h = CreateFileW(u"T:\\Docs\\manual.pdf", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(h);
    EXPECT_EQ(stdfs::file_size(base / "Docs" / "Manual.pdf"), 0u);  // the existing name, truncated
}

TEST_F(FilesTest, AFileHandleTakesNoDeviceRequests) {
    HANDLE h = CreateFileW(u"T:\\Docs\\readme", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD bytes = 7;
    EXPECT_FALSE(DeviceIoControl(h, 0x220004, nullptr, 0, nullptr, 0, &bytes, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION)) << "the handle is valid";
    EXPECT_EQ(bytes, 0u);
    CloseHandle(h);
}

TEST_F(FilesTest, LocksBelongToTheHandle) {
    FILE* a = _wfsopen(u"T:\\Docs\\readme", u"r+b", _SH_DENYNO);
    FILE* b = _wfsopen(u"T:\\Docs\\readme", u"r+b", _SH_DENYNO);
    ASSERT_TRUE(a && b);
    HANDLE ha = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(a)));
    HANDLE hb = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(b)));
    EXPECT_EQ(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(a))), ha);
    OVERLAPPED o{};
    const DWORD exclusiveNow = LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY;
    EXPECT_TRUE(LockFileEx(ha, exclusiveNow, 0, 0xFFFFFFFF, 0xFFFFFFFF, &o));
    EXPECT_FALSE(LockFileEx(hb, exclusiveNow, 0, 0xFFFFFFFF, 0xFFFFFFFF, &o));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
    EXPECT_FALSE(UnlockFileEx(hb, 0, 0xFFFFFFFF, 0xFFFFFFFF, &o));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));

    bool granted = false;
    std::thread waiter([&] { granted = LockFileEx(hb, LOCKFILE_EXCLUSIVE_LOCK, 0, 0xFFFFFFFF, 0xFFFFFFFF, &o); });
    EXPECT_TRUE(UnlockFileEx(ha, 0, 0xFFFFFFFF, 0xFFFFFFFF, &o));
    waiter.join();  // the waiting lock is granted once the first is gone
    EXPECT_TRUE(granted);
    EXPECT_TRUE(UnlockFileEx(hb, 0, 0xFFFFFFFF, 0xFFFFFFFF, &o));
    fclose(a);
    fclose(b);
    EXPECT_EQ(_get_osfhandle(-1), -1);
}

TEST_F(FilesTest, DrivesComeFromTheDriveTable) {
    platform::testing::setDrive('D', (base / "Docs").string(), DRIVE_CDROM, false);
    platform::testing::setDrive('E', base.string(), 9);  // a type the system does not define
    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    EXPECT_EQ(needed, 4u * 4 + 1);
    std::u16string buffer(needed, u'#');
    EXPECT_EQ(GetLogicalDriveStringsW(needed - 1, buffer.data()), needed);  // too small: the size again
    EXPECT_EQ(GetLogicalDriveStringsW(needed, buffer.data()), needed - 1);
    EXPECT_EQ(buffer, std::u16string(u"D:\\\0E:\\\0T:\\\0Z:\\\0\0", 17));

    EXPECT_EQ(GetDriveTypeW(u"D:"), static_cast<UINT>(DRIVE_CDROM));
    EXPECT_EQ(GetDriveTypeW(u"d:\\"), static_cast<UINT>(DRIVE_CDROM));
    EXPECT_EQ(GetDriveTypeW(u"E:"), 9u);
    EXPECT_EQ(GetDriveTypeW(u"Q:\\"), static_cast<UINT>(DRIVE_NO_ROOT_DIR));

    HANDLE volume = CreateFileW(u"\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(volume, INVALID_HANDLE_VALUE);
    CloseHandle(volume);
    EXPECT_EQ(CreateFileW(u"\\\\.\\Q:", GENERIC_READ, 3, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
}

// Messages name a file by its Linux path (with the letters as found on disk), and say why it
// cannot be read in the system's words; a file that is simply not there has no reason.
TEST_F(FilesTest, AFileIsNamedByItsLinuxPathWithTheReasonItCannotBeRead) {
    const std::string docs = (base / "Docs").string();
    stdfs::create_symlink("loop", base / "Docs" / "loop");
    struct Case {
        const char16_t* path;
        std::string linux;
        std::string why;
    } cases[] = {
        {u"T:\\DOCS\\manual.PDF", docs + "/Manual.pdf", ""},
        {u"T:\\Docs\\Missing.txt", docs + "/Missing.txt", ""},
        {u"T:\\Docs\\loop", docs + "/loop", "Too many levels of symbolic links"},
        {u"T:\\Docs\\loop\\inside.txt", docs + "/loop/inside.txt",
         "the folder " + docs + "/loop/ cannot be read: Too many levels of symbolic links"},
        {u"relative\\name.txt", "relative\\name.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.linux);
        EXPECT_EQ(platform::linuxPathOf(c.path), c.linux);
        EXPECT_EQ(platform::whyUnreadable(c.path), c.why);
    }
}

TEST_F(FilesTest, WideStreamsOpenThroughTheFileSystem) {
    FILE* f = _wfopen(u"T:\\docs\\NEW.bin", u"wb");
    ASSERT_NE(f, nullptr);
    fputs("abc", f);
    fclose(f);
    EXPECT_TRUE(stdfs::exists(base / "Docs" / "NEW.bin"));
    f = _wfsopen(u"T:\\DOCS\\new.bin", u"rb", _SH_DENYNO);
    ASSERT_NE(f, nullptr);
    char text[4] = {};
    EXPECT_EQ(fread(text, 1, 3, f), 3u);
    EXPECT_EQ(std::string(text), "abc");
    fclose(f);
    EXPECT_EQ(_wfsopen(u"T:\\Docs\\none.bin", u"r+b", _SH_DENYNO), nullptr);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(FilesTest, WideStreamsRefuseFolders) {
    for (const char16_t* mode : {u"rb", u"r", u"r+b", u"wb", u"ab"}) {
        errno = 0;
        EXPECT_EQ(_wfsopen(u"T:\\Docs\\sub", mode, _SH_DENYNO), nullptr) << platform::utf16ToUtf8(mode);
        EXPECT_EQ(errno, EACCES) << platform::utf16ToUtf8(mode);
    }
    errno = 0;
    EXPECT_EQ(_wfopen(u"T:\\Docs", u"rb"), nullptr);
    EXPECT_EQ(errno, EACCES);
    EXPECT_TRUE(stdfs::is_directory(base / "Docs" / "Sub"));
}

TEST(ModulesTest, ProgramAndKernelModules) {
    HMODULE kernel = GetModuleHandleW(u"KERNEL32.dll");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"nothing.dll"), nullptr);
    EXPECT_NE(GetProcAddress(kernel, "SetThreadErrorMode"), nullptr);
    platform::testing::setThreadErrorModeExported(false);
    EXPECT_EQ(GetProcAddress(kernel, "SetThreadErrorMode"), nullptr);
    platform::testing::setThreadErrorModeExported(true);

    char16_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string text(path, n);
    EXPECT_EQ(text.substr(0, 3), u"Z:\\");
    EXPECT_NE(text.find(u"\\platform_win32_tests"), std::u16string::npos);
    char16_t small[4];
    EXPECT_EQ(GetModuleFileNameW(GetModuleHandleW(nullptr), small, 4), 4u);
    EXPECT_EQ(std::u16string(small), u"Z:\\");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(ErrorModeTest, ModesAreKeptPerThreadAndPerProcess) {
    DWORD old = 7;
    EXPECT_TRUE(SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old));
    EXPECT_EQ(old, 0u);
    std::thread([] { EXPECT_EQ(GetThreadErrorMode(), 0u); }).join();
    EXPECT_TRUE(SetThreadErrorMode(0, &old));
    EXPECT_EQ(old, 0x8001u);
    EXPECT_EQ(SetErrorMode(0x8001), 0u);
    EXPECT_EQ(SetErrorMode(0), 0x8001u);
}

TEST(SpecialFoldersTest, FoldersComeFromTheMapWithoutTrailingSeparator) {
    ::setenv("XDG_DOCUMENTS_DIR", "/home/someone/Papers", 1);
    char16_t path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), u"Z:\\home\\someone\\Papers");
    platform::testing::setSpecialFolder(CSIDL_PERSONAL, u"C:\\Users\\me\\Documents\\");
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\Users\\me\\Documents");
    platform::testing::setSpecialFolder(CSIDL_MYMUSIC, u"");
    EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC, nullptr, SHGFP_TYPE_CURRENT, path)));
    EXPECT_TRUE(FAILED(SHGetFolderPathW(nullptr, 0x77, nullptr, SHGFP_TYPE_CURRENT, path)));
    platform::testing::resetSpecialFolders();
    ::unsetenv("XDG_DOCUMENTS_DIR");

    platform::FreshRoot root;  // the user's XDG configuration names the folder
    std::ofstream(root.path() / "user-dirs.dirs") << "# written by xdg-user-dirs-update\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n";
    ::setenv("XDG_CONFIG_HOME", root.path().c_str(), 1);
    std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", "/home/someone", 1);
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_MYMUSIC, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_EQ(std::u16string(path), u"Z:\\home\\someone\\Tunes");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", oldHome.c_str(), 1);
}
