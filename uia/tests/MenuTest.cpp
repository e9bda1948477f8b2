#include "UiaFixture.h"

#include "QV/UIA/Keys.h"
#include "QV/UIA/Menu.h"

using namespace QV::UIA;

using MenuTest = UiaTest;

TEST_F(MenuTest, AcceleratorTexts) {
    struct Case {
        std::uint32_t key;
        const char16_t* text;
    };
    const Case cases[] = {
        {0x10005 | +eModifier::Shift | +eModifier::Control, u"Ctrl+Shift+F5"},
        {'X' | +eModifier::Alt, u"Alt+X"},
        {+eKey::Enter | +eModifier::Keypad, u"Num Enter"},
        {+eKey::Space, u"Space"},
        {+eKey::PageDown | +eModifier::Win | +eModifier::Control, u"Ctrl+Win+PgDn"},
        {'7' | +eModifier::Keypad, u"Num 7"},
    };
    for (const Case& c : cases) {
        QV::GP::String text;
        EXPECT_TRUE(getAcceleratorText(text, c.key));
        EXPECT_EQ(text, c.text);
    }
    QV::GP::String text;
    EXPECT_FALSE(getAcceleratorText(text, 0));
    EXPECT_FALSE(getAcceleratorText(text, +eModifier::Control));
    EXPECT_TRUE(text.empty());
}

TEST_F(MenuTest, ItemsSubMenusAndLookup) {
    HMenuBar bar;
    ASSERT_TRUE(bar.create());
    PopupMenu file, recent, deeper;
    file.create();
    recent.create();
    deeper.create();
    // Appending answers the item count after the insertion.
    EXPECT_EQ(file.insertItem(-1, u"Open", 10, +eMenuItemFlags::Checked, 'O' | +eModifier::Control), 1);
    EXPECT_EQ(file.insertSeparator(-1), 2);
    EXPECT_EQ(file.insertItem(-1, u"Exit", 30002), 3);
    EXPECT_EQ(file.insertItem(1, u"Save", 11, +eMenuItemFlags::Disabled), 1);
    EXPECT_EQ(deeper.insertItem(-1, u"Deep", 40), 1);
    EXPECT_EQ(recent.insertItem(-1, u"Twice", 40), 1);
    recent.insertSubMenu(0, u"Deeper", deeper);
    deeper.release();
    EXPECT_EQ(file.insertSubMenu(-1, u"Recent", recent), 5);
    recent.release();
    bar.insertSubMenu(-1, u"File", file);
    HMenu fileMenu(file.release());

    EXPECT_EQ(fileMenu.getItemKind(0), eMenuItemKind::Item);
    EXPECT_EQ(fileMenu.getItemKind(2), eMenuItemKind::Separator);
    EXPECT_EQ(fileMenu.getItemKind(3), eMenuItemKind::Item);
    EXPECT_EQ(fileMenu.getItemKind(4), eMenuItemKind::SubMenu);
    WCHAR label[32];
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING | MIIM_STATE | MIIM_DATA;
    mii.dwTypeData = label;
    mii.cch = 32;
    ASSERT_TRUE(GetMenuItemInfoW(fileMenu.getHandle(), 0, TRUE, &mii));
    EXPECT_EQ(std::u16string(label), u"Open\tCtrl+O");
    EXPECT_EQ(mii.fState & MFS_CHECKED, static_cast<UINT>(MFS_CHECKED));
    EXPECT_EQ(mii.dwItemData, 'O' | +eModifier::Control);

    // Depth first: the id inside the nested sub-menu, listed first, wins.
    HMenu found;
    int position = -1;
    ASSERT_TRUE(bar.findCommand(40, found, position));
    EXPECT_EQ(found.getItemCount(), 1);
    EXPECT_EQ(found.getItemId(0), 40u);
    EXPECT_FALSE(bar.findCommand(99, found, position));

    EXPECT_EQ(bar.checkItem(10, false), static_cast<int>(MF_CHECKED));
    EXPECT_EQ(bar.checkItem(10, true), static_cast<int>(MF_UNCHECKED));
    EXPECT_EQ(bar.checkItem(99, true), -1);
    EXPECT_EQ(bar.enableItem(11, true), static_cast<int>(MF_GRAYED | MF_DISABLED));
    tMenuCommand command{30002, fileMenu};
    command.enable(false);
    EXPECT_EQ(GetMenuState(fileMenu.getHandle(), 30002, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));

    EXPECT_TRUE(bar.destroy());
    EXPECT_EQ(bar.getHandle(), nullptr);
    EXPECT_FALSE(IsMenu(fileMenu.getHandle()));
}

TEST_F(MenuTest, ThePopupMenuOwnsItsHandle) {
    HMENU handle;
    {
        PopupMenu menu;
        menu.create();
        handle = menu.getHandle();
        EXPECT_TRUE(IsMenu(handle));
    }
    EXPECT_FALSE(IsMenu(handle));
}

TEST_F(MenuTest, AcceleratorsComeFromTheMenuTree) {
    RecordingApplication& a = attach();
    HMenuBar bar;
    bar.create();
    PopupMenu view, zoom;
    view.create();
    zoom.create();
    view.insertItem(-1, u"Big", 1, 0, 'B' | +eModifier::Control);
    view.insertItem(-1, u"Plain", 2);
    view.insertItem(-1, u"Column", 3, +eMenuItemFlags::MenuBreak, 'C');
    zoom.insertItem(-1, u"In", 4, 0, '+' | +eModifier::Keypad);
    view.insertSubMenu(-1, u"Zoom", zoom);
    zoom.release();
    bar.insertSubMenu(-1, u"View", view);
    view.release();
    a.setAccelerator('Q', 9);
    a.setMenuBar(bar);
    EXPECT_EQ(a.getMenuBar().getHandle(), bar.getHandle());
    EXPECT_EQ(a.findAcceleratorCommand('B' | +eModifier::Control), 1u);
    EXPECT_EQ(a.findAcceleratorCommand('C'), 0u);  // not a plain string item
    EXPECT_EQ(a.findAcceleratorCommand('+' | +eModifier::Keypad), 4u);
    EXPECT_EQ(a.findAcceleratorCommand('Q'), 0u);  // cleared first
    bar.destroy();
}
