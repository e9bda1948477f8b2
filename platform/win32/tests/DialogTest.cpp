// The dialog manager: templates, placement, the creation and end sequences, the modal loop's
// keyboard handling, its service of timers and other windows, and its end on WM_QUIT.
#include "UserFixture.h"

#include <cstring>

namespace pt = platform::testing;

namespace {

// A template in DWORD-aligned storage, as a caller builds it on the stack.
class TemplateBuffer {
public:
    // Lays out the header, then one WORD each for menu and class, the title's UTF-16 units and a
    // terminating zero, and copies the bytes into DWORD storage. With the title "Settings" that is
    // 18 + 2 + 2 + 16 + 2 = 40 bytes and 40 / 4 + 2 = 12 DWORDs; with no title it is 24 bytes and
    // 8 DWORDs. A nonzero menu or class is written as that single WORD and nothing follows it.
    TemplateBuffer(DWORD style, short x, short y, short cx, short cy, const std::u16string& title = u"",
                   WORD cdit = 0, WORD menu = 0, WORD cls = 0) {
        // The extended style is always 0 here; cdit is only a count, since no item data is ever
        // appended.
        DLGTEMPLATE head{style, 0, cdit, x, y, cx, cy};
        std::vector<BYTE> bytes(sizeof head);
        std::memcpy(bytes.data(), &head, sizeof head);
        // Emits each WORD low byte first, the same little-endian order the header's fields have
        // after the memcpy.
        auto word = [&bytes](WORD w) {
            bytes.push_back(static_cast<BYTE>(w & 0xFF));
            bytes.push_back(static_cast<BYTE>(w >> 8));
        };
        word(menu);
        word(cls);
        for (char16_t c : title) word(c);
        word(0);
        // Integer division drops a partial DWORD, so two more are added; resize zero-fills them,
        // which leaves at least one whole zero DWORD past the template.
        storage_.resize(bytes.size() / 4 + 2);
        std::memcpy(storage_.data(), bytes.data(), bytes.size());
    }
    // Points into storage_, whose DWORD element type keeps it on a DWORD boundary; it stays valid
    // only while this object lives.
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(storage_.data()); }
    // The same template starting two bytes later: on a WORD but not a DWORD boundary.
    const DLGTEMPLATE* misaligned() {
        // One DWORD more than storage_ leaves room for the two-byte shift: (n + 1) * 4 bytes hold
        // the n * 4 copied bytes starting at offset 2.
        misaligned_.assign(storage_.size() + 1, 0);
        auto* bytes = reinterpret_cast<BYTE*>(misaligned_.data()) + 2;
        std::memcpy(bytes, storage_.data(), storage_.size() * 4);
        return reinterpret_cast<const DLGTEMPLATE*>(bytes);
    }

private:
    // The template bytes with their zero padding, set once by the constructor.
    std::vector<DWORD> storage_;
    // Backing for misaligned(), refilled on each call, which invalidates the pointer handed out
    // before.
    std::vector<DWORD> misaligned_;
};

// A popup with a caption and system menu; DS_MODALFRAME is what the placement test expects to see
// as WS_EX_DLGMODALFRAME.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;

}  // namespace

// Routes the one static dialog procedure into per-test hooks and collects what it receives.
class DialogTest : public UserTest {
public:
    // The dialog procedure: every message goes to the shared log (with the owner's, in order)
    // and to the dialog's own list; onMessage may answer.
    static std::vector<UINT>& dialogMessages() {
        // Function-local statics, because dialogProc is a plain CALLBACK that cannot capture test
        // state; SetUp empties this list before each test.
        static std::vector<UINT> m;
        return m;
    }
    static std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>& onMessage() {
        static std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)> f;
        return f;
    }
    // Records first and then consults the hook, so even messages the hook handles, or ends the
    // dialog on, are in both lists.
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        dialogMessages().push_back(message);
        log().emplace_back(hwnd, message);
        // With no hook, FALSE leaves every message to the dialog manager's default processing.
        return onMessage() ? onMessage()(hwnd, message, wParam, lParam) : FALSE;
    }

