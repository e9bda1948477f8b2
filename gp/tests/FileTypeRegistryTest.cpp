/*
 * Checks the static FileTypeRegistry: its built-in table, extension lookup, group membership, and
 * the registration window in which new types may be added. The registry keeps a level: init raises
 * it to 1, and a second init leaves both the level and the table as they are. Registration follows
 * the order beginRegistration, registerType, endRegistration, unregisterScope, and a registered
 * type lives until its scope is unregistered after the window has closed. The last two tests run
 * without the fixture to show that nothing exists before init and that the library start and stop
 * build and drop the table.
 */
#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/Init.h"

#include <gtest/gtest.h>

using QV::GP::FileType;
using QV::GP::FileTypeRegistry;

namespace {
class FileTypeRegistryTest : public ::testing::Test {
protected:
    // Each test starts from a freshly built table, and shutdown drops it only when no window or
    // scope is left.
    FileTypeRegistryTest() { FileTypeRegistry::init(); }
    ~FileTypeRegistryTest() override { FileTypeRegistry::shutdown(); }
};
}  // namespace

TEST_F(FileTypeRegistryTest, BuiltInTableAndLookup) {
    EXPECT_EQ(FileTypeRegistry::getLevel(), 1);
    FileType* jpeg = FileTypeRegistry::getPredefinedType(12);
    ASSERT_NE(jpeg, nullptr);
    EXPECT_EQ(jpeg->name, u"JPEG File");
    EXPECT_EQ(jpeg->extensions, (std::vector<QV::GP::String>{u"jpeg", u"jpg", u"jpe", u"jfif", u"jif"}));
    // Lookup ignores case, so "JPG" finds the type that lists "jpg".
    EXPECT_EQ(FileTypeRegistry::lookupByExtension(u"JPG"), jpeg);
    // An unknown extension falls back to the catch-all type 0, while an extension shared by
    // several types gives null instead.
    EXPECT_EQ(FileTypeRegistry::lookupByExtension(u"xyz"), FileTypeRegistry::getPredefinedType(0));
    EXPECT_EQ(FileTypeRegistry::lookupByExtension(u"*"), nullptr);  // claimed by three types
    auto* audio = FileTypeRegistry::getPredefinedType(3)->group;
    EXPECT_TRUE(audio->contains(FileTypeRegistry::getPredefinedType(3)));
    // The catch-all group is the group of type 0, so getCatchAllGroup and the type's own group are
    // the same object.
    EXPECT_EQ(FileTypeRegistry::getCatchAllGroup(), FileTypeRegistry::getPredefinedType(0)->group);
    FileTypeRegistry::init();  // a second init changes nothing
    EXPECT_EQ(FileTypeRegistry::getLevel(), 1);
    EXPECT_EQ(FileTypeRegistry::getPredefinedType(12), jpeg);
}

TEST_F(FileTypeRegistryTest, RegistrationWindowsAndScopes) {
    auto scope = FileTypeRegistry::beginRegistration();
    // The scope value identifies the window; the end of this test checks that the next window
    // after cleanup gets the same value again.
    EXPECT_EQ(scope, (FileTypeRegistry::tScope{1, 16, 20}));
    EXPECT_EQ(FileTypeRegistry::beginRegistration(), FileTypeRegistry::tScope{});  // windows do not nest
    FileType* pdf = FileTypeRegistry::registerType(u"PDF Document", u"PDF Documents", u"pdf", 0x3F3F3F3F);
    ASSERT_NE(pdf, nullptr);
    EXPECT_TRUE(pdf->group->contains(pdf));
    FileTypeRegistry::unregisterScope(scope);  // the window is still open: nothing happens
    EXPECT_EQ(FileTypeRegistry::lookupByExtension(u"PDF"), pdf);
    FileTypeRegistry::endRegistration(scope);
    EXPECT_EQ(FileTypeRegistry::registerType(u"x", u"xs", u"x", 0), nullptr);  // no window
    FileTypeRegistry::unregisterScope(scope);
    EXPECT_EQ(FileTypeRegistry::getLevel(), 1);
    // After the scope is unregistered, "pdf" is unknown again and falls back to the catch-all
    // type.
    EXPECT_EQ(FileTypeRegistry::lookupByExtension(u"pdf"), FileTypeRegistry::getPredefinedType(0));
    EXPECT_EQ(FileTypeRegistry::beginRegistration(), scope);
    // An open window, or a scope left registered, would keep the fixture's shutdown from dropping
    // the table.
    FileTypeRegistry::endRegistration(scope);
    FileTypeRegistry::unregisterScope(scope);
    EXPECT_EQ(FileTypeRegistry::getLevel(), 1);
}

TEST(FileTypeRegistryWithoutInitTest, NothingRegistersBeforeInit) {
    // Without init there is no table, so no predefined type exists and registerType fails even
    // inside a window.
    EXPECT_EQ(FileTypeRegistry::getPredefinedType(1), nullptr);
    auto scope = FileTypeRegistry::beginRegistration();
    EXPECT_EQ(FileTypeRegistry::registerType(u"PDF Document", u"PDF Documents", u"pdf", 0), nullptr);
    FileTypeRegistry::endRegistration(scope);
    // The registry is static state shared by all tests in the process, so the window must be
    // closed and its scope unregistered to leave the level at 0.
    FileTypeRegistry::unregisterScope(scope);  // the window raised the level; the next test starts at 0
    EXPECT_EQ(FileTypeRegistry::getLevel(), 0);
}

TEST(FileTypeRegistryWithoutInitTest, TheLibraryStartBuildsTheTableAndItsStopDropsIt) {
    // Init_GP builds the table and Deinit_GP drops it. A second start after the stop builds it
    // again, and extension lookup works on the rebuilt table.
    ASSERT_TRUE(Init_GP(0x51564350, u"Test", QV::GP::kVersion, QV::GP::kBuild));
    EXPECT_NE(FileTypeRegistry::getPredefinedType(15), nullptr);
    EXPECT_EQ(FileTypeRegistry::getLevel(), 1);
    Deinit_GP();
    EXPECT_EQ(FileTypeRegistry::getPredefinedType(15), nullptr);
    ASSERT_TRUE(Init_GP(0x51564350, u"Test", QV::GP::kVersion, QV::GP::kBuild));  // and again
    EXPECT_EQ(FileTypeRegistry::lookupByExtension(u"XML"), FileTypeRegistry::getPredefinedType(15));
    Deinit_GP();
}
