// The Audio Settings page driven by clicks on its drop-downs and their rows, against the real
// driver: what the driver then holds and stores, what the page shows and posts.
#include "PanelHost.h"

#include "DiskFullAt.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include "QV/DRV/GUI/InfoBar.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/ButtonMenu.h"
#include "QV/Tessel/PopupMenu.h"
#include "QV/Tessel/Scrollbar.h"

namespace cpltest {
namespace {

using QV::GP::String;

const char16_t kConnected[] = u"Interface connected.";
const char16_t kAdapted[] = u"Process Buffer was adapted to meet the USB Buffer. "
                            u"Increase Process Buffer if you still encounter audio problems.";

class AudioSettingsTabTest : public PanelTest {
protected:
    // The rows of the open drop-down menu, in their order.
    std::vector<QV::Tessel::Button*> menuRows() const {
        std::vector<QV::Tessel::Button*> rows;
        auto* menu = dynamic_cast<QV::Tessel::ButtonMenu*>(openMenu_);
        if (!menu || !menu->getPopupMenu()) return rows;
        collectRows(*menu->getPopupMenu(), rows);
        return rows;
    }
    std::vector<String> menuTexts() const {
        std::vector<String> texts;
        for (auto* row : menuRows()) texts.push_back(row->getText());
        return texts;
    }
    void openDropDown(const char16_t* id) {
        openMenu_ = &find(id);
        click(*openMenu_);
    }
    // Clicks the row of the open menu with that text, rolling the wheel over a list cut to the
    // window until the row shows.
    void choose(const char16_t* text) {
        for (int turn = 0; turn < 20; ++turn) {
            for (auto* row : menuRows()) {
                if (row->getText() != text) continue;
                const QV::GP::Rect list = dynamic_cast<QV::Tessel::ButtonMenu&>(*openMenu_).getPopupMenu()->getRect();
                const QV::GP::Rect r = row->getRect();
                if (r.top >= list.top && r.bottom <= list.bottom) {
                    click(*row);
                    tick();
                    return;
                }
                POINT p{(list.left + list.right) / 2, (list.top + list.bottom) / 2};
                ClientToScreen(hwnd(), &p);
                platform::testing::mouseWheel(r.top < list.top ? WHEEL_DELTA : -WHEEL_DELTA, p.x, p.y);
                tick();
                break;
            }
        }
        ADD_FAILURE() << "no row with that text shows";
    }
    void pick(const char16_t* menu, const char16_t* row) {
        openDropDown(menu);
        choose(row);
    }
    String message() const { return textOf(u"labelInfoMessage"); }

private:
    static void collectRows(Widget& widget, std::vector<QV::Tessel::Button*>& rows) {
        for (Widget* child : widget.getChildren()) {
            auto* button = dynamic_cast<QV::Tessel::Button*>(child);
            if (button && child->isVisible() && !button->getText().empty())
                rows.push_back(button);
            else
                collectRows(*child, rows);
        }
    }
    Widget* openMenu_ = nullptr;
};

TEST_F(AudioSettingsTabTest, TheSampleRateChangesByTheDropDownAndARow) {
    plug();
    openPanel();
    cycle();
    openDropDown(u"menuSampleRate");
    EXPECT_EQ(menuTexts(), (std::vector<String>{u"44100", u"48000", u"88200", u"96000", u"192000"}));
    watch->resetCount();
    choose(u"96000");
    EXPECT_EQ(textOf(u"menuSampleRate"), u"96000 Hz");
    EXPECT_EQ(driverValue(u"SampleRate"), 96000);
    // The preset position stays; its size is that of the new family.
    EXPECT_EQ(textOf(u"menuProcessBuffer"), u"384 samples");
    EXPECT_EQ(message(), kConnected);
    EXPECT_EQ(watch->sentWith(IOCTL_AUDIO_SET_SAMPLE_RATE), 1);
    EXPECT_EQ(watch->sentWith(IOCTL_AUDIO_RESET_COUNTERS), 1) << "one reset for one choice";

    openDropDown(u"menuProcessBuffer");
    EXPECT_EQ(menuTexts(), (std::vector<String>{u"64 samples", u"96 samples", u"128 samples", u"192 samples",
                                                u"256 samples", u"384 samples", u"512 samples", u"1024 samples",
                                                u"2048 samples"}));
    choose(u"1024 samples");
    EXPECT_EQ(textOf(u"menuProcessBuffer"), u"1024 samples");
    EXPECT_EQ(driverValue(u"BufferSize"), 1024);
    EXPECT_EQ(driverValue(u"BufferSizePreset"), 8);

    pick(u"menuSampleRate", u"192000");
    openDropDown(u"menuProcessBuffer");
    EXPECT_EQ(menuTexts(), (std::vector<String>{u"128 samples", u"192 samples", u"256 samples", u"384 samples",
                                                u"512 samples", u"768 samples", u"1024 samples", u"2048 samples",
                                                u"4096 samples"}));
    click(find(u"menuProcessBuffer"));
}

// A setting the driver cannot store (the disk full) is not taken: the window says so for a while,
// and standard error says it with where the driver tells why; the page keeps the value in use.
TEST_F(AudioSettingsTabTest, ASettingTheDriverRefusesIsToldInTheWindow) {
    struct tCase {
        const char16_t* menu;
        const char16_t* item;
        const char16_t* key;
        int refused;
        const char* said;
    } const cases[] = {
        {u"menuSampleRate", u"96000", u"SampleRate", 96000, "the sample rate 96000 Hz"},
        {u"menuUSBBuffer", u"4 ms", u"USBBufferMS", 4, "the USB buffer 4 ms"},
        {u"menuProcessBuffer", u"1024 samples", u"BufferSize", 1024, "the process buffer"},
    };
    plug();
    openPanel();
    cycle();
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.said);
        const String before = textOf(c.menu);
        // Standard error into a pipe: a file would be refused by the full disk too.
        int pipe[2];
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
        std::fflush(stderr);
        const int savedError = ::dup(2);
        ::dup2(pipe[1], 2);
        {
            platform::testing::DiskFullAt full(1);
            pick(c.menu, c.item);
        }
        std::fflush(stderr);
        ::dup2(savedError, 2);
        ::close(savedError);
        std::string said(65536, '\0');
        said.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(pipe[0], said.data(), said.size()))));
        ::close(pipe[0]);
        ::close(pipe[1]);
        EXPECT_EQ(message(), u"The setting could not be changed. The interface keeps its previous setting.");
        EXPECT_EQ(textOf(c.menu), before);
        EXPECT_NE(driverValue(c.key), c.refused);
        EXPECT_NE(said.find(std::string("zt1cpl: the driver did not take ") + c.said +
                            "; the interface keeps its previous setting (why: "),
                  std::string::npos)
            << said;
    }
}

