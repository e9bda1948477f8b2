/*
 * Checks how FilePath splits path text into drive, directory, name, extension and container part,
 * and how its setters rebuild the full text from those parts. A table of path strings is parsed
 * and each part is compared. Other tests cover the file type a path carries, strict parsing, and
 * whether a copied path owns its shortcut path. The fixture starts FileTypeRegistry before each
 * test and shuts it down after, because kinds map to predefined registry types and updateFileType
 * looks types up by extension.
 */
#include "QV/GP/FilePath.h"

#include "QV/GP/FileTypeRegistry.h"

#include <gtest/gtest.h>

using QV::GP::FilePath;
using QV::GP::FileTypeRegistry;
using eKind = FilePath::eKind;

namespace {
class FilePathTest : public ::testing::Test {
protected:
    // Each test gets a freshly built registry, so nothing registered in one test reaches the next.
    FilePathTest() { FileTypeRegistry::init(); }
    ~FilePathTest() override { FileTypeRegistry::shutdown(); }
};
}  // namespace

TEST_F(FilePathTest, SplitsIntoParts) {
    // An empty string means the part is absent. For example, "C:\\Data" with no trailing separator
    // parses as file "Data" in directory "\\", while "C:\\Data\\" is a Directory.
    struct Case {
        const char16_t* text;
        eKind kind;
        // Forward slashes come back as backslashes. A '<' in the last component starts the
        // container part, but a '<' inside a directory stays there. A leading-dot name has no
        // extension, and only the last dot splits, so "archive.tar.gz" gives "archive.tar" and
        // ".gz". A UNC server and share parse as a drive.
        const char16_t *drive, *directory, *name, *extension, *container;
        bool relative;
    } cases[] = {
        {u"C:", eKind::Drive, u"C:", u"", u"", u"", u"", false},
        {u"C:\\Data\\", eKind::Directory, u"C:", u"\\Data\\", u"", u"", u"", false},
        {u"C:\\Data", eKind::File, u"C:", u"\\", u"Data", u"", u"", false},
        {u"data.bin", eKind::File, u"", u"", u"data", u".bin", u"", true},
        {u"C:\\home\\.profile", eKind::File, u"C:", u"\\home\\", u".profile", u"", u"", false},
        {u"C:\\a\\archive.tar.gz", eKind::File, u"C:", u"\\a\\", u"archive.tar", u".gz", u"", false},
        {u"C:/a/b.pak<item/x", eKind::File, u"C:", u"\\a\\", u"b", u".pak", u"<item/x", false},
        {u"C:\\a<b\\c.txt", eKind::File, u"C:", u"\\a<b\\", u"c", u".txt", u"", false},
        {u"\\\\server\\share\\dir\\f.txt", eKind::File, u"\\\\server\\share", u"\\dir\\", u"f", u".txt", u"", false},
        {u"\\\\server\\share", eKind::Drive, u"\\\\server\\share", u"", u"", u"", u"", false},
    };
    for (const Case& c : cases) {
        FilePath p(c.text);
        // The char16_t text is narrowed unit by unit into a std::string so that a failing check
        // names its row; this only reads well for the ASCII rows used here.
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        EXPECT_EQ(p.getKind(), c.kind);
        EXPECT_EQ(p.getDrive(), c.drive);
        EXPECT_EQ(p.getDirectoryPart(), c.directory);
        EXPECT_EQ(p.getName(), c.name);
        EXPECT_EQ(p.getExtensionPart(), c.extension);
        EXPECT_EQ(p.getContainerPath(), c.container);
        EXPECT_EQ(p.isRelative(), c.relative);
    }
    // The full path leaves out the container part, and getExtension drops the dot that
    // getExtensionPart keeps.
    EXPECT_EQ(FilePath(u"C:/a/b.pak<item/x").getFullPath(), u"C:\\a\\b.pak");
    EXPECT_EQ(FilePath(u"C:\\a\\archive.tar.gz").getExtension(), u"gz");
}

