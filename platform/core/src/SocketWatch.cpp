#include "SocketWatch.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform::DETAIL {
namespace {

// What splits at the last '/': "/a/b/c" is "/a/b" and "c"; "/c" is "/" and "c".
void split(const std::string& path, std::string& folder, std::string& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
        return;
    }
    folder = slash == 0 ? "/" : path.substr(0, slash);
    name = path.substr(slash + 1);
}

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM;
constexpr std::uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO;

}  // namespace

SocketWatch::SocketWatch(const std::string& socketPath)
    : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), stop_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    split(socketPath, folder_, name_);
    split(folder_, parent_, folderName_);
}

SocketWatch::~SocketWatch() {
    if (inotify_ >= 0) ::close(inotify_);
    if (stop_ >= 0) ::close(stop_);
}

void SocketWatch::stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof one);
}

// Watches the socket's folder, else the folder above it for the folder's making; nothing when
// neither exists (the wait's bound then finds the change).
void SocketWatch::watch() {
    if (inotify_ < 0 || watchingFolder_) return;
    const int folder = ::inotify_add_watch(inotify_, folder_.c_str(), kFolderEvents | IN_ONLYDIR);
    if (folder >= 0) {
        if (watch_ >= 0 && watch_ != folder) ::inotify_rm_watch(inotify_, watch_);
        watch_ = folder;
        watchingFolder_ = true;
        return;
    }
    if (watch_ < 0) watch_ = ::inotify_add_watch(inotify_, parent_.c_str(), kParentEvents | IN_ONLYDIR);
}

// Reads what the watch saw: true when it touched the socket or made its folder. A watch that the
// system ended (its folder removed) is made again by the next wait.
bool SocketWatch::readEvents() {
    bool changed = false;
    alignas(inotify_event) char buffer[sizeof(inotify_event) + NAME_MAX + 1];
    for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len ? event->name : "";
            if (event->mask & IN_IGNORED) {
                if (event->wd == watch_) {
                    watch_ = -1;
                    watchingFolder_ = false;
                    changed = true;
                }
            } else if (event->wd == watch_) {
                changed = changed || (watchingFolder_ ? name == name_ : name == folderName_);
            }
        }
    }
    return changed;
}

bool SocketWatch::wait(std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + bound;
    for (;;) {
        watch();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        pollfd fds[2] = {{stop_, POLLIN, 0}, {inotify_, POLLIN, 0}};
        const int ready = ::poll(fds, inotify_ >= 0 ? 2 : 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (fds[0].revents & POLLIN)) return false;
        // Other sockets of the folder come and go too: only this one's changes end the wait.
        if (readEvents()) return true;
    }
}

}  // namespace platform::DETAIL
