/*
 * Tests how the application parses its command line into a CommandLineInfo, and how
 * checkSingleInstance decides between being the first instance and handing over to a running one.
 * The first instance owns a hidden STATIC window titled with the unique name. A second instance
 * finds it, sends the document path by WM_COPYDATA under identifier 10003, then restores and
 * activates the running main window. ForeignInstance and HungInstance fake a running instance from
 * in-process windows marked as another process's. The last tests play the receiving side, checking
 * which copied texts become an OpenDocument event. SetUp creates a real file under a fresh root to
 * give existing and missing paths.
 */
#include "QV/UIA/CommandLineInfo.h"
#include "QV/UIA/HandOverWindow.h"

#include "DETAIL/HandOverWindow.h"
#include "QV/GP/FilePath.h"
#include "UiaFixture.h"

#include "platform/FreshRoot.h"

#include <filesystem>
#include <fstream>

namespace pt = platform::testing;
using QV::UIA::CommandLineInfo;
using QV::UIA::eEvent;

namespace {

// The window title both instances look for.
constexpr const char16_t* kUniqueName = u"TestPanel.HandOver";
// ForeignInstance's main window title starts with this name.
constexpr const char16_t* kAppName = u"Test Panel";
// Process id the foreign windows are marked with, so they count as another process's windows.
constexpr DWORD kOtherProcess = 4242;

// Records every argument with what parseParam answered.
class RecordingInfo : public CommandLineInfo {
public:
    struct tCall {
        std::u16string text;
        bool isSwitch;
        bool isLast;
        bool result;
    };
    std::vector<tCall> calls;
    // Answers as the base class does and records the call, so tests see each argument and its
    // answer in order.
    bool parseParam(const QV::GP::String& text, bool isSwitch, bool isLast) override {
        const bool result = CommandLineInfo::parseParam(text, isSwitch, isLast);
        calls.push_back({text, isSwitch, isLast, result});
        return result;
    }
};

// A running instance of another process, made of in-process windows: the hand-over window and
// the main window, both marked as belonging to another process. Records what they are sent.
class ForeignInstance {
public:
    struct tCopy {
        ULONG_PTR id;
        DWORD bytes;
        std::u16string text;
    };
    std::vector<tCopy> copies;
    std::vector<std::pair<HWND, UINT>> log;
    LRESULT answer = 1;
    HWND handOver = nullptr;
    HWND main = nullptr;

