#include "UiaFixture.h"
#include "TestWindow.h"

#include "QV/UIA/Keys.h"

using namespace QV::UIA;
namespace pt = platform::testing;

class KeysTest : public UiaTest {
protected:
    void SetUp() override {
        UiaTest::SetUp();
        initKeyTables();
        refillKeyTables();
    }
    void TearDown() override {
        delete window.getImpl();
        window.setImpl(nullptr);
        UiaTest::TearDown();
    }
    void open() {
        TestWindowImpl::create(window, WS_POPUP | WS_VISIBLE, RECT{0, 0, 100, 100});
        pt::pumpUntilIdle();
        window.seen.clear();
    }
    std::vector<RecordingWindow::tSeen> events(int event) {
        std::vector<RecordingWindow::tSeen> out;
        for (auto& s : window.seen)
            if (s.event == event) out.push_back(s);
        return out;
    }
    RecordingWindow window;
};

TEST_F(KeysTest, KeyCodesAndPhysicalCodes) {
    attach();
    open();
    struct Case {
        const char* what;
        pt::eKeyboardLayout layout;
        bool numLock;
        std::function<void()> press;
        std::uint32_t code;
        std::uint32_t physical;
    };
    const auto US = pt::eKeyboardLayout::US, DE = pt::eKeyboardLayout::German;
    const Case cases[] = {
        {"keypad Enter", US, false, [] { pt::scanKey(0x1C, true, true); }, 0x800005, 0},
        {"Enter", US, false, [] { pt::keyDown(VK_RETURN); }, 5, 5},
        {"Home", US, false, [] { pt::keyDown(VK_HOME); }, 10, 10},
        {"keypad Home", US, false, [] { pt::scanKey(0x47, false, true); }, 0x80000A, 0x800037},
        {"keypad 7", US, true, [] { pt::scanKey(0x47, false, true); }, 0x800037, 0x800037},
        {"keypad decimal", US, true, [] { pt::scanKey(0x53, false, true); }, 0x80002C, 0x80002C},
        {"left of 1, US", US, false, [] { pt::scanKey(0x29, false, true); }, '`', '~'},
        {"left of 1, German", DE, false, [] { pt::scanKey(0x29, false, true); }, '^', '~'},
        {"US Z on German", DE, false, [] { pt::scanKey(0x2C, false, true); }, 'Y', 'Z'},
        {"Shift+A", US, false, [] { pt::keyDown(VK_SHIFT), pt::keyDown('A'); }, 'A' | 0x10000000, 'A'},
        {"Alt+F4", US, false, [] { pt::keyDown(VK_MENU), pt::keyDown(VK_F4); }, 0x40010004, 0x10004},
        {"F10", US, false, [] { pt::keyDown(VK_F10); }, 0x1000A, 0x1000A},
        {"bare Shift", US, false, [] { pt::keyDown(VK_SHIFT); }, 0x10000000, 0},
    };
    for (const Case& c : cases) {
        pt::setKeyboardLayout(c.layout);
        refillKeyTables();
        pt::setToggle(VK_NUMLOCK, c.numLock);
        window.seen.clear();
        c.press();
        pt::pumpUntilIdle();
        auto downs = events(+eEvent::KeyDown);
        ASSERT_FALSE(downs.empty()) << c.what;
        EXPECT_EQ(downs.back().key.keyCode, c.code) << c.what;
        EXPECT_EQ(downs.back().key.physicalKeyCode, c.physical) << c.what;
        EXPECT_TRUE(downs.back().key.firstPress) << c.what;
        for (UINT vk : std::vector<UINT>{VK_SHIFT, VK_MENU, VK_F4, VK_F10, VK_HOME, VK_RETURN, 'A'}) pt::keyUp(vk);
        pt::pumpUntilIdle();
        if (IsWindow(window.getHandle()) == FALSE) break;
    }
}

TEST_F(KeysTest, CharactersAndKeyUps) {
    attach();
    open();
    pt::keyDown('Q');
    pt::keyDown('Q');  // repeated
    pt::keyUp('Q');
    pt::pumpUntilIdle();
    auto downs = events(+eEvent::KeyDown);
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_FALSE(downs[1].key.firstPress);
    auto chars = events(+eEvent::Char);
    ASSERT_EQ(chars.size(), 2u);
    EXPECT_EQ(chars[0].text, u"q");
    auto ups = events(+eEvent::KeyUp);
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].key.keyCode, static_cast<std::uint32_t>('Q'));
}

TEST_F(KeysTest, OnlyHostKindOneTurnsKeysIntoCommands) {
    RecordingApplication& a = attach();
    open();
    a.setAccelerator('K' | +eModifier::Control, 4711);
    pt::keyDown(VK_CONTROL);
    pt::pressKey('K');
    pt::keyUp(VK_CONTROL);
    pt::pumpUntilIdle();
    EXPECT_TRUE(events(+eEvent::Command).empty());
    EXPECT_EQ(events(+eEvent::KeyDown).size(), 2u);
}

TEST_F(KeysTest, HostKindOneRunsAcceleratorsAndZooms) {
    RecordingApplication& a = attach(1);
    open();
    a.setAccelerator('K' | +eModifier::Control, 4711);
    a.setAccelerator(+eKey::F1 + 1, +eCommand::ZoomWindow);
    window.answerZoom = true;
    window.zoomSize = tSize{300, 200};
    pt::keyDown(VK_CONTROL);
    pt::pressKey('K');
    pt::keyUp(VK_CONTROL);
    pt::pressKey(VK_F2);
    pt::pumpUntilIdle();
    auto commands = events(+eEvent::Command);
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].value, 4711);
    // The Control+K character does not come as Char: its key already ran the command.
    EXPECT_TRUE(events(+eEvent::Char).empty());
    tSize size;
    window.getSize(size, true);
    EXPECT_EQ(size.width, 300);
    EXPECT_EQ(size.height, 200);
}