protected:
    void SetUp() override {
        UserTest::SetUp();
        dialogMessages().clear();
        // Reset in both SetUp and TearDown so a hook capturing a finished test's locals is never
        // called by a later dialog.
        onMessage() = nullptr;
    }
    void TearDown() override {
        onMessage() = nullptr;
        UserTest::TearDown();
    }
    INT_PTR run(const DLGTEMPLATE* t, HWND owner) {
        // No instance handle; 0x1234 is the creation parameter the placement test expects as
        // WM_INITDIALOG's lParam. The result is what EndDialog was given, or -1 on failure.
        return DialogBoxIndirectParamW(nullptr, t, owner, dialogProc, 0x1234);
    }
    // The messages of the log, for the windows given, in the order they came.
    std::vector<std::pair<HWND, UINT>> logOf(std::initializer_list<HWND> windows, std::initializer_list<UINT> only) {
        std::vector<std::pair<HWND, UINT>> out;
        for (auto& e : log())
            if (std::find(windows.begin(), windows.end(), e.first) != windows.end() &&
                std::find(only.begin(), only.end(), e.second) != only.end())
                out.push_back(e);
        return out;
    }
};

TEST_F(DialogTest, TemplateUnitsPlacementAndClass) {
    // 18 bytes means the menu WORD starts at offset 18, right after cy, as the constructor writes
    // it.
    static_assert(sizeof(DLGTEMPLATE) == 18, "the template header is packed");
    // Base units of 8 by 16 make one horizontal dialog unit 8 / 4 = 2 pixels and one vertical unit
    // 16 / 8 = 2 pixels, so the template's 10, 20, 100, 50 become 20, 40, 200, 100.
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
    HWND owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 50, 600, 400);
    POINT origin{0, 0};
    // The uncentred dialog's x and y count from the owner's client origin, so the expected
    // rectangle starts there.
    ClientToScreen(owner, &origin);
    struct Case {
        DWORD style;
        RECT client;  // expected, screen coordinates
    };
    // A dialog frame of 3 and a caption of 23 around a client area of 2 * cx by 2 * cy pixels.
    const int frameWidth = 2 * 100 + 6, frameHeight = 2 * 50 + 6 + 23;
    // Centred in 1920 by 1040: the 206 by 129 frame gives left (1920 - 206) / 2 = 857 and top
    // (1040 - 129) / 2 = 455, so the client area starts at 860, 481 after frame and caption.
    const int centredLeft = (1920 - frameWidth) / 2, centredTop = (1040 - frameHeight) / 2;
    const Case cases[] = {
        {kStyle, {origin.x + 20, origin.y + 40, origin.x + 220, origin.y + 140}},
        {kStyle | DS_CENTER, {centredLeft + 3, centredTop + 26, centredLeft + 203, centredTop + 126}},
    };
    for (const Case& c : cases) {
        TemplateBuffer t(c.style, 10, 20, 100, 50, u"Settings");
        RECT client{};
        std::u16string title(16, u'\0'), cls(16, u'\0');
        WNDPROC proc = nullptr;
        // All checks run in WM_INITDIALOG, where the window exists and carries the parameter but
        // has not been shown.
        onMessage() = [&](HWND hwnd, UINT message, WPARAM, LPARAM lParam) -> INT_PTR {
            if (message != WM_INITDIALOG) return FALSE;
            EXPECT_EQ(lParam, 0x1234);
            GetClientRect(hwnd, &client);
            POINT topLeft{0, 0};
            ClientToScreen(hwnd, &topLeft);
            // GetClientRect gives only the size; adding the client origin's screen position makes
            // a rectangle comparable with the expected cases.
            client = RECT{topLeft.x, topLeft.y, topLeft.x + client.right, topLeft.y + client.bottom};
            // The buffer of 16 holds both names; resizing to the returned length drops the unused
            // zeros before the comparison.
            title.resize(GetWindowTextW(hwnd, title.data(), 16));
            cls.resize(GetClassNameW(hwnd, cls.data(), 16));
            proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
            EXPECT_EQ(GetWindow(hwnd, GW_OWNER), owner);
            EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
            // Ending during WM_INITDIALOG is enough for run to return 3 without the dialog ever
            // being shown.
            EndDialog(hwnd, 3);
            return TRUE;
        };
        EXPECT_EQ(run(t.get(), owner), 3);
        EXPECT_EQ(client, c.client) << std::hex << c.style;
        EXPECT_EQ(title, u"Settings");
        // The predefined dialog class name.
        EXPECT_EQ(cls, u"#32770");
        // The window procedure is DefDlgProcW itself; the test's procedure sits behind it, as the
        // last test reads from DWLP_DLGPROC.
        EXPECT_EQ(proc, DefDlgProcW);
    }
}

