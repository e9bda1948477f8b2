/*
 * Each record of a connection comes through handle(): until the connection has greeted, only a
 * greeting is taken, and after that std::visit picks the take() overload for the record's type.
 * Every answer or forwarded record is appended to the outbox as a connection and record pair for
 * the caller to deliver. A window lives in three places that must agree: its order in windows_,
 * its owner in owners_ and its class in classes_. A send is forwarded under a broker id kept in
 * pending_, so its answer goes back to the sender under the sender's own id. Registered message
 * numbers come from 0xC000 to 0xFFFF and are kept both by name and by number.
 */
#include "desktop/DesktopTable.h"

#include "platform/Text.h"

#include <algorithm>

namespace platform::desktop {
namespace {

// The status of a SendResult when no connection owns the window, or its owner left before
// answering.
constexpr std::uint32_t kInvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
// registerName hands out numbers only from this range, inclusive at both ends.
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;

}  // namespace

DesktopTable::DesktopTable(std::uint64_t nextBase) {
    // A noted base is kept only on a range boundary: 0x1100000 is taken, since 0x100000 % 0x100000
    // is 0, but 0x1100001 leaves nextBase_ at kFirstHandleBase.
    if (nextBase >= kFirstHandleBase && (nextBase - kFirstHandleBase) % kHandleRange == 0) nextBase_ = nextBase;
    // On the empty table the claim of 0 is out of range, so the scan gives the first number,
    // 0xC000.
    taskbarCreated_ = registerName(u"TaskbarCreated", 0);
}

// operator[] inserts an ungreeted entry, and leaves an existing one as it is.
void DesktopTable::connected(ConnectionId c) { connections_[c]; }

std::uint64_t DesktopTable::baseOf(ConnectionId c) const {
    auto it = connections_.find(c);
    return it == connections_.end() ? 0 : it->second.base;
}

bool DesktopTable::baseInUse(std::uint64_t base) const {
    // Only greeted connections count, since an ungreeted one still has base 0.
    return std::any_of(connections_.begin(), connections_.end(),
                       [base](auto& entry) { return entry.second.greeted && entry.second.base == base; });
}

// A process joins with a handle range of its own: a new one, or after an earlier broker ended,
// the range it had, so that its windows keep their handles. Rejoining windows hear that the
// shell started, as on a restart of the shell.
bool DesktopTable::greet(ConnectionId c, tConnection& self, const DesktopRecord& record, Outbox& out) {
    std::uint64_t base = 0;
    std::uint32_t processId = 0;
    const auto* rejoin = std::get_if<DesktopRejoin>(&record);
    if (const auto* hello = std::get_if<DesktopHello>(&record)) {
        // The ranges go round once the handle space is used up; none still held is given twice.
        constexpr std::uint64_t kRanges = (0x100000000ull - kFirstHandleBase) / kHandleRange;
        // kRanges is 0xFF000000 / 0x100000 = 4080 tries. nextBase_ wraps before a range would pass
        // 32 bits, and it advances even past a range that is held.
        for (std::uint64_t tried = 0; !base && tried < kRanges; ++tried) {
            if (nextBase_ + kHandleRange > 0x100000000ull) nextBase_ = kFirstHandleBase;
            if (!baseInUse(nextBase_)) base = nextBase_;
            nextBase_ += kHandleRange;
        }
        // Every range is held, so the hello breaks the protocol and its connection is closed.
        if (!base) return false;
        processId = hello->processId;
    } else if (rejoin) {
        base = rejoin->base;
        // A rejoin must name a range boundary that no greeted process holds.
        if (base < kFirstHandleBase || (base - kFirstHandleBase) % kHandleRange != 0 || baseInUse(base)) return false;
        processId = rejoin->processId;
    } else {
        return false;
    }
    // Only a rejoin can get here with a base that high, because the hello loop wraps first.
    // 0xFFF00000 still passes, ending exactly at 0x100000000.
    if (base + kHandleRange > 0x100000000ull) return false;  // beyond 32-bit handles
    self.greeted = true;
    self.processId = processId;
    self.base = base;
    out.emplace_back(c, DesktopWelcome{base});
    // The TaskbarCreated post goes only to the rejoining connection, after its welcome.
    if (rejoin) {
        Post created;
        created.hwnd = kBroadcast;
        created.message = taskbarCreated_;
        out.emplace_back(c, created);
    }
    return true;
}

// The number of a registered name: the one it has, else the number a rejoining process held for
// it when that is free, else the next free one; 0 when every number is taken.
std::uint32_t DesktopTable::registerName(const std::u16string& name, std::uint32_t claimed) {
    // Names match regardless of case through the upper-cased key.
    const std::u16string key = platform::upperCased(name);
    auto it = registered_.find(key);
    if (it != registered_.end()) return it->second;
    std::uint32_t number = claimed;
    // A held number is used only when it is in range and free. Otherwise the lowest free number is
    // used, so a claim of 0xC000, which TaskbarCreated holds, falls to 0xC001 if that is free.
    if (number < kFirstRegisteredMessage || number > kLastRegisteredMessage || numbers_.count(number)) {
        number = kFirstRegisteredMessage;
        while (number <= kLastRegisteredMessage && numbers_.count(number)) ++number;
        if (number > kLastRegisteredMessage) return 0;
    }
    registered_.emplace(key, number);
    numbers_.emplace(number, key);
    return number;
}

// owners_ is left to the caller, because disconnected() erases from it while iterating.
void DesktopTable::windowGone(std::uint64_t hwnd) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.hwnd == hwnd; }),
                   windows_.end());
    classes_.erase(hwnd);
    tray_.ownerGone(reinterpret_cast<HWND>(hwnd));
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const TrayChange& m, Outbox& out) {
    shell32::tTrayChange request;
    request.message = m.request;
    request.version = m.version;
    request.icon = shell32::trayIconOf(m.icon);
    // The notification area is told whether any connection owns the icon's window.
    const auto owner = ownerOf(m.icon.hwnd) ? shell32::eOwner::Exists : shell32::eOwner::Missing;
    platform::testing::tTrayIcon shown{};
    TrayResult r;
    r.id = m.id;
    r.status = tray_.change(request, owner, shown);
    // Only an add or a modify that succeeds returns the icon as shown.
    if (r.status == 0 && (m.request == NIM_ADD || m.request == NIM_MODIFY)) r.icons.push_back(shell32::trayEntryOf(shown));
    out.emplace_back(c, r);
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const ListTray& m, Outbox& out) {
    TrayResult r;
    r.id = m.id;
    for (const auto& icon : tray_.icons()) r.icons.push_back(shell32::trayEntryOf(icon));
    out.emplace_back(c, r);
    return true;
}

