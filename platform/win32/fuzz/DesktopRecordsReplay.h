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
    wire::Message hello;
    hello.type = wire::eType::DesktopHello;
    hello.code = 100;
    table.handle(kSettled, hello, out);
    wire::Message add;
    add.type = wire::eType::WindowAdd;
    add.hwnd = kFirstHandleBase + 0x10;
    add.code = 100;
    add.access = wire::kWindowVisible;
    add.className = u"Settled";
    add.windowName = u"settled";
    if (!table.handle(kSettled, add, out)) return false;
    const wire::WindowEntry settled = table.windows().front();
    wire::Message icon;
    icon.type = wire::eType::TrayChange;
    icon.code = 0;  // NIM_ADD
    icon.icons.resize(1);
    icon.icons[0].hwnd = add.hwnd;
    icon.icons[0].id = 1;
    icon.icons[0].flags = 4;  // NIF_TIP
    icon.icons[0].tip = u"settled";
    if (!table.handle(kSettled, icon, out)) return false;

    table.connected(kStranger);
    wire::Reader reader;
    reader.feed(data, size);
    while (auto m = reader.next())
        if (!table.handle(kStranger, *m, out)) break;
    for (const auto& [to, m] : out) {
        if (to != kSettled && to != kStranger) return false;
        const auto bytes = wire::encode(m);
        wire::Reader again;
        again.feed(bytes.data(), bytes.size());
        auto decoded = again.next();
        if (!decoded || decoded->type != m.type) return false;
    }
    auto same = [&](const wire::WindowEntry& w) {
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
        return o.first == kSettled && o.second.type == wire::eType::SendResult && o.second.status != 0;
    });
}

}  // namespace platform::desktop
