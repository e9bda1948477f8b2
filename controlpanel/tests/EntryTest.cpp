// The entry's result and the single instance: a second start hands over to the running
// instance and ends with 0; a start that fails otherwise ends with a failure code.
#include "ProgramFixture.h"

#include <fstream>

namespace cpltest {
namespace {

constexpr DWORD kOtherProcess = 4242;

// The running instance, in another process: its hand-over window and its main window. Records
// the documents it is handed.
class RunningInstance {
public:
    std::vector<std::u16string> handedOver;
    HWND handOver = nullptr;
    HWND main = nullptr;

    void create(int show) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = u"RunningInstance";
        RegisterClassW(&wc);
        handOver = CreateWindowExW(0, u"RunningInstance", u"zt1cpl-977D93A0-478A-439b-9099-DB73088DE274", 0, 0, 0, 1,
                                   1, HWND_MESSAGE, nullptr, nullptr, nullptr);
        main = CreateWindowExW(0, u"RunningInstance", u"Quorvane Zentrel Control Panel", WS_OVERLAPPEDWINDOW, 100,
                               100, 400, 300, nullptr, nullptr, nullptr, nullptr);
        for (HWND h : {handOver, main}) {
            SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            platform::testing::setWindowProcess(h, kOtherProcess);
        }
        ShowWindow(main, show);
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<RunningInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            self->handedOver.emplace_back(static_cast<const char16_t*>(data->lpData), data->cbData / 2 - 1);
            return 1;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

using EntryTest = ProgramTest;

TEST_F(EntryTest, ASecondInstanceHandsOverRaisesTheFirstAndEndsWithZero) {
    const auto document = programFolder / "Song.wav";
    std::ofstream(document) << "x";
    for (int show : {SW_HIDE, SW_MINIMIZE}) {
        RunningInstance first;
        first.create(show);
        platform::testing::setCommandLine(u"zt1cpl.exe \"" + windowsPath(document) + u"\"");
        EXPECT_EQ(module->run(GetModuleHandleW(nullptr)), 0);
        EXPECT_EQ(first.handedOver, std::vector<std::u16string>{windowsPath(document)});
        EXPECT_TRUE(IsWindowVisible(first.main));
        EXPECT_FALSE(IsIconic(first.main));
        EXPECT_EQ(GetForegroundWindow(), first.main);
        // This instance made neither its window nor its tray icon and keeps no device object.
        EXPECT_TRUE(platform::testing::trayIcons().empty());
        EXPECT_EQ(QV::ControlPanelApp::getDevice(), nullptr);
        EXPECT_FALSE(QV::UIA::AppModule::getApplication());
        DestroyWindow(first.main);
        DestroyWindow(first.handOver);
    }
}

TEST_F(EntryTest, AStartThatFailsOtherwiseEndsWithAFailureCode) {
    // The fourth window of the start is the main window (after the library's event window, the
    // hand-over window and the device-notification window): it cannot be made. Should the start
    // go on all the same, the queued quit ends its loop at once.
    platform::testing::failCall(platform::testing::eUserCall::CreateWindow, 4);
    PostQuitMessage(0);
    EXPECT_EQ(module->run(GetModuleHandleW(nullptr)), 1);
    EXPECT_TRUE(platform::testing::trayIcons().empty());
    EXPECT_EQ(QV::ControlPanelApp::getDevice(), nullptr);
}

}  // namespace
}  // namespace cpltest