TEST_F(AudioSettingsTabTest, AUsbBufferLargerThanTheProcessBufferRaisesIt) {
    plug();
    openPanel();
    cycle();
    pick(u"menuProcessBuffer", u"64 samples");
    ASSERT_EQ(textOf(u"menuProcessBuffer"), u"64 samples");
    watch->resetCount();
    pick(u"menuUSBBuffer", u"4 ms");
    // 4 ms at 48000 Hz are 192 frames: the first preset that holds them.
    EXPECT_EQ(textOf(u"menuUSBBuffer"), u"4 ms");
    EXPECT_EQ(textOf(u"menuProcessBuffer"), u"192 samples");
    EXPECT_EQ(driverValue(u"USBBufferMS"), 4);
    EXPECT_EQ(driverValue(u"BufferSizePreset"), 5);
    EXPECT_EQ(message(), kAdapted);
    EXPECT_EQ(screen->getInfoKind(), QV::DRV::GUI::InfoBar::Info);
    EXPECT_EQ(watch->sentWith(IOCTL_AUDIO_RESET_COUNTERS), 1) << "one reset for one choice";
    // Both sizes go in one request: the driver tells its clients of one change, and no client
    // reads the USB buffer beside a process buffer too small for it.
    EXPECT_EQ(watch->sentWith(IOCTL_AUDIO_SET_BUFFER_SETTINGS), 1) << "one request for one choice";

    // A USB buffer the process buffer holds posts (Ok, 0), which replaces the note.
    pick(u"menuUSBBuffer", u"1 ms");
    EXPECT_EQ(message(), kConnected);
    EXPECT_EQ(textOf(u"menuProcessBuffer"), u"192 samples");
}

// A process buffer of which one USB request would complete more than two periods is raised by the
// driver: the page shows the size the driver holds with the note, and a client asking for the
// same combination ends at the same settings.
TEST_F(AudioSettingsTabTest, AProcessBufferTooShortForTheUsbBufferIsRaisedAsAClientsWouldBe) {
    plug();
    openPanel();
    cycle();
    pick(u"menuUSBBuffer", u"4 ms");
    ASSERT_EQ(textOf(u"menuProcessBuffer"), u"192 samples");
    for (const char16_t* row : {u"48 samples", u"64 samples"}) {
        SCOPED_TRACE(testing::Message() << "row " << QV::GP::wideToUtf8(row));
        pick(u"menuProcessBuffer", u"96 samples");  // two periods a request: kept
        ASSERT_EQ(textOf(u"menuProcessBuffer"), u"96 samples");
        EXPECT_EQ(message(), kConnected);
        pick(u"menuProcessBuffer", row);
        EXPECT_EQ(textOf(u"menuProcessBuffer"), u"192 samples");
        EXPECT_EQ(driverValue(u"BufferSizePreset"), 5);
        EXPECT_EQ(driverValue(u"USBBufferMS"), 4);
        EXPECT_EQ(message(), kAdapted);
        EXPECT_EQ(screen->getInfoKind(), QV::DRV::GUI::InfoBar::Info);
    }
    QV::DRV::AudioClient::Device client;
    ASSERT_TRUE(client.start([] {}));
    ASSERT_TRUE(client.setBufferSettings(BufferSettingsBlock{1, 0, 4}));
    EXPECT_EQ(driverValue(u"BufferSizePreset"), 5);
    EXPECT_EQ(driverValue(u"BufferSize"), 192);
    client.stop();
}