TEST_F(DialogTest, UnsupportedTemplatesAndOwnersFail) {
    HWND owner = create(WS_OVERLAPPEDWINDOW, 0, 0, 300, 200);
    TemplateBuffer plain(kStyle, 0, 0, 50, 50);
    struct Case {
        const char* what;
        const DLGTEMPLATE* t;
        HWND owner;
        DWORD error;
    };
    // Each template adds one feature to the plain one: an item count of 1, a menu WORD of 7, a
    // class WORD of 0xFFFF, or DS_SETFONT with no font data.
    TemplateBuffer withItem(kStyle, 0, 0, 50, 50, u"", 1), withMenu(kStyle, 0, 0, 50, 50, u"", 0, 7),
        withClass(kStyle, 0, 0, 50, 50, u"", 0, 0, 0xFFFF), withFont(kStyle | DS_SETFONT, 0, 0, 50, 50);
    const Case cases[] = {
        {"no template", nullptr, owner, ERROR_INVALID_PARAMETER},
        {"not on a DWORD boundary", plain.misaligned(), owner, ERROR_INVALID_PARAMETER},
        {"a control", withItem.get(), owner, ERROR_INVALID_PARAMETER},
        {"a menu", withMenu.get(), owner, ERROR_INVALID_PARAMETER},
        {"a class", withClass.get(), owner, ERROR_INVALID_PARAMETER},
        {"a font", withFont.get(), owner, ERROR_INVALID_PARAMETER},
        {"an owner that is no window", plain.get(), reinterpret_cast<HWND>(0x77), ERROR_INVALID_WINDOW_HANDLE},
    };
    for (const Case& c : cases) {
        // Cleared each round so a code left by an earlier case cannot pass for this one.
        SetLastError(0);
        EXPECT_EQ(run(c.t, c.owner), -1) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // No case reached the dialog procedure, so each refusal comes before any window is created.
    EXPECT_TRUE(dialogMessages().empty());
    // A failed call never disables the owner.
    EXPECT_TRUE(IsWindowEnabled(owner));
    // EndDialog refuses a window that is not a dialog.
    EXPECT_FALSE(EndDialog(owner, 1));
}

// The dialog procedure sees the creation from WM_NCCREATE on; a sizing frame's first
// WM_GETMINMAXINFO reaches only the default processing. Ended during WM_INITDIALOG, the dialog
// is never shown and its owner never disabled.
TEST_F(DialogTest, CreationSequenceAndEndBeforeShowing) {
    HWND owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    struct Case {
        DWORD style;
        std::vector<UINT> window;
    };
    const std::vector<UINT> tail{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_INITDIALOG,
                                 WM_DESTROY, WM_NCDESTROY};
    std::vector<UINT> sizing{WM_GETMINMAXINFO};
    sizing.insert(sizing.end(), tail.begin(), tail.end());
    const Case cases[] = {{kStyle, tail}, {kStyle | WS_THICKFRAME, sizing}};
    for (const Case& c : cases) {
        // Both traces are emptied per style so the two cases are compared independently.
        dialogMessages().clear();
        pt::clearMessageTrace();
        TemplateBuffer t(c.style, 0, 0, 80, 40);
        HWND dialog = nullptr;
        onMessage() = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
            // Kept from every message so IsWindow can confirm the dialog is gone after run
            // returns.
            dialog = hwnd;
            if (message == WM_INITDIALOG) EndDialog(hwnd, 11);
            return FALSE;
        };
        EXPECT_EQ(run(t.get(), owner), 11);
        EXPECT_EQ(dialogMessages(), tail) << std::hex << c.style;
        // The window trace also holds messages sent before the dialog procedure is reached, which
        // is where the sizing frame's WM_GETMINMAXINFO shows up alone.
        EXPECT_EQ(messagesOf(dialog), c.window) << std::hex << c.style;
        // No disable, deactivation or focus change reaches the owner when the dialog ends before
        // showing.
        EXPECT_TRUE(messagesOf(owner).empty());
        EXPECT_FALSE(IsWindow(dialog));
    }
}