ConnectionId DesktopTable::ownerOf(std::uint64_t hwnd) const {
    auto it = owners_.find(hwnd);
    return it == owners_.end() ? 0 : it->second;
}

bool DesktopTable::handle(ConnectionId c, const DesktopRecord& record, Outbox& out) {
    auto conn = connections_.find(c);
    if (conn == connections_.end()) return false;
    tConnection& self = conn->second;
    if (!self.greeted) return greet(c, self, record, out);
    return std::visit([&](const auto& m) { return take(c, self, m, out); }, record);
}

bool DesktopTable::take(ConnectionId c, const tConnection& self, const WindowAdd& m, Outbox& out) {
    // A process names only windows of its own range.
    if (m.hwnd < self.base || m.hwnd >= self.base + kHandleRange || m.processId != self.processId) return false;
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.hwnd == m.hwnd; });
    if (it == windows_.end()) {
        WindowEntry entry;
        entry.hwnd = m.hwnd;
        // A new window goes to the front, the top of the list; a changed one keeps its place.
        it = windows_.insert(windows_.begin(), entry);
    }
    it->processId = m.processId;
    it->threadId = m.threadId;
    it->state = m.state;
    it->title = m.title;
    // The range check makes c the only possible owner of this hwnd.
    owners_[m.hwnd] = c;
    classes_[m.hwnd] = m.className;
    out.emplace_back(c, WindowAck{m.hwnd});
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const WindowRemove& m, Outbox&) {
    if (ownerOf(m.hwnd) != c) return true;  // not its own, or gone already
    windowGone(m.hwnd);
    owners_.erase(m.hwnd);
    return true;
}