// Keys queued faster than the window ticks reach the open list back to back: Home and two Downs
// light the third row of every list and Return chooses it.
TEST_F(AudioSettingsTabTest, EveryDropDownTakesKeysTypedFasterThanItsTicks) {
    plug();
    openPanel();
    cycle();
    for (const char16_t* id : {u"menuSampleRate", u"menuProcessBuffer", u"menuUSBBuffer"}) {
        SCOPED_TRACE(std::string(id, id + std::char_traits<char16_t>::length(id)));
        openDropDown(id);
        tick();
        const std::vector<String> texts = menuTexts();
        ASSERT_GE(texts.size(), 3u);
        for (UINT vk : {VK_HOME, VK_DOWN, VK_DOWN, VK_RETURN}) platform::testing::pressKey(vk);
        platform::testing::pumpUntilIdle();
        tick();
        EXPECT_EQ(textOf(id).rfind(texts[2], 0), 0u) << "shows " << QV::GP::wideToUtf8(textOf(id).c_str());
    }
    EXPECT_EQ(driverValue(u"SampleRate"), 88200);
}

TEST_F(AudioSettingsTabTest, WithoutADeviceTheDropDownsTakeNoClick) {
    openPanel();
    for (const char16_t* id : {u"menuSampleRate", u"menuProcessBuffer", u"menuUSBBuffer"}) {
        openDropDown(id);
        EXPECT_TRUE(menuRows().empty());
        EXPECT_EQ(textOf(id), u"-");
    }
}

TEST_F(AudioSettingsTabTest, EveryDropDownMenuIsAtLeastAsWideAsItsButton) {
    // The shipped sheet gives the menus a smaller minimum width than the buttons have.
    plug();
    openPanel();
    cycle();
    for (const char16_t* id : {u"menuSampleRate", u"menuProcessBuffer", u"menuUSBBuffer"}) {
        SCOPED_TRACE(std::string(id, id + std::char_traits<char16_t>::length(id)));
        openDropDown(id);
        tick();
        auto& button = dynamic_cast<QV::Tessel::ButtonMenu&>(find(id));
        ASSERT_NE(button.getPopupMenu(), nullptr);
        const QV::GP::Rect under = button.getRect();
        const QV::GP::Rect menu = button.getPopupMenu()->getRect();
        EXPECT_EQ(menu.left, under.left);
        EXPECT_GE(menu.right, under.right);
        // The rows stretch across it, inside its frame of 3 pixels, up to the scroll bar of a list
        // cut to the window.
        ASSERT_FALSE(menuRows().empty());
        const QV::Tessel::Scrollbar& scrollbar = *button.getPopupMenu()->getList()->getScrollbar();
        const int bar = scrollbar.isVisible() ? scrollbar.getSize().width : 0;
        for (QV::Tessel::Button* row : menuRows()) EXPECT_EQ(row->getRect().right, menu.right - 3 - bar);
        click(button);
        tick();
    }
}

// A client's own frame count is what the driver runs: the panel shows it, whether it was set
// before the panel opened or while it runs, and the latency with it.
TEST_F(AudioSettingsTabTest, ACustomBufferSizeShowsTheFramesTheDriverRuns) {
    plug();
    auto setByClient = [](std::uint32_t frames) {
        QV::DRV::AudioClient::Device other;
        ASSERT_TRUE(other.start([] {}));
        ASSERT_TRUE(other.setBufferSettings(BufferSettingsBlock{-1, frames, 1}));
        other.stop();
    };
    setByClient(100);
    openPanel();
    cycle();
    EXPECT_EQ(textOf(u"menuProcessBuffer"), u"100 samples");
    const String latency = textOf(u"readOnlyLatency");
    setByClient(200);
    cycle();
    EXPECT_EQ(textOf(u"menuProcessBuffer"), u"200 samples");
    EXPECT_NE(textOf(u"readOnlyLatency"), latency);
    // A preset chosen again shows as the preset.
    pick(u"menuProcessBuffer", u"192 samples");
    EXPECT_EQ(textOf(u"menuProcessBuffer"), u"192 samples");
    EXPECT_EQ(driverValue(u"BufferSizePreset"), 5);
}

}  // namespace
}  // namespace cpltest