// The run: the owner is disabled, the dialog shown and activated; Escape becomes IDCANCEL; the
// owner is enabled again before the dialog goes, and takes the activation back.
TEST_F(DialogTest, ModalRunAndEndSequence) {
    HWND owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    ASSERT_EQ(GetActiveWindow(), owner);
    TemplateBuffer t(kStyle, 0, 0, 80, 40);
    HWND dialog = nullptr;
    // Starts true so the EXPECT_FALSE below also fails if WM_COMMAND never arrives.
    bool ownerEnabledDuringRun = true;
    onMessage() = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
        dialog = hwnd;
        // The key is queued during creation and only read once the modal loop runs with the dialog
        // shown.
        if (message == WM_INITDIALOG) pt::pressKey(VK_ESCAPE);
        if (message == WM_COMMAND) {
            EXPECT_EQ(wParam, WPARAM(IDCANCEL));
            EXPECT_EQ(lParam, 0);
            // Sampled inside the loop, where the owner must be disabled.
            ownerEnabledDuringRun = IsWindowEnabled(owner);
            EXPECT_EQ(GetActiveWindow(), hwnd);
            EndDialog(hwnd, 5);
            return TRUE;
        }
        return FALSE;
    };
    // Drops the owner's creation messages from the shared log so logOf sees only this run.
    log().clear();
    pt::clearMessageTrace();
    EXPECT_EQ(run(t.get(), owner), 5);
    EXPECT_FALSE(ownerEnabledDuringRun);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(GetActiveWindow(), owner);
    EXPECT_EQ(GetFocus(), owner);
    // Painting, icon, key-up and cursor messages are left out of both comparisons.
    const std::vector<UINT> ignore{WM_NCPAINT, WM_ERASEBKGND, WM_PAINT, WM_GETICON, WM_KEYUP, WM_SETCURSOR};
    // WM_GETDLGCODE comes before WM_COMMAND: the loop asks the focus window about the key before
    // turning Escape into IDCANCEL. After the command the dialog is deactivated and loses the
    // focus before it is destroyed.
    EXPECT_EQ(messagesOf(dialog, ignore),
              (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE, WM_INITDIALOG,
                                 WM_SHOWWINDOW, WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_NCACTIVATE,
                                 WM_ACTIVATE, WM_SETFOCUS, WM_GETDLGCODE, WM_COMMAND, WM_WINDOWPOSCHANGING,
                                 WM_WINDOWPOSCHANGED, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY,
                                 WM_NCDESTROY}));
    // The owner gets WM_CANCELMODE, is disabled and loses activation, then is enabled, activated
    // and focused again; the two WM_ENABLEs are the disable and the re-enable.
    EXPECT_EQ(messagesOf(owner, ignore),
              (std::vector<UINT>{WM_CANCELMODE, WM_ENABLE, WM_NCACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_ENABLE,
                                 WM_NCACTIVATE, WM_ACTIVATE, WM_SETFOCUS}));
    // Across the two windows: disabled before the dialog shows, enabled before it goes.
    const std::vector<std::pair<HWND, UINT>> order{{dialog, WM_INITDIALOG}, {owner, WM_ENABLE},
                                                   {dialog, WM_SHOWWINDOW}, {dialog, WM_COMMAND},
                                                   {owner, WM_ENABLE},     {dialog, WM_DESTROY}};
    EXPECT_EQ(logOf({owner, dialog}, {WM_INITDIALOG, WM_ENABLE, WM_SHOWWINDOW, WM_COMMAND, WM_DESTROY}), order);
}

