// The desktop broker's table against hostile records: the fuzz corpus replayed, and the cases
// that must close a connection.
#include "DesktopRecordsReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace platform;
using namespace platform::desktop;

namespace {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

wire::Message record(wire::eType type) {
    wire::Message m;
    m.type = type;
    return m;
}

}  // namespace

TEST(DesktopRecordsTest, TheCorpusIsServedSoundly) {
    int replayed = 0;
    for (const char* folder : {"corpus", "crashes"}) {
        const auto dir = std::filesystem::path(DESKTOP_FUZZ_DIR) / folder;
        if (!std::filesystem::exists(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            const auto bytes = readBytes(entry.path());
            EXPECT_TRUE(servesSoundly(bytes.data(), bytes.size())) << entry.path();
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0);
}

TEST(DesktopRecordsTest, ProtocolBreachesCloseTheConnection) {
    struct Case {
        const char* what;
        wire::Message m;
        bool greeted;
    };
    wire::Message foreignWindow = record(wire::eType::WindowAdd);
    foreignWindow.hwnd = kFirstHandleBase + 0x10;  // the first process's range
    foreignWindow.code = 200;
    wire::Message otherPid = record(wire::eType::WindowAdd);
    otherPid.hwnd = kFirstHandleBase + kHandleRange + 0x10;
    otherPid.code = 999;
    const Case cases[] = {
        {"a window record before the greeting", foreignWindow, false},
        {"a window in another process's range", foreignWindow, true},
        {"a window claimed for another process", otherPid, true},
        {"a record of the broker's own side", record(wire::eType::WindowList), true},
        {"a record of zt-kernel's wire", record(wire::eType::Open), true},
        {"an empty message name", record(wire::eType::RegisterMessage), true},
    };
    for (const Case& c : cases) {
        DesktopTable table;
        Outbox out;
        table.connected(1);
        wire::Message hello = record(wire::eType::DesktopHello);
        hello.code = 100;
        ASSERT_TRUE(table.handle(1, hello, out));
        table.connected(2);
        if (c.greeted) {
            hello.code = 200;
            ASSERT_TRUE(table.handle(2, hello, out));
        }
        EXPECT_FALSE(table.handle(2, c.m, out)) << c.what;
    }
}

TEST(DesktopRecordsTest, ASendWaitingOnAProcessThatLeavesFails) {
    DesktopTable table;
    Outbox out;
    for (ConnectionId c : {1, 2}) {
        table.connected(c);
        wire::Message hello = record(wire::eType::DesktopHello);
        hello.code = static_cast<std::uint32_t>(c * 100);
        ASSERT_TRUE(table.handle(c, hello, out));
    }
    wire::Message add = record(wire::eType::WindowAdd);
    add.hwnd = kFirstHandleBase + kHandleRange + 0x10;
    add.code = 200;
    ASSERT_TRUE(table.handle(2, add, out));
    wire::Message send = record(wire::eType::Send);
    send.id = 7;
    send.hwnd = add.hwnd;
    out.clear();
    ASSERT_TRUE(table.handle(1, send, out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, 2u);
    out.clear();
    table.disconnected(2, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].first, 1u);
    EXPECT_EQ(out[0].second.type, wire::eType::SendResult);
    EXPECT_EQ(out[0].second.id, 7u);
    EXPECT_EQ(out[0].second.status, 1400u);  // ERROR_INVALID_WINDOW_HANDLE
    EXPECT_TRUE(table.windows().empty());
}
