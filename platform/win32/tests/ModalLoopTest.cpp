// The modal loops (a message box, a dialog, a menu loop) end when they take WM_QUIT and post it
// again, so that an exit asked for under any of them reaches the loop outside with its code.
#include "FakePresenter.h"
#include "UserFixture.h"

#include "platform/testing/messagebox.h"

#include <cstring>
#include <functional>
#include <memory>

namespace pt = platform::testing;

namespace {

constexpr UINT kQuitUnderTheLoop = WM_APP + 21;

// A dialog template without controls: the header, then no menu, the dialog class, no title.
struct alignas(DWORD) tQuitDialogTemplate {
    WORD words[16] = {};
    tQuitDialogTemplate() {
        DLGTEMPLATE head{};
        head.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        head.cx = 80;
        head.cy = 40;
        std::memcpy(words, &head, sizeof head);
    }
    LPCDLGTEMPLATEW get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(words); }
};

// Escape ends the dialog with IDCANCEL: a loop that went on past WM_QUIT takes it.
INT_PTR CALLBACK endsOnCancel(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND || LOWORD(wParam) != IDCANCEL) return FALSE;
    EndDialog(dialog, IDCANCEL);
    return TRUE;
}

}  // namespace

class ModalLoopTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        pt::resetMessageBoxes();
        platform::user32::usePresenter(std::make_unique<FakePresenter>());
        owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300);
        SetForegroundWindow(owner);
        menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, 1, u"&Show");
        AppendMenuW(menu, MF_STRING, 2, u"&Quit");
        pt::pumpUntilIdle();
    }
    void TearDown() override {
        DestroyMenu(menu);
        platform::user32::stopPresenter();
        pt::resetMessageBoxes();
        UserTest::TearDown();
    }

    HWND owner = nullptr;
    HMENU menu = nullptr;
};

TEST_F(ModalLoopTest, EachLoopEndsOnQuitAndPostsItAgainForTheLoopOutside) {
    const tQuitDialogTemplate dialog;
    // Each with a key that would end it with an answer of its own (IDOK, IDCANCEL, Show's id),
    // had it gone on past WM_QUIT.
    const struct {
        const char* name;
        std::function<INT_PTR()> run;
        UINT keyAfterTheQuit;
    } cases[] = {
        {"message box",
         [] { return INT_PTR(MessageBoxW(nullptr, u"Troubleshoot.pdf could not be found.", u"Zentrel", MB_OK | MB_TASKMODAL)); },
         VK_ESCAPE},
        {"dialog", [&] { return DialogBoxIndirectParamW(nullptr, dialog.get(), owner, endsOnCancel, 0); }, VK_ESCAPE},
        {"menu loop", [&] { return INT_PTR(TrackPopupMenu(menu, TPM_RETURNCMD, 200, 200, 0, owner, nullptr)); }, 'S'},
    };
    int code = 40;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ++code;
        // Under the loop: an exit with its code, then a key typed after it.
        answers()[kQuitUnderTheLoop] = [code, key = c.keyAfterTheQuit](HWND, WPARAM, LPARAM) {
            PostQuitMessage(code);
            pt::pressKey(key);
            return LRESULT(0);
        };
        PostMessageW(owner, kQuitUnderTheLoop, 0, 0);
        EXPECT_EQ(c.run(), 0);
        MSG msg{};
        EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
        EXPECT_EQ(msg.message, UINT(WM_QUIT));
        EXPECT_EQ(msg.wParam, WPARAM(code));
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {}
        EXPECT_TRUE(IsWindowEnabled(owner));
    }
}