bool DesktopTable::take(ConnectionId, const tConnection&, const Show& m, Outbox& out) {
    // The Show record is forwarded unchanged to the owner; for an unknown window it is dropped.
    if (const ConnectionId owner = ownerOf(m.hwnd)) out.emplace_back(owner, m);
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const RegisterMessage& m, Outbox& out) {
    if (m.name.empty()) return false;
    RegisteredMessage r;
    r.id = m.id;
    r.number = registerName(m.name, m.held);
    // When every number is taken, the request counts as a protocol break.
    if (!r.number) return false;
    out.emplace_back(c, r);
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const GetWindowClass& m, Outbox& out) {
    auto it = classes_.find(m.hwnd);
    out.emplace_back(c, WindowClass{m.id, it == classes_.end() ? std::u16string() : it->second});
    return true;
}

bool DesktopTable::take(ConnectionId, tConnection& self, const ShownOn& m, Outbox&) {
    self.display = m.display;
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const GetWindowDisplay& m, Outbox& out) {
    WindowDisplay answer;
    answer.id = m.id;
    auto owner = owners_.find(m.hwnd);
    // When no connection owns the window, known stays 0 and display stays empty.
    auto conn = owner == owners_.end() ? connections_.end() : connections_.find(owner->second);
    if (conn != connections_.end()) {
        answer.known = 1;
        answer.display = conn->second.display;
    }
    out.emplace_back(c, answer);
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const FindWindows& m, Outbox& out) {
    WindowList list;
    list.id = m.id;
    for (const auto& w : windows_) {
        // With by at 0 every window matches. The at() does not throw, because WindowAdd sets
        // classes_ for each window it lists.
        if ((m.by & kFindByClass) && !platform::equalsIgnoringCase(classes_.at(w.hwnd), m.className)) continue;
        if ((m.by & kFindByName) && !platform::equalsIgnoringCase(w.title, m.title)) continue;
        list.windows.push_back(w);
    }
    out.emplace_back(c, list);
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const Send& m, Outbox& out) {
    const ConnectionId owner = ownerOf(m.hwnd);
    if (!owner) {
        out.emplace_back(c, SendResult{m.id, kInvalidWindowHandle, 0});
        return true;
    }
    // The broker's own id replaces the sender's, since ids from different senders may collide.
    const std::uint64_t id = nextId_++;
    pending_[id] = tPending{c, m.id, owner};
    Send forward = m;
    forward.id = id;
    out.emplace_back(owner, forward);
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const SendResult& m, Outbox& out) {
    auto it = pending_.find(m.id);
    // Only the connection the send went to can answer it.
    if (it == pending_.end() || it->second.to != c) return true;  // the sender gave up or went
    SendResult back = m;
    back.id = it->second.fromId;
    out.emplace_back(it->second.from, back);
    pending_.erase(it);
    return true;
}

bool DesktopTable::take(ConnectionId c, const tConnection&, const Post& m, Outbox& out) {
    if (m.hwnd == kBroadcast) {
        // A broadcast reaches every other greeted connection, never the sender.
        for (const auto& entry : connections_)
            if (entry.first != c && entry.second.greeted) out.emplace_back(entry.first, m);
        return true;
    }
    if (const ConnectionId owner = ownerOf(m.hwnd)) out.emplace_back(owner, m);
    return true;
}

void DesktopTable::disconnected(ConnectionId c, Outbox& out) {
    connections_.erase(c);
    for (auto it = owners_.begin(); it != owners_.end();) {
        if (it->second != c) {
            ++it;
            continue;
        }
        windowGone(it->first);
        it = owners_.erase(it);
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
        // Senders waiting on c get a failure, and sends that c itself was waiting on are dropped.
        if (it->second.to == c) out.emplace_back(it->second.from, SendResult{it->second.fromId, kInvalidWindowHandle, 0});
        if (it->second.to == c || it->second.from == c)
            it = pending_.erase(it);
        else
            ++it;
    }
    // c is closed, so records queued for it, such as answers to its own sends, are dropped.
    out.erase(std::remove_if(out.begin(), out.end(), [c](auto& o) { return o.first == c; }), out.end());
}

}  // namespace platform::desktop