    // show: SW_SHOW, SW_MINIMIZE or SW_HIDE for the main window.
    void create(int show, const char16_t* mainTitle = u"Test Panel - Audio", DWORD process = kOtherProcess) {
        // Both windows share one class; the hand-over window is message-only and titled with the
        // unique name.
        WNDCLASSW wc{};
        wc.lpfnWndProc = proc;
        wc.lpszClassName = u"ForeignInstance";
        RegisterClassW(&wc);
        handOver = CreateWindowExW(0, u"ForeignInstance", kUniqueName, 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                                   nullptr);
        main = CreateWindowExW(0, u"ForeignInstance", mainTitle, WS_OVERLAPPEDWINDOW, 100, 100, 400, 300, nullptr,
                               nullptr, nullptr, nullptr);
        // User data is set only after creation, so proc passes the creation messages to
        // DefWindowProcW without logging them.
        for (HWND h : {handOver, main}) {
            SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            pt::setWindowProcess(h, process);
        }
        ShowWindow(main, show);
        // Clearing after ShowWindow leaves only messages caused by the code under test.
        log.clear();
    }

private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<ForeignInstance*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
        self->log.emplace_back(hwnd, message);
        if (message == WM_COPYDATA) {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            const auto* chars = static_cast<const char16_t*>(data->lpData);
            // cbData counts bytes including the terminating zero, so a path of n characters
            // arrives as 2 * (n + 1) bytes and n characters are kept.
            self->copies.push_back({data->dwData, data->cbData, std::u16string(chars, data->cbData / 2 - 1)});
            // answer becomes the WM_COPYDATA result, 1 unless a test changes it.
            return self->answer;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
};

// A running instance whose thread is busy: it retrieves no message until released.
struct HungInstance {
    HANDLE created;
    HANDLE release;
};

// Creates a message-only STATIC window with the unique name, marks it as another process's and
// signals created. It then blocks without pumping messages, so anything sent to the window waits
// until release is set.
DWORD WINAPI runHungInstance(LPVOID param) {
    auto& args = *static_cast<HungInstance*>(param);
    HWND w = CreateWindowExW(0, u"STATIC", kUniqueName, 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    pt::setWindowProcess(w, kOtherProcess);
    SetEvent(args.created);
    WaitForSingleObject(args.release, INFINITE);
    return 0;
}

class SecondInstanceTest : public UiaTest {
protected:
    void SetUp() override {
        UiaTest::SetUp();
        std::filesystem::create_directories(root.path() / "Docs");
        std::ofstream(root.path() / "Docs" / "Song.wav") << "x";
        std::u16string base;
        // Widens each char of the root path and turns forward slashes into backslashes.
        for (char c : root.path().string()) base += c == '/' ? u'\\' : static_cast<char16_t>(c);
        docs = base + u"\\Docs";
        song = docs + u"\\Song.wav";
        // missing is never created, so it is a well-formed local path that fails the existence
        // test.
        missing = docs + u"\\Missing.wav";
    }
    void TearDown() override {
        // Fakes are reset and the hand-over window pointer cleared, so the next test starts as a
        // first instance.
        pt::resetCommandLine();
        pt::failCommandLineSplits(0);
        QV::UIA::DETAIL::handOverWindow() = nullptr;
        UiaTest::TearDown();
    }
    RecordingApplication& start(std::int32_t hostKind = 0) {
        // hostKind goes to attach; one test uses 2 for a host that refuses hand-overs.
        auto& application = attach(hostKind);
        application.setName(kAppName);
        return application;
    }
    // Messages of the foreign instance that show the hand-over, the restore and the activation.
    static std::vector<std::pair<HWND, UINT>> essentials(const ForeignInstance& f) {
        std::vector<std::pair<HWND, UINT>> out;
        for (const auto& entry : f.log)
            if (entry.second == WM_COPYDATA || entry.second == WM_SIZE || entry.second == WM_ACTIVATE)
                out.push_back(entry);
        return out;
    }

    // Files in Windows form, without a drive letter: drives are checked against the volume list,
    // which only the started foundation keeps.
    platform::FreshRoot root;
    std::u16string docs;
    std::u16string song;
    std::u16string missing;
};

}  // namespace

TEST_F(SecondInstanceTest, CommandLineArguments) {
    start();
    // results holds parseParam's answer per call; /register in lower case leaves 5 and 1 and a
    // false answer for x, and after /pt the fourth argument, d, is answered false.
    struct tCase {
        std::u16string commandLine;
        std::uint32_t shellCommand;
        std::uint32_t lastSwitch;
        std::u16string fileName, printer, driver, port;
        std::vector<bool> results;
    } cases[] = {
        {u"cpl.exe", 4, 0, u"", u"", u"", u"", {}},  // never called: 4 stays
        {u"cpl.exe -p " + song, 20, 16, song, u"", u"", u"", {true, true}},
        {u"cpl.exe /pt a b c d", 36, 32, u"", u"a", u"b", u"c", {true, true, true, true, false}},
        {u"cpl.exe -Register x", 8, 0, u"x", u"", u"", u"", {true, true}},  // letter case counts
        {u"cpl.exe /register x", 5, 1, u"", u"", u"", u"", {true, false}},
        {u"cpl.exe -", 0, 0, u"", u"", u"", u"", {true}},  // an empty switch, and the last argument
        {u"cpl.exe -tab=2", 0, 0, u"", u"", u"", u"", {true}},
    };
    // Each case sets a command line, parses it into a fresh RecordingInfo and compares every field
    // it fills.
    for (const tCase& c : cases) {
        // The UTF-16 line is narrowed char by char, enough to label a failure.
        SCOPED_TRACE(std::string(c.commandLine.begin(), c.commandLine.end()));
        pt::setCommandLine(c.commandLine);
        RecordingInfo info;
        app->parseCommandLine(info);
        EXPECT_EQ(info.shellCommand, c.shellCommand);
        EXPECT_EQ(info.lastSwitch, c.lastSwitch);
        EXPECT_EQ(info.fileName, c.fileName);
        EXPECT_EQ(info.printerName, c.printer);
        EXPECT_EQ(info.driverName, c.driver);
        EXPECT_EQ(info.portName, c.port);
        std::vector<bool> results;
        for (const auto& call : info.calls) results.push_back(call.result);
        EXPECT_EQ(results, c.results);
    }

    // Switches lose their first character and only the final argument is the last.
    pt::setCommandLine(u"\"C:\\Program Files\\cpl.exe\" /pt \"a b\" -c");
    // The quoted program path is skipped, quoted "a b" stays one argument, and only -c is flagged
    // last.
    RecordingInfo info;
    app->parseCommandLine(info);
    ASSERT_EQ(info.calls.size(), 3u);
    EXPECT_EQ(info.calls[0].text, u"pt");
    EXPECT_TRUE(info.calls[0].isSwitch);
    EXPECT_EQ(info.calls[1].text, u"a b");
    EXPECT_FALSE(info.calls[1].isSwitch);
    EXPECT_FALSE(info.calls[1].isLast);
    EXPECT_TRUE(info.calls[2].isLast);

    // A command line that cannot be split is not parsed.
    pt::failCommandLineSplits(1);
    // With the split made to fail once, parseParam is never called and shellCommand keeps 4.
    RecordingInfo none;
    app->parseCommandLine(none);
    EXPECT_TRUE(none.calls.empty());
    EXPECT_EQ(none.shellCommand, 4u);
}

TEST_F(SecondInstanceTest, TheFirstInstanceOwnsAHiddenHandOverWindow) {
    EXPECT_TRUE(QV::UIA::Application(0).checkSingleInstance(kUniqueName, 0));  // no module application
    start();
    // No window has the unique name yet, so this call creates the hidden hand-over window and
    // answers true.
    EXPECT_TRUE(app->checkSingleInstance(kUniqueName, 0));
    const HWND window = FindWindowW(nullptr, kUniqueName);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, QV::UIA::DETAIL::handOverWindow());
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    char16_t className[16] = {};
    GetClassNameW(window, className, 16);
    EXPECT_EQ(std::u16string(className), u"STATIC");
    EXPECT_EQ(GetWindowLongPtrW(window, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(app));
    EXPECT_TRUE(app->checkSingleInstance(kUniqueName, 0));  // asked again: still the first
    EXPECT_EQ(FindWindowW(nullptr, kUniqueName), window);
}

TEST_F(SecondInstanceTest, ASecondInstanceHandsOverItsDocumentAndRaisesTheRunningWindow) {
    start();
    // result is checkSingleInstance's answer, false meaning a running instance took over;
    // handedOver says whether the path was sent.
    struct tCase {
        int show;
        std::u16string commandLine;
        int mode;
        bool handedOver;
        bool result;
    } cases[] = {
        {SW_MINIMIZE, u"cpl.exe " + song, 0, true, false},
        {SW_HIDE, u"cpl.exe " + song, 0, true, false},
        {SW_SHOW, u"cpl.exe " + missing, 0, false, false},  // not a path: nothing sent
        {SW_MINIMIZE, u"cpl.exe", 0, false, false},
        {SW_MINIMIZE, u"cpl.exe", 1, false, true},  // mode 1 without arguments goes on too
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.commandLine.begin(), c.commandLine.end()));
        // Each case starts with fresh user-side fakes and a new running instance shown as the case
        // says.
        pt::resetUser();
        ForeignInstance running;
        running.create(c.show);
        pt::setCommandLine(c.commandLine);
        EXPECT_EQ(app->checkSingleInstance(kUniqueName, c.mode), c.result);
        EXPECT_EQ(QV::UIA::DETAIL::handOverWindow(), nullptr);  // a second instance makes none
        // Mode 1 without arguments answers true and leaves the running instance alone: nothing
        // sent, a minimised window stays minimised.
        if (c.result) {
            EXPECT_TRUE(running.copies.empty());
            EXPECT_EQ(IsIconic(running.main), c.show == SW_MINIMIZE);
            continue;
        }
        // An existing file is sent once with id 10003 and its terminating zero counted; a missing
        // one is not sent, but the window is still raised.
        if (c.handedOver) {
            ASSERT_EQ(running.copies.size(), 1u);
            EXPECT_EQ(running.copies[0].id, 10003u);
            EXPECT_EQ(running.copies[0].bytes, 2 * (song.size() + 1));
            EXPECT_EQ(running.copies[0].text, song);
        } else {
            EXPECT_TRUE(running.copies.empty());
        }
        // Whatever was sent, the running main window ends restored, visible and in the foreground.
        EXPECT_FALSE(IsIconic(running.main));
        EXPECT_TRUE(IsWindowVisible(running.main));
        EXPECT_EQ(GetForegroundWindow(), running.main);
    }
}

