// The desktop broker's table against hostile records: the fuzz corpus replayed, and the cases
// that must close a connection.
#include "DesktopRecordsReplay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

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

wire::Message rejoinAt(std::uint64_t base) {
    wire::Message m = record(wire::eType::DesktopRejoin);
    m.code = 300;
    m.hwnd = base;
    return m;
}

// A table with connections 1.. greeted anew (or rejoining at the base given), each answered.
struct Desk {
    explicit Desk(std::uint64_t nextBase = kFirstHandleBase) : table(nextBase) {}
    DesktopTable table;
    Outbox out;
    void join(ConnectionId c, std::uint64_t rejoinBase = 0) {
        table.connected(c);
        wire::Message hello = rejoinBase ? rejoinAt(rejoinBase) : record(wire::eType::DesktopHello);
        hello.code = static_cast<std::uint32_t>(c * 100);
        ASSERT_TRUE(table.handle(c, hello, out));
    }
    std::uint64_t baseOf(ConnectionId c) const {
        for (const auto& [to, m] : out)
            if (to == c && m.type == wire::eType::DesktopWelcome) return m.hwnd;
        return 0;
    }
    wire::Message ask(ConnectionId c, wire::Message m) {
        out.clear();
        EXPECT_TRUE(table.handle(c, m, out));
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? wire::Message{} : out.back().second;
    }
};

wire::Message registering(const std::u16string& name, std::uint32_t claimed) {
    wire::Message m = record(wire::eType::RegisterMessage);
    m.windowName = name;
    m.code = claimed;
    return m;
}

wire::Message trayChange(std::uint32_t nim, std::uint64_t hwnd, std::uint32_t id, const std::u16string& tip) {
    wire::Message m = record(wire::eType::TrayChange);
    m.code = nim;
    m.icons.resize(1);
    m.icons[0].hwnd = hwnd;
    m.icons[0].id = id;
    m.icons[0].flags = 4;  // NIF_TIP
    m.icons[0].tip = tip;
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

// The records of every committed corpus of the wire (zt-kernel's and the desktop's), read as a
// connection reads them: each re-encodes to exactly the bytes it came from, and each file yields
// as many records as it did when its count was written down (a file added since is compared
// byte for byte only).
TEST(DesktopRecordsTest, EveryCorpusRecordReencodesToItsOwnBytes) {
    std::map<std::string, int> expected;
    std::ifstream counts(WIRE_CORPUS_COUNTS);
    for (std::string line; std::getline(counts, line);) {
        std::istringstream fields(line);
        std::string name;
        int records = 0;
        if (fields >> name >> records) expected[name] = records;
    }
    ASSERT_FALSE(expected.empty());
    int files = 0;
    const std::pair<const char*, const char*> corpora[] = {{"host", HOST_FUZZ_DIR "/corpus"},
                                                            {"desktop", DESKTOP_FUZZ_DIR "/corpus"}};
    for (const auto& [corpus, folder] : corpora) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const auto bytes = readBytes(entry.path());
            wire::Reader reader;
            reader.feed(bytes.data(), bytes.size());
            std::size_t at = 0;
            int records = 0;
            while (auto m = reader.next()) {
                const auto again = wire::encode(*m);
                ASSERT_LE(at + again.size(), bytes.size()) << entry.path() << " record " << records;
                EXPECT_TRUE(std::equal(again.begin(), again.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at)))
                    << entry.path() << " record " << records;
                at += again.size();
                ++records;
            }
            const std::string name = std::string(corpus) + "/" + entry.path().filename().string();
            if (auto it = expected.find(name); it != expected.end()) {
                EXPECT_EQ(records, it->second) << name;
            }
            ++files;
        }
    }
    EXPECT_GE(files, static_cast<int>(expected.size()));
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
        {"a tray change naming no icon", record(wire::eType::TrayChange), true},
        {"a rejoin into the range of a process on the desktop", rejoinAt(kFirstHandleBase), false},
        {"a rejoin off the grid of ranges", rejoinAt(kFirstHandleBase + kHandleRange + 5), false},
        {"a rejoin below every range", rejoinAt(0x10), false},
        {"a second greeting", rejoinAt(kFirstHandleBase + 4 * kHandleRange), true},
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

TEST(DesktopRecordsTest, AProcessRejoinsWithItsRangeAndHearsThatTheShellStarted) {
    Desk desk;
    const std::uint64_t kept = kFirstHandleBase + 2 * kHandleRange;
    desk.join(1, kept);
    std::vector<std::pair<ConnectionId, wire::eType>> order;
    for (const auto& [to, m] : desk.out) order.emplace_back(to, m.type);
    EXPECT_EQ(order, (std::vector<std::pair<ConnectionId, wire::eType>>{{1, wire::eType::DesktopWelcome},
                                                                         {1, wire::eType::Post}}));
    EXPECT_EQ(desk.out[0].second.hwnd, kept);
    EXPECT_EQ(desk.out[1].second.hwnd, kBroadcast);
    EXPECT_EQ(desk.out[1].second.message, 0xC000u);  // "TaskbarCreated", the same for every broker

    // New processes get ranges no one holds, and hear nothing of a shell start.
    desk.out.clear();
    desk.join(2);
    desk.join(3);
    desk.join(4);
    EXPECT_EQ(desk.baseOf(2), kFirstHandleBase);
    EXPECT_EQ(desk.baseOf(3), kFirstHandleBase + kHandleRange);
    EXPECT_EQ(desk.baseOf(4), kFirstHandleBase + 3 * kHandleRange);
    EXPECT_EQ(desk.out.size(), 3u);
}

