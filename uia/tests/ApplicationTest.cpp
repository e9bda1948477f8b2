#include "UiaFixture.h"

#include "QV/UIA/TimerService.h"
#include "QV/UIA/Window.h"

#include <cstring>

using namespace QV::UIA;
namespace pt = platform::testing;

namespace {

// Counts the Timer events it gets, and runs an action on each.
class Ticker : public EventTarget {
public:
    int fired = 0;
    std::vector<std::uint32_t> elapsed;
    std::vector<platform::Ticks> when;
    std::function<void()> onTick;
    std::vector<int>* order = nullptr;
    int name = 0;
    bool handleEvent(int event, void*, std::intptr_t extra) override {
        if (event != +eEvent::Timer) return false;
        ++fired;
        elapsed.push_back(static_cast<std::uint32_t>(extra));
        when.push_back(platform::Clock::now());
        if (order) order->push_back(name);
        if (onTick) onTick();
        return true;
    }
};

}  // namespace

using ApplicationTest = UiaTest;

TEST_F(ApplicationTest, ExitAsksQueryCloseAndEndsTheLoop) {
    RecordingApplication& a = attach();
    bool refuse = true;
    a.answer = [&refuse](int event, void* data) {
        if (event == +eEvent::QueryClose && refuse) *static_cast<bool*>(data) = false;
        return false;
    };
    std::uint32_t exit = +eCommand::Exit;
    EXPECT_TRUE(a.handleEvent(+eEvent::Command, &exit, 0));
    EXPECT_FALSE(a.quitFlag);

    refuse = false;
    EXPECT_TRUE(a.postExit());  // no main window: nothing posted
    EXPECT_TRUE(a.handleEvent(+eEvent::Command, &exit, 0));
    EXPECT_TRUE(a.quitFlag);
    PostMessageW(nullptr, WM_USER, 0, 0);
    PostMessageW(nullptr, WM_USER + 1, 0, 0);
    a.runMessageLoop();  // ends after the posted messages, with the WM_QUIT it posts
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

    std::uint32_t other = 30003;
    EXPECT_FALSE(a.handleEvent(+eEvent::Command, &other, 0));
}

namespace {

// The application an Exit under the dialog below goes to.
Application* exitTarget = nullptr;

// Takes an Exit once it runs; a second later, a loop still running ends with 77.
INT_PTR CALLBACK exitUnderTheDialog(HWND dialog, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        PostMessageW(dialog, WM_APP, 0, 0);
        SetTimer(dialog, 1, 1000, nullptr);
        return TRUE;
    case WM_APP: {
        std::uint32_t exit = +eCommand::Exit;
        exitTarget->handleEvent(+eEvent::Command, &exit, 0);
        return TRUE;
    }
    case WM_TIMER: EndDialog(dialog, 77); return TRUE;
    }
    return FALSE;
}

}  // namespace

// An Exit taken under a modal loop (a message box's, a dialog's, a menu's) ends that loop, which
// posts WM_QUIT again, and then the application's own loop.
TEST_F(ApplicationTest, ExitUnderAModalLoopEndsItAndThenTheApplicationsLoop) {
    RecordingApplication& a = attach();
    exitTarget = &a;
    struct alignas(DWORD) {
        WORD words[16] = {};
    } dialog;
    DLGTEMPLATE head{};
    head.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    head.cx = 80;
    head.cy = 40;
    std::memcpy(dialog.words, &head, sizeof head);
    ASSERT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(dialog.words), nullptr,
                                      exitUnderTheDialog, 0),
              0);
    EXPECT_TRUE(a.quitFlag);
    a.runMessageLoop();
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    exitTarget = nullptr;
}

TEST_F(ApplicationTest, FailedRetrievalEndsTheLoop) {
    RecordingApplication& a = attach();
    pt::failCall(pt::eUserCall::GetMessage);
    a.runMessageLoop();
    EXPECT_FALSE(a.quitFlag);
}

TEST_F(ApplicationTest, WindowEventsNameTheMainWindow) {
    RecordingApplication& a = attach();
    Window window;
    a.mainWindow = &window;
    EXPECT_FALSE(a.dispatch(+eEvent::AppActivated, nullptr, 77));
    ASSERT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(a.seen[0].extra, reinterpret_cast<std::intptr_t>(&window));
    a.mainWindow = nullptr;
}

TEST_F(ApplicationTest, ModifierState) {
    attach(8);
    // Keys reach a thread through its focus window.
    CreateWindowExW(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    struct Case {
        std::vector<UINT> down;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{VK_LWIN}, 0},
        {{VK_CONTROL, VK_LWIN}, 0x21000000},
        {{VK_SHIFT, VK_RWIN}, 0x11000000},
        {{VK_SHIFT, VK_CONTROL, VK_MENU}, 0x70000000},
    };
    for (const Case& c : cases) {
        for (UINT vk : c.down) pt::keyDown(vk);
        pt::pumpUntilIdle();
        EXPECT_EQ(getModifierState(), c.expected);
        for (UINT vk : c.down) pt::keyUp(vk);
        pt::pumpUntilIdle();
    }
    // Host kind 8 also reads Alt from the asynchronous state, once another modifier is down.
    pt::keyDown(VK_SHIFT);
    pt::pumpUntilIdle();
    pt::setAsyncKey(VK_MENU, true);
    EXPECT_EQ(getModifierState(), 0x50000000u);
}