TEST_F(SecondInstanceTest, HandOverComesBeforeTheRestoreAndTheActivation) {
    start();
    ForeignInstance running;
    running.create(SW_MINIMIZE);
    pt::setCommandLine(u"cpl.exe " + song);
    EXPECT_FALSE(app->checkSingleInstance(kUniqueName, 0));
    // The path must arrive before the running window is restored and activated.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {running.handOver, WM_COPYDATA},
        {running.main, WM_SIZE},      // SW_RESTORE
        {running.main, WM_ACTIVATE},  // SetForegroundWindow
    };
    EXPECT_EQ(essentials(running), expected);
}

TEST_F(SecondInstanceTest, OnlyAWindowOfTheRunningProcessIsBroughtForward) {
    start();
    // Another program's window whose title starts with the same name, above the running one.
    ForeignInstance running;
    running.create(SW_MINIMIZE);
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"Unrelated";
    RegisterClassW(&wc);
    // Its title starts with the application's name but its process, 777, is not the running
    // instance's, so it must stay minimised.
    HWND unrelated = CreateWindowExW(0, u"Unrelated", u"Test Panel notes", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                     nullptr, nullptr, nullptr, nullptr);
    pt::setWindowProcess(unrelated, 777);
    ShowWindow(unrelated, SW_MINIMIZE);
    pt::setCommandLine(u"cpl.exe");
    EXPECT_FALSE(app->checkSingleInstance(kUniqueName, 0));
    EXPECT_TRUE(IsIconic(unrelated));
    EXPECT_FALSE(IsIconic(running.main));

    // A split that fails skips the hand-over but still raises the running instance.
    ShowWindow(running.main, SW_MINIMIZE);
    pt::setCommandLine(u"cpl.exe " + song);
    // With the split failing the path is not sent, yet the running window is restored.
    pt::failCommandLineSplits(1);
    EXPECT_FALSE(app->checkSingleInstance(kUniqueName, 0));
    EXPECT_TRUE(running.copies.empty());
    EXPECT_FALSE(IsIconic(running.main));
}

