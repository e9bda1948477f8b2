#pragma once
// The control panel screen as the program hosts it, on the stepped clock: the libraries started
// with the program's own resources (style sheet, pictures, fonts), the device object started on
// the driver of ZentrelSide, the screen as the root of a widget window. Tests drive it only
// through injected input, window ticks and device events, and read it back as widget texts and
// states and as the window's pixels. A watch in front of the driver counts the panel's requests
// and can keep one kind of request unanswered, as a driver that stops answering does.
#include "QV/DRV/AudioClient/Device.h"
#include "QV/DRV/GUI/ControlPanel.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/Window.h"
#include "QV/UIA/AppModule.h"

#include <windows.h>

#include "ZentrelSide.h"
#include "platform/DeviceTransport.h"
#include "platform/FreshRoot.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cpltest {

// A folder of that name for the tests' output, below $ZT_TEST_TMP (else the temporary folder).
std::filesystem::path testOutputFolder(const std::string& name);
// Pictures as the tests keep them: PNG files of 0x00RRGGBB pixels.
bool readPng(const std::filesystem::path& path, platform::testing::tPixels& out);
bool writePng(const std::filesystem::path& path, const platform::testing::tPixels& in);
// The largest difference of one channel between the pictures (255 when their sizes differ);
// `difference` marks the pixels beyond the tolerance red, the others white.
int compareWithin(const platform::testing::tPixels& actual, const platform::testing::tPixels& expected, int tolerance,
                  platform::testing::tPixels& difference);

// A label's text is shown whole when its lines as drawn fit the label's inner rectangle and
// nothing around the label (its bars, the panel, the window) cuts the label.
void expectShownWhole(const QV::Tessel::Label& label);

// In front of the driver's transport: counts every control request and keeps the requests of one
// code pending until their sender cancels them.
class RequestWatch : public platform::DeviceTransport {
public:
    explicit RequestWatch(platform::DeviceTransport& driver) : driver_(driver) {}
    std::vector<platform::DeviceInterfaceInfo> interfaces() override { return driver_.interfaces(); }
    std::shared_ptr<platform::DeviceConnection> open(const std::u16string& path, std::uint32_t& status) override;
    std::shared_ptr<platform::DeviceConnection> openWithAccess(const std::u16string& path, std::uint32_t access,
                                                               std::uint32_t& status) override;
    int addListener(Listener listener) override { return driver_.addListener(std::move(listener)); }
    void removeListener(int id) override { driver_.removeListener(id); }

    // Requests sent since the last reset, all codes together and by code.
    int sent() const { return sent_; }
    int sentWith(std::uint32_t code);
    void resetCount();
    // 0: every request goes to the driver.
    void hold(std::uint32_t code) { held_ = code; }
    // The driver's answer to a code replaced by these bytes; an empty list sends it to the driver
    // again.
    void answer(std::uint32_t code, std::vector<std::uint8_t> bytes);
    // Completes the held requests with that status and holds nothing more, as a driver does
    // with its pending requests when its device is removed.
    void failHeld(std::uint32_t status);

private:
    class Connection;
    friend class Connection;
    void count(std::uint32_t code);
    bool answerFor(std::uint32_t code, std::vector<std::uint8_t>& bytes);
    std::shared_ptr<platform::DeviceConnection> watchOver(std::shared_ptr<platform::DeviceConnection> connection);

    platform::DeviceTransport& driver_;
    std::atomic<int> sent_{0};
    std::mutex mutex_;
    std::map<std::uint32_t, int> byCode_;
    std::atomic<std::uint32_t> held_{0};
    std::vector<std::weak_ptr<Connection>> connections_;
    std::map<std::uint32_t, std::vector<std::uint8_t>> answers_;
};

class PanelTest : public ::testing::Test {
protected:
    using Widget = QV::Tessel::Widget;

    void SetUp() override;
    void TearDown() override;

    // Builds the screen in its window as the program does, shows it and starts it.
    void openPanel(const QV::GP::String& startTab = u"");
    // Window ticks of 40 ms: the clock moves, messages are delivered, the window ticks.
    void tick(int count = 1);
    // One poll cycle of the screen.
    void cycle() { tick(20); }

    int plug();
    int plug(std::uint16_t release, const std::u16string& serial);
    void unplug(int zentrel);

    // The first widget with that id, depth first from the screen; fails the test when none.
    Widget& find(const char16_t* id) const;
    // The text of a label or button with that id.
    QV::GP::String textOf(const char16_t* id) const;
    // A left click at the middle of a widget, as the mouse sends it.
    void click(const Widget& widget);
    void clickAt(int x, int y);

    HWND hwnd() const;
    platform::testing::tPixels pixels() const;
    // Compares the window with reference/<name>.png (each channel within 2); writes the actual
    // picture and a difference picture into the test output folder on a mismatch, and writes the
    // reference itself when ZT_UPDATE_REFERENCES is set.
    void expectMatchesReference(const std::string& name) const;

    // The driver key's stored value of the open device; -1 when there is none.
    long long driverValue(const char16_t* name) const;

    platform::FreshRoot root;
    std::unique_ptr<ZentrelSide> side;
    std::unique_ptr<RequestWatch> watch;
    std::unique_ptr<QV::UIA::AppModule> module;
    std::unique_ptr<QV::DRV::AudioClient::Device> device;
    QV::Tessel::Window<QV::UIA::StandaloneWindow>* window = nullptr;
    QV::DRV::GUI::ControlPanel* screen = nullptr;
};

}  // namespace cpltest
