#pragma once
// This process on the desktop: its link to the desktop broker, through which windows of other
// processes are found, messaged and shown. A process joins when it asks for it (ZT_DESKTOP=1, or
// ZT_PRESENT=1 for a display, or the program itself when it shows its windows on a display); the
// first one to join starts the broker (zt-desktop). When the
// broker ends under it, the process joins the next one with its windows and their handles.
#include <windows.h>

#include "desktop/DesktopRecords.h"
#include "platform/HostSocket.h"
#include "platform/Clock.h"
#include "platform/testing/tray.h"

#include <atomic>
#include <condition_variable>
#include <optional>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::shell32 {
struct tTrayChange;
}

namespace platform::user32 {

struct SentMessage;
struct ThreadQueue;

class DesktopClient {
public:
    // The client once this process joined the desktop, else null.
    static DesktopClient* get();
    // The program asks to join, before it makes its first window.
    static void askToJoin();

    // A window of this process (top-level or message-only) appeared or changed; the first time
    // it returns once every process can find it.
    void publish(HWND hwnd);
    void withdraw(HWND hwnd);

    // Windows of other processes, top first.
    std::vector<desktop::WindowEntry> find(std::uint32_t by, const std::u16string& className,
                                        const std::u16string& windowName);
    // The top-level windows of the other processes (their message-only windows are none), top
    // first.
    std::vector<HWND> topLevelWindows();
    // A window of another process; false when there is none.
    bool lookup(HWND hwnd, desktop::WindowEntry& entry);
    // The class name of a window of another process; false when there is none.
    bool className(HWND hwnd, std::u16string& name);
    // The X display the windows of that window's process show on (empty: none); false when no
    // process of the desktop has the window.
    bool displayOf(HWND hwnd, std::string& display);

    // SendMessageTimeoutW to a window of another process: false with the last error set.
    bool send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, Ticks timeout, LRESULT& result);
    void post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // ShowWindow (an SW_* command) or SetForegroundWindow (kShowForeground) for another process.
    void show(HWND hwnd, std::uint32_t command);
    UINT registerMessage(const std::u16string& name);
    // The desktop's notification area: a NIM_* request answered 0 or with a Win32 error (after
    // an add or a modify, `shown` is the icon as it stands), and every icon there.
    DWORD changeTray(const shell32::tTrayChange& request, testing::tTrayIcon& shown);
    std::vector<testing::tTrayIcon> trayIcons();

private:
    explicit DesktopClient(int fd);
    bool greet();
    bool rejoin();
    // Where this process shows its windows, for the others to ask.
    static desktop::ShownOn shownOn();
    using Channel = wire::Channel<desktop::DesktopRecord>;

    bool describe(HWND hwnd, desktop::WindowAdd& m);
    // Sends m and waits for the broker's answer, which received() files under key.
    std::optional<desktop::DesktopRecord> request(const desktop::DesktopRecord& m, std::uint64_t key);
    std::uint64_t nextId();
    bool sendThroughBroker(const desktop::Send& m, ThreadQueue& self, UINT flags, Ticks timeout, Ticks deadline,
                           LRESULT& result);
    void read();
    void received(desktop::DesktopRecord& m);
    void answered(std::uint64_t key, desktop::DesktopRecord&& m);
    void received(desktop::SendResult& m);
    void received(desktop::Post& m);
    void received(desktop::Show& m);
    void ended();
    // A send of another process, which arrived on from and is answered there.
    void takeSend(const std::shared_ptr<Channel>& from, const desktop::Send& m);
    static void answer(Channel& to, std::uint64_t id, const SentMessage& m);

    struct tOutgoing {
        std::shared_ptr<SentMessage> message;
        std::uint32_t status = 0;
    };

    Channel channel_;
    std::uint64_t base_ = 0;
    std::uint32_t processId_ = 0;

    std::mutex mutex_;
    std::condition_variable answered_;
    std::atomic<bool> ended_{false};
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::optional<desktop::DesktopRecord>> requests_;  // by id, or hwnd for WindowAck
    std::map<HWND, bool> published_;
    std::map<std::u16string, UINT> registered_;  // by upper-case name

    // Under the dispatcher lock: the sends of this process waiting for another through the broker.
    std::map<std::uint64_t, tOutgoing> outgoing_;
};

}  // namespace platform::user32