TEST_F(SecondInstanceTest, AHungFirstInstanceIsWaitedForOnlyUntilTheTimeOut) {
    start();
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HungInstance args{created, release};
    // The thread's window is the only one with the unique name, so the check sends to a window
    // whose thread never answers.
    HANDLE hung = CreateThread(nullptr, 0, runHungInstance, &args, 0, nullptr);
    // Waits until the window exists before the check looks for it.
    WaitForSingleObject(created, INFINITE);
    pt::setCommandLine(u"cpl.exe " + song);
    const platform::Ticks before = platform::Clock::now();
    EXPECT_FALSE(app->checkSingleInstance(kUniqueName, 0));
    // Elapsed clock time must equal kHandOverTimeout in ticks: the send gives up at the time-out
    // instead of waiting for the thread.
    EXPECT_EQ(platform::Clock::now() - before, QV::UIA::kHandOverTimeout * platform::kTicksPerMillisecond);
    // Releases the thread and waits for it to end before closing the handles it uses.
    SetEvent(release);
    WaitForSingleObject(hung, INFINITE);
    CloseHandle(hung);
    CloseHandle(created);
    CloseHandle(release);
}

// The running instance's side: what another process may send to the hand-over window.
TEST_F(SecondInstanceTest, TheHandOverWindowTakesOnlyWellFormedLocalPaths) {
    auto& application = start();
    std::vector<std::u16string> opened;
    bool handles = true;
    application.answer = [&](int event, void* data) {
        if (event != +eEvent::OpenDocument) return false;
        opened.push_back(static_cast<QV::GP::FilePath*>(data)->getFullPath());
        return handles;
    };
    // Becoming the first instance creates the hand-over window the cases send to.
    ASSERT_TRUE(app->checkSingleInstance(kUniqueName, 0));
    const HWND window = QV::UIA::DETAIL::handOverWindow();

    const auto bytesOf = [](const std::u16string& s) { return static_cast<DWORD>(2 * (s.size() + 1)); };
    // Sent with 2 * size bytes, so the given bytes hold no terminating zero.
    std::u16string unterminated = song;  // no zero within the bytes given
    // One character over half of kMaxHandOverBytes, so with its zero the byte count is 4 over the
    // limit.
    std::u16string huge(QV::UIA::kMaxHandOverBytes / 2 + 1, u'a');
    struct tCase {
        const char* what;
        ULONG_PTR id;
        const std::u16string text;
        DWORD bytes;
        LRESULT result;
        bool opens;
    } cases[] = {
        {"an existing file", 10003, song, bytesOf(song), 1, true},
        {"an existing folder", 10003, docs, bytesOf(docs), 1, true},
        {"another identifier", 10004, song, bytesOf(song), 0, false},
        {"an odd byte count", 10003, song, bytesOf(song) - 1, 0, false},
        {"no bytes", 10003, song, 0, 0, false},
        {"no terminating zero", 10003, unterminated, static_cast<DWORD>(2 * unterminated.size()), 0, false},
        {"too many bytes", 10003, huge, bytesOf(huge), 0, false},
        {"an empty text", 10003, u"", 2, 0, false},
        {"a missing file", 10003, missing, bytesOf(missing), 0, false},
        {"a path on another host", 10003, u"\\\\host\\share\\Song.wav", bytesOf(u"\\\\host\\share\\Song.wav"), 0, false},
        {"a device path", 10003, u"\\\\.\\pipe\\x", bytesOf(u"\\\\.\\pipe\\x"), 0, false},
        {"a local device path", 10003, u"\\\\?\\" + song, bytesOf(u"\\\\?\\" + song), 0, false},
        {"slashes to another host", 10003, u"//host/share/Song.wav", bytesOf(u"//host/share/Song.wav"), 0, false},
    };
    // Clears the record of network paths touched so the check after the loop sees only these
    // cases.
    pt::clearNetworkPathsTouched();
    for (const tCase& c : cases) {
        opened.clear();
        // c.bytes may leave out the zero or cover less than the text.
        COPYDATASTRUCT data{c.id, c.bytes, const_cast<char16_t*>(c.text.c_str())};
        EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), c.result) << c.what;
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.what;
    }
    // Refused before any existence test, which would already have reached the host.
    EXPECT_TRUE(pt::networkPathsTouched().empty());

    // An application that does not handle the document answers 0.
    handles = false;
    // With handles false the document is still offered, as opened shows, but the window answers 0.
    COPYDATASTRUCT data{10003, bytesOf(song), const_cast<char16_t*>(song.c_str())};
    EXPECT_EQ(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
    EXPECT_EQ(opened, std::vector<std::u16string>{song});
}

TEST_F(SecondInstanceTest, AnApplicationOfARefusingHostKindTakesNoHandOver) {
    // Host kind 2 gives a hand-over window that answers 0 and raises no OpenDocument, even for an
    // existing file.
    auto& application = start(2);
    bool opened = false;
    // opened turns true only if an OpenDocument event is raised.
    application.answer = [&](int event, void*) { return opened = event == +eEvent::OpenDocument; };
    ASSERT_TRUE(app->checkSingleInstance(kUniqueName, 0));
    COPYDATASTRUCT data{10003, static_cast<DWORD>(2 * (song.size() + 1)), const_cast<char16_t*>(song.c_str())};
    EXPECT_EQ(SendMessageW(QV::UIA::DETAIL::handOverWindow(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
    EXPECT_FALSE(opened);
}
