// The desktop broker's table against hostile records: the fuzz corpus replayed, and the cases
// that must close a connection.
#include "DesktopRecordsReplay.h"
#include "platform/HostRecords.h"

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

DesktopRejoin rejoinAt(std::uint64_t base) { return DesktopRejoin{300, base}; }

// A table with connections 1.. greeted anew (or rejoining at the base given), each answered.
struct Desk {
    explicit Desk(std::uint64_t nextBase = kFirstHandleBase) : table(nextBase) {}
    DesktopTable table;
    Outbox out;
    void join(ConnectionId c, std::uint64_t rejoinBase = 0) {
        table.connected(c);
        const auto processId = static_cast<std::uint32_t>(c * 100);
        const DesktopRecord hello =
            rejoinBase ? DesktopRecord(DesktopRejoin{processId, rejoinBase}) : DesktopRecord(DesktopHello{processId});
        ASSERT_TRUE(table.handle(c, hello, out));
    }
    std::uint64_t baseOf(ConnectionId c) const {
        for (const auto& [to, m] : out)
            if (const auto* welcome = std::get_if<DesktopWelcome>(&m); welcome && to == c) return welcome->base;
        return 0;
    }
    // The one answer of the type expected; a default one (after a failed expectation) otherwise.
    template <class Answer>
    Answer ask(ConnectionId c, const DesktopRecord& m) {
        out.clear();
        EXPECT_TRUE(table.handle(c, m, out));
        EXPECT_EQ(out.size(), 1u);
        const auto* answer = out.empty() ? nullptr : std::get_if<Answer>(&out.back().second);
        EXPECT_TRUE(answer);
        return answer ? *answer : Answer{};
    }
};

RegisterMessage registering(const std::u16string& name, std::uint32_t claimed) {
    return RegisterMessage{0, name, claimed};
}

TrayChange trayChange(std::uint32_t nim, std::uint64_t hwnd, std::uint32_t id, const std::u16string& tip) {
    TrayChange m;
    m.request = nim;
    m.icon.hwnd = hwnd;
    m.icon.id = id;
    m.icon.flags = 4;  // NIF_TIP
    m.icon.tip = tip;
    return m;
}

// A record of either protocol by its type number, as in the corpora.
template <class Protocol>
std::optional<std::vector<std::uint8_t>> reencoded(const wire::Frame& frame) {
    if (auto record = wire::decodePayload<Protocol>(frame.type, frame.payload, frame.length))
        return wire::encode(*record);
    return std::nullopt;
}

bool eitherProtocol(std::uint16_t type) {
    return wire::Knows<wire::HostRecord>::type(type) || wire::Knows<DesktopRecord>::type(type);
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

// The records of every committed corpus of the wire (zt-kernel's and the desktop's), each taken
// by the protocol its type belongs to, until the first malformed one: each re-encodes to exactly
// the bytes it came from, and each file yields as many records as it did when its count was
// written down (a file added since is compared byte for byte only).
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
            wire::FrameReader reader(&eitherProtocol);
            reader.feed(bytes.data(), bytes.size());
            std::size_t at = 0;
            int records = 0;
            while (auto frame = reader.next()) {
                auto decoded = wire::Knows<wire::HostRecord>::type(frame->type) ? reencoded<wire::HostRecord>(*frame)
                                                                                : reencoded<DesktopRecord>(*frame);
                if (!decoded) break;
                const auto& again = *decoded;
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
        DesktopRecord m;
        bool greeted;
    };
    WindowAdd foreignWindow;
    foreignWindow.hwnd = kFirstHandleBase + 0x10;  // the first process's range
    foreignWindow.processId = 200;
    WindowAdd otherPid;
    otherPid.hwnd = kFirstHandleBase + kHandleRange + 0x10;
    otherPid.processId = 999;
    const Case cases[] = {
        {"a window record before the greeting", foreignWindow, false},
        {"a window in another process's range", foreignWindow, true},
        {"a window claimed for another process", otherPid, true},
        {"a record of the broker's own side", WindowList{}, true},
        {"an empty message name", RegisterMessage{}, true},
        {"a rejoin into the range of a process on the desktop", rejoinAt(kFirstHandleBase), false},
        {"a rejoin off the grid of ranges", rejoinAt(kFirstHandleBase + kHandleRange + 5), false},
        {"a rejoin below every range", rejoinAt(0x10), false},
        {"a second greeting", rejoinAt(kFirstHandleBase + 4 * kHandleRange), true},
    };
    for (const Case& c : cases) {
        DesktopTable table;
        Outbox out;
        table.connected(1);
        ASSERT_TRUE(table.handle(1, DesktopHello{100}, out));
        table.connected(2);
        if (c.greeted) {
            ASSERT_TRUE(table.handle(2, DesktopHello{200}, out));
        }
        EXPECT_FALSE(table.handle(2, c.m, out)) << c.what;
    }
}

