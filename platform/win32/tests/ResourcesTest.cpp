#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {
std::string bytesOf(HRSRC r) {
    HGLOBAL g = LoadResource(nullptr, r);
    auto* p = static_cast<const char*>(LockResource(g));
    return std::string(p, SizeofResource(nullptr, r));
}
}  // namespace

TEST(ResourcesTest, FoundByNameOrIdWithoutRegardToCase) {
    HMODULE program = GetModuleHandleW(nullptr);
    struct Case {
        HRSRC found;
        const char* bytes;
    } cases[] = {
        {FindResourceA(program, "LIB_deu", "loca"), "LOCA-BYTES"},
        {FindResourceW(nullptr, u"lib_DEU", u"LOCA"), "LOCA-BYTES"},
        {FindResourceA(program, MAKEINTRESOURCEA(123), "Picture"), "\x01\x02\x03"},
        {FindResourceW(program, u"#123", u"PICTURE"), "\x01\x02\x03"},
        {FindResourceW(program, u"EMPTY", RT_RCDATA), ""},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.found, nullptr);
        EXPECT_EQ(bytesOf(c.found), c.bytes);
    }
}

TEST(ResourcesTest, MissingResourcesAreNull) {
    HMODULE program = GetModuleHandleW(nullptr);
    EXPECT_EQ(FindResourceA(program, "lib_FRA", "LOCA"), nullptr);
    EXPECT_EQ(FindResourceA(program, "lib_DEU", "PICTURE"), nullptr);
    EXPECT_EQ(FindResourceW(program, MAKEINTRESOURCEW(124), u"PICTURE"), nullptr);
    EXPECT_EQ(FindResourceW(program, u"123", u"PICTURE"), nullptr);  // a name, not the id
    EXPECT_EQ(FindResourceA(GetModuleHandleW(u"kernel32.dll"), "lib_DEU", "LOCA"), nullptr);
}

TEST(ResourcesDeathTest, ResourceBytesAreReadOnly) {
    HRSRC r = FindResourceA(nullptr, "lib_DEU", "LOCA");
    ASSERT_NE(r, nullptr);
    auto* bytes = static_cast<volatile char*>(LockResource(LoadResource(nullptr, r)));
    EXPECT_DEATH(bytes[0] = 'x', "");
}

// A clone may sit under any folder name: the manifest's lines, whose files may be named by absolute
// paths, are read whole whatever letters those paths hold.
TEST(ResourcesTest, AManifestUnderAFolderNamedBeyondAsciiCompiles) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "my dir" / "\xC3\xBC \xC5\x9F \xC4\xB0\xC4\xB1";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "one.bin") << "ONE";
    std::ofstream(folder / "two.bin") << "TWO";
    std::ofstream(folder / "manifest.txt") << "LOCA one one.bin\nLOCA two " << (folder / "two.bin").string() << "\n";
    const std::filesystem::path out = folder / "resources.cpp";
    auto quoted = [](const std::string& word) { return "'" + word + "'"; };
    const std::string command = quoted(ZT_CMAKE) + " -DZT_MANIFEST=" + quoted((folder / "manifest.txt").string()) +
                                " -DZT_OUTPUT=" + quoted(out.string()) + " -P " + quoted(ZT_RESOURCES_SCRIPT) + " 2>&1";
    std::string said;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[256];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) said.append(chunk, n);
        EXPECT_EQ(::pclose(pipe), 0) << said;
    }
    std::ifstream in(out);
    const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both files' bytes: "ONE" and "TWO".
    EXPECT_NE(code.find("0x4f,0x4e,0x45,"), std::string::npos) << said;
    EXPECT_NE(code.find("0x54,0x57,0x4f,"), std::string::npos) << said;
}