TEST(DesktopRecordsTest, RegisteredNumbersKeepWhatProcessesHoldWhereTheyCan) {
    Desk desk;
    desk.join(1);
    struct {
        const char* what;
        std::u16string name;
        std::uint32_t claimed;
        std::uint32_t number;
    } steps[] = {
        {"the shell's own", u"taskbarcreated", 0, 0xC000},
        {"a held number that is free", u"Probe", 0xC010, 0xC010},
        {"the same name, any case", u"PROBE", 0, 0xC010},
        {"a new name", u"Other", 0, 0xC001},
        {"a held number taken by another name", u"Third", 0xC010, 0xC002},
        {"a held number outside the range", u"Fourth", 0x100, 0xC003},
        {"a known name keeps its number", u"Other", 0xC020, 0xC001},
    };
    for (auto& step : steps) EXPECT_EQ(desk.ask(1, registering(step.name, step.claimed)).code, step.number) << step.what;
}

TEST(DesktopRecordsTest, TheNotificationAreaAnswersAsTheShellAndFollowsItsOwners) {
    Desk desk;
    desk.join(1);
    desk.join(2);
    const std::uint64_t mine = kFirstHandleBase + 0x10;
    const std::uint64_t theirs = kFirstHandleBase + kHandleRange + 0x10;
    for (auto [c, hwnd] : {std::pair<ConnectionId, std::uint64_t>{1, mine}, {2, theirs}}) {
        wire::Message add = record(wire::eType::WindowAdd);
        add.hwnd = hwnd;
        add.code = static_cast<std::uint32_t>(c * 100);
        ASSERT_TRUE(desk.table.handle(c, add, desk.out));
    }
    const std::u16string longTip(300, u'x');
    struct {
        const char* what;
        ConnectionId from;
        wire::Message m;
        std::uint32_t status;
        size_t icons;  // in the answer
    } steps[] = {
        {"add", 1, trayChange(0, mine, 1, u"one"), 0, 1},
        {"add again", 2, trayChange(0, mine, 1, u"one"), 87, 0},
        {"add for a window of no one", 1, trayChange(0, 0x7777, 1, u"none"), 87, 0},
        {"add another process's", 2, trayChange(0, theirs, 1, longTip), 0, 1},
        {"modify from another process", 2, trayChange(1, mine, 1, u"two"), 0, 1},
        {"modify a missing one", 1, trayChange(1, mine, 2, u"x"), 87, 0},
        {"delete a missing one", 1, trayChange(2, mine, 2, u"x"), 87, 0},
        {"set the version of a missing one", 1, trayChange(4, mine, 2, u"x"), 87, 0},
        {"an unknown request", 1, trayChange(9, mine, 1, u"x"), 87, 0},
        {"list", 2, record(wire::eType::ListTray), 0, 2},
    };
    for (auto& step : steps) {
        const wire::Message r = desk.ask(step.from, step.m);
        EXPECT_EQ(r.type, wire::eType::TrayResult) << step.what;
        EXPECT_EQ(r.status, step.status) << step.what;
        EXPECT_EQ(r.icons.size(), step.icons) << step.what;
    }
    ASSERT_EQ(desk.table.trayIcons().size(), 2u);
    EXPECT_EQ(desk.table.trayIcons()[0].tip, u"two");
    EXPECT_EQ(desk.table.trayIcons()[1].tip, longTip.substr(0, 127));  // cut as the shell cuts it

    // The window goes, then the process: their icons go with them.
    wire::Message remove = record(wire::eType::WindowRemove);
    remove.hwnd = mine;
    ASSERT_TRUE(desk.table.handle(1, remove, desk.out));
    ASSERT_EQ(desk.table.trayIcons().size(), 1u);
    desk.table.disconnected(2, desk.out);
    EXPECT_TRUE(desk.table.trayIcons().empty());
}

TEST(DesktopRecordsTest, NewRangesGoOnFromTheBrokerBeforeAndGoRoundPastTheHeldOnes) {
    const std::uint64_t last = 0x100000000ull - kHandleRange;
    Desk desk(last);
    desk.join(1, kFirstHandleBase);  // rejoined, holding the first range
    desk.join(2);
    desk.join(3);
    EXPECT_EQ(desk.baseOf(2), last);
    EXPECT_EQ(desk.baseOf(3), kFirstHandleBase + kHandleRange);
    EXPECT_EQ(desk.table.nextBase(), kFirstHandleBase + 2 * kHandleRange);
    EXPECT_EQ(DesktopTable(kFirstHandleBase + 7).nextBase(), kFirstHandleBase);  // off the grid: from the start
}
