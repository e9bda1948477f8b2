#pragma once
// What must hold for any bytes a process sends the desktop broker, shared by the fuzz target and
// the test that replays its corpus: records are served until the first one that breaks the
// protocol (then only that connection closes); whatever the broker answers encodes and decodes
// again; the stranger never changes or hides the windows of the process already there; and once
// it is gone, nothing of it is left and nothing waits on it: no window, and no icon of the
// notification area whose owner window is not on the desktop.
#include "desktop/DesktopTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace platform::desktop {

inline bool servesSoundly(const std::uint8_t* data, std::size_t size) {
    constexpr ConnectionId kSettled = 1;
    constexpr ConnectionId kStranger = 2;
    DesktopTable table;
    Outbox out;
    table.connected(kSettled);
    table.handle(kSettled, DesktopHello{100}, out);
    WindowAdd add;
    add.hwnd = kFirstHandleBase + 0x10;
    add.processId = 100;
    add.state = kWindowVisible;
    add.className = u"Settled";
    add.title = u"settled";
    if (!table.handle(kSettled, add, out)) return false;
    const WindowEntry settled = table.windows().front();
    TrayChange icon;
    icon.request = 0;  // NIM_ADD
    icon.icon.hwnd = add.hwnd;
    icon.icon.id = 1;
    icon.icon.flags = 4;  // NIF_TIP
    icon.icon.tip = u"settled";
    if (!table.handle(kSettled, icon, out)) return false;

    table.connected(kStranger);
    wire::Reader<DesktopRecord> reader;
    reader.feed(data, size);
    while (auto m = reader.next())
        if (!table.handle(kStranger, *m, out)) break;
    for (const auto& [to, m] : out) {
        if (to != kSettled && to != kStranger) return false;
        const auto bytes = wire::encode(m);
        wire::Reader<DesktopRecord> again;
        again.feed(bytes.data(), bytes.size());
        auto decoded = again.next();
        if (!decoded || decoded->index() != m.index()) return false;
    }
    auto same = [&](const WindowEntry& w) {
        return w.hwnd == settled.hwnd && w.processId == settled.processId && w.title == settled.title &&
               w.state == settled.state;
    };
    if (std::none_of(table.windows().begin(), table.windows().end(), same)) return false;

    out.clear();
    table.disconnected(kStranger, out);
    if (table.windows().size() != 1 || !same(table.windows().front())) return false;
    for (const auto& shown : table.trayIcons())
        if (reinterpret_cast<std::uint64_t>(shown.window) != settled.hwnd) return false;
    return std::all_of(out.begin(), out.end(), [](auto& o) {
        const auto* result = std::get_if<SendResult>(&o.second);
        return o.first == kSettled && result && result->status != 0;
    });
}

}  // namespace platform::desktop
