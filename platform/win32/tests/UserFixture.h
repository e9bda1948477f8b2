#pragma once
// A stepped clock, a fresh window manager and a recording window class for one test.
#include <windows.h>

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class UserTest : public ::testing::Test {
public:
    // Every message of every window of the recording class, in order.
    static std::vector<std::pair<HWND, UINT>>& log() {
        static std::vector<std::pair<HWND, UINT>> l;
        return l;
    }
    // Answers instead of the default processing, by message.
    static std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>>& answers() {
        static std::map<UINT, std::function<LRESULT(HWND, WPARAM, LPARAM)>> a;
        return a;
    }
    static LRESULT CALLBACK recordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        log().emplace_back(hwnd, message);
        auto it = answers().find(message);
        if (it != answers().end()) return it->second(hwnd, wParam, lParam);
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::testing::resetUser();
        platform::testing::traceMessages(true);
        log().clear();
        answers().clear();
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = recordingProc;
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = u"Recording";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override {
        platform::Dispatcher::setIdleHook(nullptr);
        platform::testing::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }

    HWND create(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD exStyle = 0) {
        return CreateWindowExW(exStyle, u"Recording", u"test", style, x, y, cx, cy, parent, nullptr, nullptr, nullptr);
    }
    // The messages one window received, without the ones that do not matter to a test.
    static std::vector<UINT> messagesOf(HWND hwnd, const std::vector<UINT>& ignore = {}) {
        return platform::testing::messageNumbers(hwnd, ignore);
    }
    static RECT windowRect(HWND hwnd) {
        RECT r{};
        GetWindowRect(hwnd, &r);
        return r;
    }
    static RECT clientRect(HWND hwnd) {
        RECT r{};
        GetClientRect(hwnd, &r);
        return r;
    }
};

inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline std::ostream& operator<<(std::ostream& os, const RECT& r) {
    return os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
