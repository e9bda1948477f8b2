// A second process on the desktop for the desktop tests: it shows a window of class "Peer" titled
// by its first argument, keeps a message-only window "peer mailbox", and answers:
//   WM_USER + 1   wParam * 2
//   WM_USER + 2   the number RegisterWindowMessageW gives "TaskbarCreated" here
//   WM_USER + 3   (posted) hangs for the milliseconds in wParam
//   WM_USER + 4   ends the process at once, without answering
//   WM_USER + 5   how many "TaskbarCreated" broadcasts arrived
//   WM_USER + 6   sends WM_USER + 1 with lParam to the window in wParam while it is handled, and
//                 answers that answer plus one
//   WM_COPYDATA   dwData plus the sum of the bytes
// and ends with WM_CLOSE.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

UINT taskbarCreated = 0;
int broadcasts = 0;

LRESULT CALLBACK peerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == taskbarCreated && taskbarCreated) {
        ++broadcasts;
        return 0;
    }
    switch (message) {
    case WM_USER + 1: return static_cast<LRESULT>(wParam * 2);
    case WM_USER + 2: return taskbarCreated;
    case WM_USER + 3: std::this_thread::sleep_for(std::chrono::milliseconds(wParam)); return 0;
    case WM_USER + 4: ::_exit(3);
    case WM_USER + 5: return broadcasts;
    case WM_USER + 6: return SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 1, static_cast<WPARAM>(lParam), 0) + 1;
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        LRESULT sum = static_cast<LRESULT>(data->dwData);
        for (DWORD i = 0; i < data->cbData; ++i) sum += static_cast<const BYTE*>(data->lpData)[i];
        return sum;
    }
    case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string title = argc > 1 ? argv[1] : "peer window";
    taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    WNDCLASSW wc{};
    wc.lpfnWndProc = peerProc;
    wc.lpszClassName = u"Peer";
    RegisterClassW(&wc);
    CreateWindowExW(0, u"Peer", u"peer mailbox", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const std::u16string wide(title.begin(), title.end());
    HWND main = CreateWindowExW(0, u"Peer", wide.c_str(), WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
    if (!main) return 2;
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