// What the table never sees: the broker's reader refuses it, and the connection closes.
TEST(DesktopRecordsTest, TheBrokerRefusesRecordsOfZtKernelAndTrayChangesNotOfOneIcon) {
    auto twoIcons = wire::encode(trayChange(0, kFirstHandleBase + 0x10, 1, u"x"));
    twoIcons[12 + 16] = 2;  // the icon count, after the header, id, request and version
    wire::Writer noIcon;  // a header, then id, request, version and a count of none
    noIcon.u32(wire::kMagic);
    noIcon.u16(wire::kVersion);
    noIcon.u16(static_cast<std::uint16_t>(eDesktopType::TrayChange));
    noIcon.u32(20);
    noIcon.u64(0);
    for (int word = 0; word < 3; ++word) noIcon.u32(0);
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"a record of zt-kernel's wire", wire::encode(wire::Open{})},
        {"a tray change naming two icons", twoIcons},
        {"a tray change naming none", noIcon.out},
    };
    for (const auto& [what, bytes] : cases) {
        wire::Reader<DesktopRecord> reader;
        reader.feed(bytes.data(), bytes.size());
        EXPECT_FALSE(reader.next()) << what;
        EXPECT_TRUE(reader.failed()) << what;
    }
}

TEST(DesktopRecordsTest, ASendWaitingOnAProcessThatLeavesFails) {
    DesktopTable table;
    Outbox out;
    for (ConnectionId c : {1, 2}) {
        table.connected(c);
        ASSERT_TRUE(table.handle(c, DesktopHello{static_cast<std::uint32_t>(c * 100)}, out));
    }
    WindowAdd add;
    add.hwnd = kFirstHandleBase + kHandleRange + 0x10;
    add.processId = 200;
    ASSERT_TRUE(table.handle(2, add, out));
    Send send;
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
    const auto* failed = std::get_if<SendResult>(&out[0].second);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->id, 7u);
    EXPECT_EQ(failed->status, 1400u);  // ERROR_INVALID_WINDOW_HANDLE
    EXPECT_TRUE(table.windows().empty());
}

TEST(DesktopRecordsTest, AProcessRejoinsWithItsRangeAndHearsThatTheShellStarted) {
    Desk desk;
    const std::uint64_t kept = kFirstHandleBase + 2 * kHandleRange;
    desk.join(1, kept);
    std::vector<std::pair<ConnectionId, std::size_t>> order;
    for (const auto& [to, m] : desk.out) order.emplace_back(to, m.index());
    EXPECT_EQ(order, (std::vector<std::pair<ConnectionId, std::size_t>>{{1, DesktopRecord(DesktopWelcome{}).index()},
                                                                         {1, DesktopRecord(Post{}).index()}}));
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(std::get<DesktopWelcome>(desk.out[0].second).base, kept);
    EXPECT_EQ(std::get<Post>(desk.out[1].second).hwnd, kBroadcast);
    EXPECT_EQ(std::get<Post>(desk.out[1].second).message, 0xC000u);  // "TaskbarCreated", the same for every broker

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
    for (auto& step : steps)
        EXPECT_EQ(desk.ask<RegisteredMessage>(1, registering(step.name, step.claimed)).number, step.number) << step.what;
}

TEST(DesktopRecordsTest, TheNotificationAreaAnswersAsTheShellAndFollowsItsOwners) {
    Desk desk;
    desk.join(1);
    desk.join(2);
    const std::uint64_t mine = kFirstHandleBase + 0x10;
    const std::uint64_t theirs = kFirstHandleBase + kHandleRange + 0x10;
    for (auto [c, hwnd] : {std::pair<ConnectionId, std::uint64_t>{1, mine}, {2, theirs}}) {
        WindowAdd add;
        add.hwnd = hwnd;
        add.processId = static_cast<std::uint32_t>(c * 100);
        ASSERT_TRUE(desk.table.handle(c, add, desk.out));
    }
    const std::u16string longTip(300, u'x');
    struct {
        const char* what;
        ConnectionId from;
        DesktopRecord m;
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
        {"list", 2, ListTray{}, 0, 2},
    };
    for (auto& step : steps) {
        const TrayResult r = desk.ask<TrayResult>(step.from, step.m);
        EXPECT_EQ(r.status, step.status) << step.what;
        EXPECT_EQ(r.icons.size(), step.icons) << step.what;
    }
    ASSERT_EQ(desk.table.trayIcons().size(), 2u);
    EXPECT_EQ(desk.table.trayIcons()[0].tip, u"two");
    EXPECT_EQ(desk.table.trayIcons()[1].tip, longTip.substr(0, 127));  // cut as the shell cuts it

    // The window goes, then the process: their icons go with them.
    ASSERT_TRUE(desk.table.handle(1, WindowRemove{mine}, desk.out));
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