TEST_F(ApplicationTest, AcceleratorsWithAndWithoutTheKeypadBit) {
    RecordingApplication& a = attach();
    a.setAccelerator('A', 1);
    a.setAccelerator(0x800000 | '7', 2);
    EXPECT_EQ(a.findAcceleratorCommand('A'), 1u);
    EXPECT_EQ(a.findAcceleratorCommand(0x800000 | 'A'), 1u);
    EXPECT_EQ(a.findAcceleratorCommand(0x800000 | '7'), 2u);
    EXPECT_EQ(a.findAcceleratorCommand('7'), 0u);
}

TEST_F(ApplicationTest, PeriodsRoundToTheBasePeriod) {
    attach();
    struct Case {
        std::int32_t period;
        int firedIn12Ticks;
    };
    const Case cases[] = {{1, 12}, {40, 12}, {60, 12}, {61, 6}, {80, 6}, {100, 6}, {101, 4}, {-5, 12}};
    std::vector<Ticker> tickers(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) startTimer(&tickers[i], cases[i].period, 0);
    pt::runFor(12 * 40);
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(tickers[i].fired, cases[i].firedIn12Ticks) << cases[i].period;
        if (!tickers[i].elapsed.empty()) {
            EXPECT_EQ(tickers[i].elapsed[0], 40u);
        }
    }
}

TEST_F(ApplicationTest, EntriesFireByPriorityThenRegistration) {
    RecordingApplication& a = attach();
    std::vector<int> order;
    Ticker low, first, second;
    low.name = 1, first.name = 2, second.name = 3;
    for (Ticker* t : {&low, &first, &second}) t->order = &order;
    startTimer(&low, 40, -10);
    startTimer(&first, 40, 0);
    startTimer(&second, 40, 0);
    a.onTimerTick();
    EXPECT_EQ(order, (std::vector<int>{2, 3, 1}));
}

TEST_F(ApplicationTest, RemovingEntriesFromAHandler) {
    RecordingApplication& a = attach();
    Ticker self, later;
    Application::tTimer* selfEntry = startTimer(&self, 40, 10);
    Application::tTimer* laterEntry = startTimer(&later, 40, 0);
    self.onTick = [&] {
        stopTimer(&later, laterEntry);  // a later entry never fires in this tick
        stopTimer(&self, selfEntry);
        EXPECT_TRUE(selfEntry->finished);  // freed only once the handler returned
    };
    const UINT_PTR id = a.timerService().timerId();
    EXPECT_NE(id, 0u);
    a.onTimerTick();
    EXPECT_EQ(self.fired, 1);
    EXPECT_EQ(later.fired, 0);
    EXPECT_EQ(a.firstTimer(), nullptr);
    EXPECT_EQ(a.timerService().timerId(), 0u);  // the last entry took the thread timer with it
    EXPECT_FALSE(KillTimer(nullptr, id));
    stopTimer(&self, nullptr);  // nothing happens
}

TEST_F(ApplicationTest, AnEntryBelowTheBasePeriodKeepsFiring) {
    RecordingApplication& a = attach();
    Ticker fast;
    a.addTimer(&fast, 10, 0);  // registered without rounding
    for (int i = 0; i < 1000; ++i) a.onTimerTick();
    EXPECT_EQ(fast.fired, 1000);
}

TEST_F(ApplicationTest, PrivateMessageFloodRunsTheCatchUp) {
    RecordingApplication& a = attach();
    struct Case {
        UINT message;
        bool catchesUp;
    };
    for (const Case c : {Case{WM_USER, true}, Case{0x7FFF, true}, Case{0x3FF, false}, Case{0x8000, false}}) {
        Ticker ticker;
        startTimer(&ticker, 40, 0);
        // Every message posts the next one 1 ms later: the thread timer starves.
        PostMessageW(nullptr, c.message, 0, 0);
        MSG msg;
        for (int i = 0; i < 400 && GetMessageW(&msg, nullptr, 0, 0) > 0; ++i) {
            ASSERT_NE(msg.message, static_cast<UINT>(WM_TIMER));
            if (msg.message >= WM_USER && msg.message <= 0x7FFF) runTimerCatchUp();
            platform::Clock::advance(platform::kTicksPerMillisecond);
            PostMessageW(nullptr, c.message, 0, 0);
        }
        if (c.catchesUp) {
            ASSERT_GE(ticker.fired, 4) << std::hex << c.message;
            for (size_t i = 1; i < ticker.when.size(); ++i)
                EXPECT_EQ(ticker.when[i] - ticker.when[i - 1], 81 * platform::kTicksPerMillisecond);
        } else {
            EXPECT_EQ(ticker.fired, 0) << std::hex << c.message;
        }
        a.clearTimers();
        a.timerService().stop();
        pt::pumpUntilIdle();
    }
}

TEST_F(ApplicationTest, WithoutAThreadTimerTheCatchUpStillTicks) {
    RecordingApplication& a = attach();
    pt::failCall(pt::eUserCall::SetTimer);
    Ticker ticker;
    startTimer(&ticker, 40, 0);
    EXPECT_EQ(a.timerService().timerId(), 0u);
    pt::runFor(400);
    EXPECT_EQ(ticker.fired, 0);
    runTimerCatchUp();
    EXPECT_EQ(ticker.fired, 1);
}

TEST_F(ApplicationTest, ShutdownStopsTheThreadTimerButKeepsTheEntries) {
    RecordingApplication& a = attach();
    Ticker ticker;
    startTimer(&ticker, 40, 0);
    a.setAccelerator('X', 5);
    a.onShutdown(true);
    EXPECT_EQ(a.timerService().timerId(), 0u);
    EXPECT_NE(a.firstTimer(), nullptr);
    EXPECT_EQ(a.findAcceleratorCommand('X'), 0u);
}