// Escape goes to the window with the key as WM_KEYDOWN when it wants all keys, else it becomes
// IDCANCEL.
TEST_F(DialogTest, EscapeIsCancelUnlessTheFocusWantsAllKeys) {
    HWND owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    for (bool wantsAll : {false, true}) {
        // Emptied each round, so only the second round answers WM_GETDLGCODE with
        // DLGC_WANTALLKEYS.
        answers().clear();
        if (wantsAll) answers()[WM_GETDLGCODE] = [](HWND, WPARAM, LPARAM) { return LRESULT(DLGC_WANTALLKEYS); };
        HWND child = nullptr;
        std::vector<WPARAM> commands;
        TemplateBuffer t(kStyle, 0, 0, 80, 40);
        onMessage() = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
            if (message == WM_INITDIALOG) {
                // The child takes the focus, so it is the window the loop asks with WM_GETDLGCODE.
                child = CreateWindowExW(0, u"Recording", u"", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, hwnd, nullptr,
                                        nullptr, nullptr);
                PostMessageW(hwnd, WM_USER, 0, 0);
            }
            if (message == WM_USER) {
                // Once shown: the child takes the focus, then the keys come.
                SetFocus(child);
                pt::pressKey(VK_ESCAPE);
                SetTimer(hwnd, 1, 10, nullptr);  // a timer comes after the input
            }
            if (message == WM_COMMAND) commands.push_back(wParam);
            // Ending on the timer rather than on the command lets both rounds finish the same way
            // whether or not IDCANCEL comes.
            if (message == WM_TIMER) EndDialog(hwnd, 1);
            return FALSE;
        };
        pt::clearMessageTrace();
        EXPECT_EQ(run(t.get(), owner), 1);
        // The second argument leaves WM_KEYUP out; the search then looks only for the key-down.
        const std::vector<UINT> childKeys = messagesOf(child, {WM_KEYUP});
        const bool keyReachedChild =
            std::find(childKeys.begin(), childKeys.end(), UINT(WM_KEYDOWN)) != childKeys.end();
        EXPECT_EQ(keyReachedChild, wantsAll);
        // When the child takes all keys, no command is made from Escape at all.
        EXPECT_EQ(commands, wantsAll ? std::vector<WPARAM>{} : std::vector<WPARAM>{IDCANCEL});
    }
}

