// The picture file a presenter keeps: written whole and renamed over the picture, never through
// a link or into a file someone else made, whatever is planted beside it.
#include "user32/PictureFile.h"

#include "platform/FreshRoot.h"
#include "DiskFullAt.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::user32::writePictureFile;

std::vector<std::uint32_t> filled(std::uint32_t colour) { return std::vector<std::uint32_t>(4 * 3, colour); }

// The picture's pixels (0xAARRGGBB); empty when it cannot be read as a PNG.
std::vector<std::uint32_t> readBack(const fs::path& file) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, file.c_str())) return {};
    png.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) return {};
    return pixels;
}

std::string contentsOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

class PictureFileTest : public ::testing::Test {
protected:
    platform::FreshRoot root;
    const fs::path folder = root.path();
    const fs::path picture = folder / "zt1cpl.png";
    const fs::path victim = folder / "victim";
};

// Written and rewritten whole; what was planted at the name a picture writer would once take
// beside it stays as it was, and nothing else is left in the folder.
TEST_F(PictureFileTest, EachPictureReplacesTheLastAndLeavesNothingBeside) {
    put(victim, "the user's own file");
    fs::create_symlink(victim, folder / "zt1cpl.png.tmp");
    const auto red = filled(0xFFFF0000u), blue = filled(0xFF0000FFu);
    EXPECT_EQ(writePictureFile(picture.string(), 4, 3, red.data()), "");
    EXPECT_EQ(readBack(picture), red);
    EXPECT_EQ(writePictureFile(picture.string(), 4, 3, blue.data()), "");
    EXPECT_EQ(readBack(picture), blue);
    EXPECT_EQ(contentsOf(victim), "the user's own file");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"zt1cpl.png", "zt1cpl.png.tmp", "victim"}));
    struct stat st {};
    ASSERT_EQ(::lstat(picture.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
}

// A picture the disk has no room for is refused with the system's reason, and the last one stays.
TEST_F(PictureFileTest, APictureTheDiskCannotTakeSaysWhyAndKeepsTheLast) {
    const auto red = filled(0xFFFF0000u);
    ASSERT_EQ(writePictureFile(picture.string(), 4, 3, red.data()), "");
    // Noise, which does not compress: the picture is far larger than one buffer of the file.
    std::vector<std::uint32_t> noise(256 * 256);
    std::mt19937 random(7);
    for (auto& pixel : noise) pixel = 0xFF000000u | (random() & 0xFFFFFFu);
    std::string failed;
    {
        platform::testing::DiskFullAt full(64);
        failed = writePictureFile(picture.string(), 256, 256, noise.data());
    }
    EXPECT_NE(failed.find(std::strerror(EFBIG)), std::string::npos) << failed;
    EXPECT_EQ(readBack(picture), red);
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"zt1cpl.png"}));
}

// A name that is not a file of this user's is refused with why, and left as it was: a link is
// not followed (nor is its target made), a FIFO does not block the writer.
TEST_F(PictureFileTest, APictureNameThatIsNotThisUsersFileIsRefused) {
    struct Case {
        const char* name;
        void (*plant)(const fs::path& picture, const fs::path& victim);
        const char* reason;
    } cases[] = {
        {"a link to a file", [](const fs::path& p, const fs::path& v) { fs::create_symlink(v, p); },
         "a link, not a file"},
        {"a link to nowhere", [](const fs::path& p, const fs::path& v) { fs::create_symlink(v.string() + ".new", p); },
         "a link, not a file"},
        {"a FIFO", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
        {"a folder", [](const fs::path& p, const fs::path&) { fs::create_directory(p); }, "not a regular file"},
    };
    const auto red = filled(0xFFFF0000u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put(victim, "the user's own file");
        c.plant(picture, victim);
        const std::set<std::string> before = namesIn(folder);
        EXPECT_EQ(writePictureFile(picture.string(), 4, 3, red.data()), c.reason);
        EXPECT_EQ(contentsOf(victim), "the user's own file");
        EXPECT_EQ(namesIn(folder), before);
        fs::remove_all(picture);
    }
}

// The picture is the user's alone whatever the umask; under the platform root it goes to the
// folder that was checked, whatever is renamed in its place afterwards.
TEST_F(PictureFileTest, APictureIsPrivateAndStaysInTheFolderThatWasChecked) {
    const auto red = filled(0xFFFF0000u);
    const mode_t before = ::umask(022);
    const fs::path run = folder / "run";
    fs::create_directory(run);
    fs::permissions(run, fs::perms::owner_all);
    EXPECT_EQ(writePictureFile((run / "zt1cpl.png").string(), 4, 3, red.data()), "");
    struct stat st {};
    ASSERT_EQ(::lstat((run / "zt1cpl.png").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    fs::rename(run, folder / "moved");
    fs::create_directory(run);
    fs::permissions(run, fs::perms::owner_all);
    EXPECT_EQ(writePictureFile((run / "zt1cpl.png").string(), 4, 3, red.data()), "");
    EXPECT_FALSE(fs::exists(run / "zt1cpl.png"));
    EXPECT_EQ(readBack(folder / "moved" / "zt1cpl.png"), red);
    ::umask(before);
}

// In a folder every user can write to, another user's file at the picture's name is theirs: the
// picture does not replace it.
TEST_F(PictureFileTest, AnotherUsersFileAtThePictureNameIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "a file of another user can be made only as root";
    put(picture, "another user's file");
    ASSERT_EQ(::chown(picture.c_str(), 65534, 65534), 0);
    const auto red = filled(0xFFFF0000u);
    EXPECT_EQ(writePictureFile(picture.string(), 4, 3, red.data()), "belongs to another user");
    EXPECT_EQ(contentsOf(picture), "another user's file");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"zt1cpl.png"}));
}

}  // namespace
