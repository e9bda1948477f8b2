// A second process on the desktop for the desktop tests: it shows a window of class "Peer" titled
// by its first argument, keeps a message-only window "peer mailbox", and answers:
//   WM_USER + 1   wParam * 2
//   WM_USER + 2   the number RegisterWindowMessageW gives "TaskbarCreated" here
//   WM_USER + 3   (posted) hangs for the milliseconds in wParam
//   WM_USER + 4   ends the process at once, without answering
//   WM_USER + 5   how many "TaskbarCreated" broadcasts its main window heard
//   WM_USER + 6   sends WM_USER + 1 with lParam to the window in wParam while it is handled, and
//                 answers that answer plus one
//   WM_USER + 10  adds a notification icon (id 1, tip "<title> tip", callback WM_USER + 20) owned by a
//                 hidden top-level window of its own, which adds it again whenever the shell starts;
//                 answers whether the add succeeded
//   WM_USER + 11  the mouse message of the icon's last callback
//   WM_USER + 12  destroys the icon's window
//   WM_COPYDATA   dwData plus the sum of the bytes
// and ends with WM_CLOSE. A second argument starts that many threads that only wait, each for an
// event never set, as a program's device threads wait for their next report.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

UINT taskbarCreated = 0;
int broadcasts = 0;
HWND mainWindow = nullptr;
HWND trayWindow = nullptr;
std::u16string title;
LPARAM lastCallback = 0;

BOOL addIcon() {
    NOTIFYICONDATAW d{};
    d.cbSize = NOTIFYICONDATAW_V3_SIZE;
    d.hWnd = trayWindow;
    d.uID = 1;
    d.uFlags = NIF_MESSAGE | NIF_TIP;
    d.uCallbackMessage = WM_USER + 20;
    const std::u16string tip = title + u" tip";
    tip.copy(d.szTip, tip.size());
    return Shell_NotifyIconW(NIM_ADD, &d);
}

LRESULT CALLBACK peerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarCreated && taskbarCreated) {
        if (hwnd == mainWindow) ++broadcasts;
        if (hwnd == trayWindow) addIcon();
        return 0;
    }
    switch (message) {
    case WM_USER + 1: return static_cast<LRESULT>(wParam * 2);
    case WM_USER + 2: return taskbarCreated;
    case WM_USER + 3: std::this_thread::sleep_for(std::chrono::milliseconds(wParam)); return 0;
    case WM_USER + 4: ::_exit(3);
    case WM_USER + 5: return broadcasts;
    case WM_USER + 6: return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 1, static_cast<WPARAM>(lParam), 0) + 1;
    case WM_USER + 10:
        if (!trayWindow)
            trayWindow = CreateWindowExW(0, u"Peer", (title + u" tray").c_str(), 0, 0, 0, 1, 1, nullptr, nullptr,
                                         nullptr, nullptr);
        return addIcon();
    case WM_USER + 11: return lastCallback;
    case WM_USER + 12:
        DestroyWindow(trayWindow);
        trayWindow = nullptr;
        return 0;
    case WM_USER + 20: lastCallback = lParam; return 0;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        LRESULT sum = static_cast<LRESULT>(data->dwData);
        for (DWORD i = 0; i < data->cbData; ++i) sum += static_cast<const BYTE*>(data->lpData)[i];
        return sum;
    }
    case WM_DESTROY:
        if (hwnd == mainWindow) PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

DWORD WINAPI waitForever(LPVOID event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string name = argc > 1 ? argv[1] : "peer window";
    const int waitingThreads = argc > 2 ? std::atoi(argv[2]) : 0;
    HANDLE never = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int i = 0; i < waitingThreads; ++i) CloseHandle(CreateThread(nullptr, 0, waitForever, never, 0, nullptr));
    WNDCLASSW wc{};
    wc.lpfnWndProc = peerProc;
    wc.lpszClassName = u"Peer";
    RegisterClassW(&wc);
    CreateWindowExW(0, u"Peer", u"peer mailbox", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    title.assign(name.begin(), name.end());
    mainWindow = CreateWindowExW(0, u"Peer", title.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
    if (!mainWindow) return 2;
    // Asked only now: creating its first window is what puts a process on the desktop.
    taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