// Timers and the other windows of the thread keep being served; the disabled owner gets no
// input.
TEST_F(DialogTest, TheLoopServesTimersAndOtherWindows) {
    HWND owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    HWND other = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 400, 0, 300, 200);
    // Makes the owner the active window again after the second window was created.
    SetActiveWindow(owner);
    // The owner ticks every 40 ms; with the dialog's timer at 210 ms, ticks at 40, 80, 120, 160
    // and 200 come before the end, the 5 checked below.
    SetTimer(owner, 1, 40, nullptr);
    int ownerTicks = 0;
    // Only the owner has set a timer outside the dialog, so the count is read as the owner's
    // ticks.
    answers()[WM_TIMER] = [&](HWND, WPARAM, LPARAM) {
        ++ownerTicks;
        return LRESULT(0);
    };
    // DS_CENTER puts the dialog far from the point clicked below, so the click at 50, 100 lands on
    // the owner and not on the dialog.
    TemplateBuffer t(kStyle | DS_CENTER, 0, 0, 80, 40);
    onMessage() = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            SetTimer(hwnd, 2, 210, nullptr);
            // Posted to a window other than the dialog: the loop has to dispatch it as well.
            PostMessageW(other, WM_USER, 0, 0);
            pt::mouseClick(VK_LBUTTON, 50, 100);  // on the owner's client area
        }
        if (message == WM_TIMER && wParam == 2) EndDialog(hwnd, 2);
        return FALSE;
    };
    pt::clearMessageTrace();
    EXPECT_EQ(run(t.get(), owner), 2);
    EXPECT_EQ(ownerTicks, 5);
    const std::vector<UINT> toOther = messagesOf(other);
    EXPECT_NE(std::find(toOther.begin(), toOther.end(), UINT(WM_USER)), toOther.end());
    const std::vector<UINT> toOwner = messagesOf(owner);
    // The disabled owner got no button-down from the click.
    EXPECT_EQ(std::find(toOwner.begin(), toOwner.end(), UINT(WM_LBUTTONDOWN)), toOwner.end());
}

TEST_F(DialogTest, QuitEndsTheDialogAndIsPostedAgain) {
    HWND owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    TemplateBuffer t(kStyle, 0, 0, 80, 40);
    HWND dialog = nullptr;
    onMessage() = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> INT_PTR {
        dialog = hwnd;
        // Posted during creation, so the modal loop meets WM_QUIT first.
        if (message == WM_INITDIALOG) PostQuitMessage(9);
        return FALSE;
    };
    // A quit ends the run with 0, the dialog destroyed and the owner enabled again.
    EXPECT_EQ(run(t.get(), owner), 0);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(IsWindowEnabled(owner));
    MSG msg{};
    // The loop posts WM_QUIT again with the same exit code 9, so an outer message loop still sees
    // it.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, WPARAM(9));
}

// DefDlgProcW: the dialog procedure first; TRUE makes DWLP_MSGRESULT the answer, FALSE leaves the
// message to the default processing; an unhandled close becomes IDCANCEL instead of a
// destruction behind the manager's back. DWLP_USER belongs to the program.
TEST_F(DialogTest, DialogProcedureAnswersAndWindowSlots) {
    HWND owner = create(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200);
    TemplateBuffer t(kStyle, 0, 0, 80, 40, u"Title");
    LRESULT answered = 0, unanswered = 0, text = 0;
    LONG_PTR user = 0;
    DLGPROC proc = nullptr;
    onMessage() = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(hwnd, DWLP_USER, 77);
            // Posted so the sends below run from the modal loop, after creation is complete.
            PostMessageW(hwnd, WM_USER, 0, 0);
            return FALSE;
        case WM_USER:
            // Answered with TRUE, so SendMessageW returns the 42 stored in DWLP_MSGRESULT.
            answered = SendMessageW(hwnd, WM_USER + 1, 0, 0);
            // Answered with FALSE, so the stored 43 is ignored and the default processing's 0
            // comes back.
            unanswered = SendMessageW(hwnd, WM_USER + 2, 0, 0);
            // Left to the default processing, which gives the length of "Title", 5.
            text = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
            user = GetWindowLongPtrW(hwnd, DWLP_USER);
            // DWLP_DLGPROC yields the dialog procedure passed to run.
            proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(hwnd, DWLP_DLGPROC));
            // Unhandled by the procedure, WM_CLOSE reaches the default processing, which turns it
            // into WM_COMMAND with IDCANCEL; the case below then ends the dialog with 6.
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
            return TRUE;
        case WM_USER + 1: SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 42); return TRUE;
        case WM_USER + 2: SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, 43); return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDCANCEL) EndDialog(hwnd, 6);
            return TRUE;
        }
        return FALSE;
    };
    EXPECT_EQ(run(t.get(), owner), 6);
    EXPECT_EQ(answered, 42);
    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(text, 5);
    EXPECT_EQ(user, 77);
    EXPECT_EQ(proc, dialogProc);
}
