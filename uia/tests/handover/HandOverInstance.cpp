// One instance of a small program with the panel's single-instance check, for the hand-over
// between two processes. The first instance shows its main window "Test Panel - Audio" minimised,
// prints "running", then "opened <file>" for each document handed over to it and "restored" and
// "activated" as its window is brought forward; it shows a notification icon with the tip "Test
// Panel". A second instance hands its file (argv[1]) over to the first and ends with 10. Started
// with "--tray", it prints "icon <tip>" for each icon of the desktop's notification area, then
// "end".
#include "QV/GP/FilePath.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Events.h"
#include "QV/UIA/TrayIcon.h"

#include "platform/testing/tray.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char16_t* kUniqueName = u"TestPanel.HandOver";
bool running = false;  // what the window hears while it is made is not told

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class InstanceApplication : public QV::UIA::Application {
public:
    using QV::UIA::Application::Application;
    bool handleEvent(int event, void* data, std::intptr_t extra) override {
        if (event == +QV::UIA::eEvent::OpenDocument) {
            const auto name = static_cast<QV::GP::FilePath*>(data)->getFileName(true);
            say("opened " + std::string(name.begin(), name.end()));
            return true;
        }
        return QV::UIA::Application::handleEvent(event, data, extra);
    }
};

class InstanceModule : public QV::UIA::AppModule {
public:
    bool initialize() override { return setApplication(new InstanceApplication(0)); }
    void terminate(bool) override { deleteApplication(); }
};

LRESULT CALLBACK mainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (running && message == WM_SIZE && wParam == SIZE_RESTORED) say("restored");
    if (running && message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE) say("activated");
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--tray") {
        for (const auto& icon : platform::testing::trayIcons()) say("icon " + std::string(icon.tip.begin(), icon.tip.end()));
        say("end");
        return 0;
    }
    InstanceModule module;
    QV::UIA::startModule(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
    if (!QV::UIA::initModule()) return 2;
    auto* app = QV::UIA::Application::getInstance();
    app->setName(u"Test Panel");
    if (!app->checkSingleInstance(kUniqueName, 0)) return 10;

    WNDCLASSW wc{};
    wc.lpfnWndProc = mainProc;
    wc.lpszClassName = u"TestPanelMain";
    RegisterClassW(&wc);
    HWND main = CreateWindowExW(0, u"TestPanelMain", u"Test Panel - Audio", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                nullptr, nullptr, nullptr, nullptr);
    ShowWindow(main, SW_MINIMIZE);
    running = true;
    QV::UIA::TrayIcon::getInstance().show(nullptr, nullptr, u"Test Panel");
    say("running");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