TEST_F(FilePathTest, KindsCarryTheirFileTypes) {
    EXPECT_EQ(FilePath(u"D:").getFileType(), FileTypeRegistry::getPredefinedType(FileTypeRegistry::Volume));
    EXPECT_EQ(FilePath(u"D:\\x\\").getFileType(), FileTypeRegistry::getPredefinedType(FileTypeRegistry::Directory));
    FilePath photo(u"D:\\x\\photo.JPG");
    // Drives and directories get their predefined type while parsing, but a file keeps none until
    // updateFileType is called.
    EXPECT_EQ(photo.getFileType(), nullptr);  // a file is not looked up by parsing
    EXPECT_TRUE(photo.updateFileType());
    // Predefined type 12 is matched from "JPG" in upper case. The second call returns false
    // because the type is already set, and an extension the registry does not know leaves the type
    // null.
    EXPECT_EQ(photo.getFileType(), FileTypeRegistry::getPredefinedType(12));
    EXPECT_FALSE(photo.updateFileType());
    FilePath unknown(u"D:\\x\\a.unknown");
    EXPECT_FALSE(unknown.updateFileType());
    EXPECT_EQ(unknown.getFileType(), nullptr);
}

TEST_F(FilePathTest, StrictParsing) {
    FilePath p;
    EXPECT_TRUE(p.setPath(u"data.bin"));
    // setPath accepts the relative text, but strict parsing rejects it; the absolute path passes.
    EXPECT_FALSE(p.parse(FilePath::eParse::Strict));
    p.setPath(u"C:\\a\\data.bin");
    EXPECT_TRUE(p.parse(FilePath::eParse::Strict));
}

TEST_F(FilePathTest, SettersRebuildThePath) {
    FilePath p(u"C:\\a\\file.txt");
    // With true, the drive in the argument replaces the old one. With false, only the directory
    // changes and D: stays.
    p.setDirectory(u"D:/b", true);
    EXPECT_EQ(p.getFullPath(), u"D:\\b\\file.txt");
    EXPECT_EQ(p.getKind(), eKind::File);
    p.setDirectory(u"\\c", false);
    EXPECT_EQ(p.getFullPath(), u"D:\\c\\file.txt");
    // With false, the old extension is kept. With true, the extension comes from the argument, so
    // "new.md" replaces both name and extension.
    p.setFileName(u"other", false);
    EXPECT_EQ(p.getFullPath(), u"D:\\c\\other.txt");
    p.setFileName(u"new.md", true);
    EXPECT_EQ(p.getFullPath(), u"D:\\c\\new.md");
    p.setExtension(u"pdf");
    EXPECT_EQ(p.getFullPath(), u"D:\\c\\new.pdf");
    p.setExtension(u".doc", true);
    // With true, getFileName gives name plus extension and getDirectory gives drive plus
    // directory.
    EXPECT_EQ(p.getFileName(true), u"new.doc");
    EXPECT_EQ(p.getDirectory(true), u"D:\\c\\");

    FilePath item(u"C:\\a\\b.pak<item");
    item.setFileName(u"c", false);
    EXPECT_EQ(item.getContainerPath(), u"<item");  // an item path once set stays

    FilePath drive(u"E:");
    // Giving a Drive path a directory turns its kind into Directory and appends a trailing
    // separator.
    drive.setDirectory(u"E:\\music", true);
    EXPECT_EQ(drive.getKind(), eKind::Directory);
    EXPECT_EQ(drive.getFullPath(), u"E:\\music\\");
}

TEST_F(FilePathTest, CopiesOwnTheirShortcutPath) {
    FilePath withShortcut(u"C:\\target.txt");
    withShortcut.setShortcutPath(FilePath(u"C:\\link.lnk"));
    // The copy holds its own shortcut FilePath: a different pointer with the same text. Assigning
    // a path without a shortcut removes it, and self-assignment leaves the text unchanged.
    FilePath copy(withShortcut);
    ASSERT_NE(copy.getShortcutPath(), nullptr);
    EXPECT_NE(copy.getShortcutPath(), withShortcut.getShortcutPath());
    EXPECT_EQ(copy.getShortcutPath()->getFullPath(), u"C:\\link.lnk");
    copy = FilePath(u"C:\\plain.txt");
    EXPECT_EQ(copy.getShortcutPath(), nullptr);
    FilePath& self = copy;  // through a reference, so the compiler sees no self-assignment to warn about
    copy = self;
    EXPECT_EQ(copy.getFullPath(), u"C:\\plain.txt");
    copy.clear();
    EXPECT_EQ(copy.getKind(), eKind::None);
}
