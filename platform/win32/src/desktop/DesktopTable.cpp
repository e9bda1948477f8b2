#include "desktop/DesktopTable.h"

#include "platform/Text.h"

#include <algorithm>

namespace platform::desktop {
namespace {

constexpr std::uint32_t kInvalidWindowHandle = 1400;  // ERROR_INVALID_WINDOW_HANDLE
constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;
constexpr std::uint32_t kLastRegisteredMessage = 0xFFFF;

wire::Message reply(wire::eType type, std::uint64_t id) {
    wire::Message m;
    m.type = type;
    m.id = id;
    return m;
}

}  // namespace

void DesktopTable::connected(ConnectionId c) { mConnections[c]; }

std::uint64_t DesktopTable::baseOf(ConnectionId c) const {
    auto it = mConnections.find(c);
    return it == mConnections.end() ? 0 : it->second.base;
}

ConnectionId DesktopTable::ownerOf(std::uint64_t hwnd) const {
    auto it = mOwners.find(hwnd);
    return it == mOwners.end() ? 0 : it->second;
}

bool DesktopTable::handle(ConnectionId c, const wire::Message& m, Outbox& out) {
    auto conn = mConnections.find(c);
    if (conn == mConnections.end()) return false;
    tConnection& self = conn->second;
    if (!self.greeted) {
        if (m.type != wire::eType::DesktopHello) return false;
        self.greeted = true;
        self.processId = m.code;
        if (mNextBase + kHandleRange > 0xFFFFFFFFull) return false;  // the handle space is used up
        self.base = mNextBase;
        mNextBase += kHandleRange;
        wire::Message welcome = reply(wire::eType::DesktopWelcome, 0);
        welcome.hwnd = self.base;
        out.emplace_back(c, welcome);
        return true;
    }
    switch (m.type) {
    case wire::eType::WindowAdd: {
        // A process names only windows of its own range.
        if (m.hwnd < self.base || m.hwnd >= self.base + kHandleRange || m.code != self.processId) return false;
        auto it = std::find_if(mWindows.begin(), mWindows.end(), [&](auto& w) { return w.hwnd == m.hwnd; });
        if (it == mWindows.end()) {
            wire::WindowEntry entry;
            entry.hwnd = m.hwnd;
            it = mWindows.insert(mWindows.begin(), entry);
        }
        it->processId = m.code;
        it->threadId = m.status;
        it->state = m.access;
        it->title = m.windowName;
        mOwners[m.hwnd] = c;
        mClasses[m.hwnd] = m.className;
        wire::Message ack = reply(wire::eType::WindowAck, 0);
        ack.hwnd = m.hwnd;
        out.emplace_back(c, ack);
        return true;
    }
    case wire::eType::WindowRemove:
        if (ownerOf(m.hwnd) != c) return true;  // not its own, or gone already
        mWindows.erase(std::remove_if(mWindows.begin(), mWindows.end(), [&](auto& w) { return w.hwnd == m.hwnd; }),
                       mWindows.end());
        mOwners.erase(m.hwnd);
        mClasses.erase(m.hwnd);
        return true;
    case wire::eType::FindWindows:
        find(c, m, out);
        return true;
    case wire::eType::Send: return send(c, m, out);
    case wire::eType::SendResult: return answer(c, m, out);
    case wire::eType::Post:
        post(c, m, out);
        return true;
    case wire::eType::Show: {
        const ConnectionId owner = ownerOf(m.hwnd);
        if (owner) out.emplace_back(owner, m);
        return true;
    }
    case wire::eType::RegisterMessage: {
        if (m.windowName.empty()) return false;
        const std::u16string key = platform::upperCased(m.windowName);
        auto it = mRegistered.find(key);
        if (it == mRegistered.end()) {
            const std::uint32_t next = kFirstRegisteredMessage + static_cast<std::uint32_t>(mRegistered.size());
            if (next > kLastRegisteredMessage) return false;
            it = mRegistered.emplace(key, next).first;
        }
        wire::Message r = reply(wire::eType::RegisteredMessage, m.id);
        r.code = it->second;
        out.emplace_back(c, r);
        return true;
    }
    default: return false;  // a record of the broker's side, or of zt-kernel's wire
    }
}

void DesktopTable::find(ConnectionId c, const wire::Message& m, Outbox& out) const {
    wire::Message list = reply(wire::eType::WindowList, m.id);
    for (const auto& w : mWindows) {
        if ((m.access & wire::kFindByClass) && !platform::equalsIgnoringCase(mClasses.at(w.hwnd), m.className)) continue;
        if ((m.access & wire::kFindByName) && !platform::equalsIgnoringCase(w.title, m.windowName)) continue;
        list.windows.push_back(w);
    }
    out.emplace_back(c, list);
}

bool DesktopTable::send(ConnectionId c, const wire::Message& m, Outbox& out) {
    const ConnectionId owner = ownerOf(m.hwnd);
    if (!owner) {
        wire::Message r = reply(wire::eType::SendResult, m.id);
        r.status = kInvalidWindowHandle;
        out.emplace_back(c, r);
        return true;
    }
    const std::uint64_t id = mNextId++;
    mPending[id] = tPending{c, m.id, owner};
    wire::Message forward = m;
    forward.id = id;
    out.emplace_back(owner, forward);
    return true;
}

bool DesktopTable::answer(ConnectionId c, const wire::Message& m, Outbox& out) {
    auto it = mPending.find(m.id);
    if (it == mPending.end() || it->second.to != c) return true;  // the sender gave up or went
    wire::Message back = m;
    back.id = it->second.fromId;
    out.emplace_back(it->second.from, back);
    mPending.erase(it);
    return true;
}

void DesktopTable::post(ConnectionId c, const wire::Message& m, Outbox& out) const {
    if (m.hwnd == kBroadcast) {
        for (const auto& entry : mConnections)
            if (entry.first != c && entry.second.greeted) out.emplace_back(entry.first, m);
        return;
    }
    if (const ConnectionId owner = ownerOf(m.hwnd)) out.emplace_back(owner, m);
}

void DesktopTable::disconnected(ConnectionId c, Outbox& out) {
    mConnections.erase(c);
    for (auto it = mOwners.begin(); it != mOwners.end();) {
        if (it->second != c) {
            ++it;
            continue;
        }
        const std::uint64_t hwnd = it->first;
        mWindows.erase(std::remove_if(mWindows.begin(), mWindows.end(), [&](auto& w) { return w.hwnd == hwnd; }),
                       mWindows.end());
        mClasses.erase(hwnd);
        it = mOwners.erase(it);
    }
    for (auto it = mPending.begin(); it != mPending.end();) {
        if (it->second.to == c) {
            wire::Message r = reply(wire::eType::SendResult, it->second.fromId);
            r.status = kInvalidWindowHandle;
            out.emplace_back(it->second.from, r);
        }
        if (it->second.to == c || it->second.from == c)
            it = mPending.erase(it);
        else
            ++it;
    }
    out.erase(std::remove_if(out.begin(), out.end(), [c](auto& o) { return o.first == c; }), out.end());
}

}  // namespace platform::desktop
