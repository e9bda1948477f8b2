#include "platform/RegistryStore.h"

#include "HiveFormat.h"
#include "platform/FreshRoot.h"
#include "platform/RegistryStoreTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace platform;

namespace {

RegistryValue text(const std::string& s) { return RegistryValue{1, std::vector<std::uint8_t>(s.begin(), s.end())}; }

const auto user = RegistryHive::CurrentUser;

// Runs body in a child process and answers how it ended (the status from waitpid).
template <class F>
int inChild(F body) {
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

int damagedFiles(const std::filesystem::path& root) {
    int n = 0;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root))
        n += entry.path().filename().string().find(".damaged.") != std::string::npos;
    return n;
}

std::vector<char> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Sets the store's fold bound for the lifetime of the object.
class LogLimit {
public:
    explicit LogLimit(std::size_t bytes) { setRegistryLogLimit(bytes); }
    ~LogLimit() { setRegistryLogLimit(0); }
};

}  // namespace

TEST(RegistryStoreTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
    FreshRoot root;
    auto& store = RegistryStore::instance();
    EXPECT_FALSE(store.keyExists(user, u"Software\\Quorvane"));
    EXPECT_TRUE(store.createKey(user, u"Software\\Quorvane\\Panel"));
    EXPECT_TRUE(store.keyExists(user, u"SOFTWARE\\quorvane"));  // parents are made too
    EXPECT_TRUE(store.setValue(user, u"software\\QUORVANE\\panel", u"Start", text("a")));
    EXPECT_TRUE(store.setValue(user, u"Software\\Quorvane\\Panel", u"START", RegistryValue{4, {1, 0}}));
    auto value = store.queryValue(user, u"Software\\Quorvane\\Panel\\", u"start");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, 4u);
    EXPECT_EQ(value->data, (std::vector<std::uint8_t>{1, 0}));  // stored as written, 2 bytes
    // A key the hive lost (its change log deleted, say) comes back with a value set under it.
    EXPECT_TRUE(store.setValue(user, u"Software\\Missing\\Lost", u"x", text("b")));
    EXPECT_TRUE(store.keyExists(user, u"Software\\Missing"));
    EXPECT_FALSE(store.queryValue(RegistryHive::LocalMachine, u"Software\\Quorvane\\Panel", u"Start"));
    EXPECT_TRUE(store.deleteValue(user, u"Software\\Quorvane\\Panel", u"sTaRt"));
    EXPECT_FALSE(store.deleteValue(user, u"Software\\Quorvane\\Panel", u"Start"));
}

TEST(RegistryStoreTest, ProcessesSeeEachOthersWritesAndDoNotLoseAny) {
    FreshRoot root;
    auto& store = RegistryStore::instance();
    ASSERT_TRUE(store.createKey(user, u"Shared"));
    ASSERT_TRUE(store.setValue(user, u"Shared", u"parent", text("before")));  // read before the children
    std::vector<pid_t> children;
    for (int c = 0; c < 2; ++c) {
        pid_t pid = ::fork();
        if (pid == 0) {
            bool ok = store.queryValue(user, u"Shared", u"parent").has_value();
            for (int i = 0; i < 40; ++i)
                ok = ok && store.setValue(user, u"Shared", u"v" + std::u16string(1, u'a' + c) + char16_t(u'0' + i % 10) +
                                                                   char16_t(u'0' + i / 10),
                                          text(std::to_string(i)));
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (char16_t c : {u'a', u'b'})
        for (int i = 0; i < 40; ++i)
            EXPECT_TRUE(store.queryValue(user, u"Shared", u"v" + std::u16string(1, c) + char16_t(u'0' + i % 10) +
                                                              char16_t(u'0' + i / 10)));
}

TEST(RegistryStoreTest, AProcessKilledInTheMiddleOfAWriteLeavesTheOldOrTheNewHive) {
    struct Case {
        const char* point;
        std::size_t logLimit;  // 1: every change is folded into the image at once
        const char* expected;
    };
    // The change counts once its record is synced; folding it into the image afterwards can
    // only leave the new value.
    for (Case c : {Case{"log-half-written", 0, "old"}, Case{"log-synced", 0, "new"},
                   Case{"temp-half-written", 1, "new"}, Case{"temp-synced", 1, "new"}, Case{"renamed", 1, "new"}}) {
        SCOPED_TRACE(c.point);
        FreshRoot root;
        LogLimit limit(c.logLimit);
        auto& store = RegistryStore::instance();
        ASSERT_TRUE(store.createKey(user, u"Key"));
        ASSERT_TRUE(store.setValue(user, u"Key", u"v", text("old")));
        static const char* killAt;
        killAt = c.point;
        int status = inChild([&] {
            setRegistryWriteProbe([](const char* point) {
                if (std::string(point) == killAt) ::kill(::getpid(), SIGKILL);
            });
            store.setValue(user, u"Key", u"v", text("new"));
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        auto value = store.queryValue(user, u"Key", u"v");
        ASSERT_TRUE(value);
        EXPECT_EQ(value->data, text(c.expected).data);
        // The next write goes after what the killed one left, and a store opened afresh agrees.
        ASSERT_TRUE(store.setValue(user, u"Key", u"w", text("later")));
        auto reopened = openRegistryStore(root.path());
        EXPECT_EQ(reopened->queryValue(user, u"Key", u"v")->data, text(c.expected).data);
        EXPECT_TRUE(reopened->queryValue(user, u"Key", u"w"));
        EXPECT_EQ(damagedFiles(root.path()), 0);
    }
}

TEST(RegistryStoreTest, AChangeCutShortAtTheEndOfTheLogIsIgnoredAndWrittenOver) {
    struct Case {
        const char* damage;
        std::size_t cut;                  // bytes taken off the end of the log
        std::vector<std::uint8_t> added;  // then bytes added
    };
    for (const Case& c : {Case{"last byte cut", 1, {}}, Case{"half the record cut", 14, {}},
                          Case{"only the size left", 0, {0x40, 0, 0, 0}}, Case{"zeros", 0, std::vector<std::uint8_t>(64, 0)}}) {
        SCOPED_TRACE(c.damage);
        FreshRoot root;
        auto log = root.path() / "registry" / "user.hive.log";
        {
            auto store = openRegistryStore(root.path());
            ASSERT_TRUE(store->createKey(user, u"Key"));
            ASSERT_TRUE(store->setValue(user, u"Key", u"kept", text("1")));
            if (c.cut) {
                ASSERT_TRUE(store->setValue(user, u"Key", u"torn", text("2")));
            }
        }
        std::filesystem::resize_file(log, std::filesystem::file_size(log) - c.cut);
        std::ofstream(log, std::ios::binary | std::ios::app).write(reinterpret_cast<const char*>(c.added.data()),
                                                                   std::streamsize(c.added.size()));
        auto store = openRegistryStore(root.path());
        EXPECT_TRUE(store->queryValue(user, u"Key", u"kept"));
        EXPECT_FALSE(store->queryValue(user, u"Key", u"torn"));
        ASSERT_TRUE(store->setValue(user, u"Key", u"after", text("3")));
        auto reopened = openRegistryStore(root.path());
        EXPECT_TRUE(reopened->queryValue(user, u"Key", u"kept"));
        EXPECT_TRUE(reopened->queryValue(user, u"Key", u"after"));
        EXPECT_EQ(damagedFiles(root.path()), 0);
    }
}

TEST(RegistryStoreTest, StoresSeeEachOthersAppendedChangesAndFolds) {
    FreshRoot root;
    auto a = openRegistryStore(root.path());
    auto b = openRegistryStore(root.path());
    auto image = root.path() / "registry" / "user.hive";
    ASSERT_TRUE(a->createKey(user, u"Shared"));
    const auto started = fileBytes(image);  // the image the log follows
    ASSERT_TRUE(a->setValue(user, u"Shared", u"x", text("from a")));
    EXPECT_EQ(b->queryValue(user, u"Shared", u"x")->data, text("from a").data);
    ASSERT_TRUE(b->setValue(user, u"Shared", u"x", text("from b")));
    ASSERT_TRUE(b->deleteValue(user, u"Shared", u"x") && b->setValue(user, u"Shared", u"y", text("b")));
    EXPECT_FALSE(a->queryValue(user, u"Shared", u"x"));
    EXPECT_TRUE(a->queryValue(user, u"Shared", u"y"));
    EXPECT_EQ(fileBytes(image), started);  // all of it went through the log

    {
        LogLimit limit(1);
        ASSERT_TRUE(a->setValue(user, u"Shared", u"z", text("folded")));
    }
    ASSERT_TRUE(std::filesystem::exists(image));
    EXPECT_EQ(b->queryValue(user, u"Shared", u"z")->data, text("folded").data);
    ASSERT_TRUE(b->setValue(user, u"Shared", u"after", text("b")));
    EXPECT_TRUE(a->queryValue(user, u"Shared", u"after"));
    EXPECT_TRUE(a->queryValue(user, u"Shared", u"y"));
}

TEST(RegistryStoreTest, KillingAWriterAtAnyMomentNeverDamagesTheHive) {
    FreshRoot root;
    auto& store = RegistryStore::instance();
    ASSERT_TRUE(store.createKey(user, u"Key"));
    for (int round = 0; round < 8; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            if (round % 2) setRegistryLogLimit(4096);  // folds as well as appends get killed
            for (int i = 0;; ++i) store.setValue(user, u"Key", u"v" + std::u16string(1, char16_t(u'a' + i % 20)), text(std::string(1000, 'x')));
        }
        ::usleep(1000 + round * 700);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_TRUE(store.setValue(user, u"Key", u"check", text(std::to_string(round))));
        EXPECT_EQ(openRegistryStore(root.path())->queryValue(user, u"Key", u"check")->data, text(std::to_string(round)).data);
        EXPECT_EQ(damagedFiles(root.path()), 0);
    }
}

TEST(RegistryStoreTest, ADamagedHiveOrLogIsReportedAndMovedAsideNotSilentlyEmptied) {
    for (const char* damaged : {"user.hive", "user.hive.log"}) {
        SCOPED_TRACE(damaged);
        FreshRoot root;
        {
            auto writer = openRegistryStore(root.path());
            {
                LogLimit limit(1);  // the key goes into the image
                ASSERT_TRUE(writer->createKey(user, u"Key"));
            }
            ASSERT_TRUE(writer->setValue(user, u"Key", u"v", text("in the log")));
        }
        auto store = openRegistryStore(root.path());
        auto file = root.path() / "registry" / damaged;
        ASSERT_TRUE(std::filesystem::exists(file));
        if (std::string(damaged) == "user.hive") std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
        else std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out).write("ZTHLOGxx", 8);
        ::testing::internal::CaptureStderr();
        // A damaged image loses what it held, not the changes its log holds after it.
        EXPECT_EQ(store->queryValue(user, u"Key", u"v").has_value(), std::string(damaged) == "user.hive");
        std::string report = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find("damaged"), std::string::npos);
        EXPECT_GE(damagedFiles(root.path()), 1);
        EXPECT_TRUE(store->createKey(user, u"Key"));
        EXPECT_TRUE(store->setValue(user, u"Key", u"v", text("again")));
    }
}

namespace {

// What the store tells, caught for the lifetime of the object.
class ToldLines {
public:
    ToldLines() {
        setRegistryReportSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~ToldLines() { setRegistryReportSink(nullptr); }
    int containing(const std::string& text) const {
        int n = 0;
        for (const auto& line : lines) n += line.find(text) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

std::filesystem::path damagedFile(const std::filesystem::path& root) {
    for (auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.path().filename().string().find(".damaged.") != std::string::npos) return entry.path();
    return {};
}

}  // namespace

// Each record carries its size, its number and a seal over them and its body, so the records
// after a damaged one verify on their own; replay finds the next one wherever the damage was,
// even in the size.
TEST(RegistryStoreTest, ADamagedRecordIsToldAndKeptAsideAndTheRecordsThatVerifyAreKept) {
    struct Damage {
        int record;       // 1 to 3: the values a, b, c; 4: the end of the log
        std::size_t at;   // byte of that record: 0 to 3 its size, 4 to 7 its number, then its body
        std::uint8_t mask;
    };
    struct Case {
        const char* name;
        std::vector<Damage> damage;
        std::vector<std::uint8_t> added;  // bytes after the last record
        const char* kept;                 // the values still there
    };
    const Case cases[] = {
        {"a byte of the first body", {{1, 20, 0x01}}, {}, "bc"},
        {"the first size made larger", {{1, 1, 0x01}}, {}, "bc"},
        {"the first size made smaller", {{1, 0, 0x04}}, {}, "bc"},
        {"the first number", {{1, 6, 0x80}}, {}, "bc"},
        {"the first seal", {{1, 50, 0x80}}, {}, "bc"},
        {"the middle record", {{2, 12, 0x10}}, {}, "ac"},
        {"two records apart", {{1, 20, 0x01}, {3, 24, 0x02}}, std::vector<std::uint8_t>(24, 0x55), "b"},
        {"the last record, with bytes after it", {{3, 20, 0x01}}, std::vector<std::uint8_t>(24, 0x55), "ab"},
        // Its size still fits what is there: no write cut short, but damage.
        {"the last record's body", {{3, 20, 0x01}}, {}, "ab"},
        {"the last record's seal", {{3, 50, 0x80}}, {}, "ab"},
        // Its size reaches past the end, but the whole record is there: no write cut short either.
        {"the last record's size made to reach past the end", {{3, 1, 0x01}}, {}, "ab"},
        {"the last record's size made to reach far past the end", {{3, 3, 0x80}}, {}, "ab"},
        // Bytes that can begin no record that may come next.
        {"garbage after the last record", {{4, 0, 0}}, {0x09, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef, 1, 2, 3, 4, 5, 6, 7, 8, 9}, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshRoot root;
        auto log = root.path() / "registry" / "user.hive.log";
        std::size_t offsets[5] = {};  // of each record, and of the end
        {
            auto store = openRegistryStore(root.path());
            ASSERT_TRUE(store->createKey(user, u"Settings"));
            for (int i = 1; i <= 3; ++i) {
                offsets[i] = std::filesystem::file_size(log);
                ASSERT_TRUE(store->setValue(user, u"Settings", std::u16string(1, char16_t(u'a' + i - 1)), text("on")));
            }
            offsets[4] = std::filesystem::file_size(log);
        }
        {
            std::fstream file(log, std::ios::binary | std::ios::in | std::ios::out);
            for (const Damage& d : c.damage) {
                if (d.mask == 0) continue;
                file.seekg(std::streamoff(offsets[d.record] + d.at));
                const char byte = char(file.get() ^ d.mask);
                file.seekp(std::streamoff(offsets[d.record] + d.at));
                file.put(byte);
            }
            file.seekp(0, std::ios::end);
            file.write(reinterpret_cast<const char*>(c.added.data()), std::streamsize(c.added.size()));
        }
        const auto damagedBytes = fileBytes(log);

        ToldLines told;
        auto store = openRegistryStore(root.path());
        for (char16_t v : {u'a', u'b', u'c'})
            EXPECT_EQ(store->queryValue(user, u"Settings", std::u16string(1, v)).has_value(),
                      std::string(c.kept).find(char(v)) != std::string::npos)
                << char(v);
        ASSERT_EQ(told.lines.size(), 1u);
        const std::string first = "offset" + std::string(c.damage.size() > 1 ? "s " : " ") +
                                  std::to_string(offsets[c.damage[0].record]);
        EXPECT_EQ(told.containing("registry: change log " + log.string() + " is damaged at " + first), 1)
            << told.lines[0];
        // The damaged log is kept as it was; the hive holds what verified.
        auto aside = damagedFile(root.path());
        ASSERT_FALSE(aside.empty());
        EXPECT_EQ(told.containing(aside.string()), 1);
        EXPECT_EQ(fileBytes(aside), damagedBytes);

        // The next write loses nothing, and a store opened afresh agrees without telling again.
        ASSERT_TRUE(store->setValue(user, u"Settings", u"d", text("later")));
        auto reopened = openRegistryStore(root.path());
        for (char16_t v : std::u16string(c.kept, c.kept + std::strlen(c.kept)) + u"d")
            EXPECT_TRUE(reopened->queryValue(user, u"Settings", std::u16string(1, v))) << char(v);
        EXPECT_TRUE(reopened->keyExists(user, u"Settings"));
        EXPECT_EQ(told.lines.size(), 1u);
        EXPECT_EQ(damagedFiles(root.path()), 1);
    }
}

// Through a read-only or a full file system: the change is refused, the stored value stays and
// is what readers see, and each key is told once per cause with the file and the system's reason.
TEST(RegistryStoreTest, AChangeThatCannotBeStoredIsToldOncePerKeyAndCause) {
    for (int error : {EROFS, ENOSPC}) {
        SCOPED_TRACE(std::strerror(error));
        FreshRoot root;
        auto store = openRegistryStore(root.path());
        ASSERT_TRUE(store->createKey(user, u"Software\\One"));
        ASSERT_TRUE(store->createKey(user, u"Software\\Two"));
        ASSERT_TRUE(store->setValue(user, u"Software\\One", u"v", text("old")));
        ToldLines told;
        setRegistryWriteFailure(error);
        EXPECT_FALSE(store->setValue(user, u"Software\\One", u"v", text("new")));
        EXPECT_FALSE(store->setValue(user, u"Software\\one", u"w", text("new")));
        EXPECT_FALSE(store->deleteValue(user, u"Software\\One", u"v"));
        EXPECT_FALSE(store->setValue(user, u"Software\\Two", u"v", text("new")));
        EXPECT_FALSE(store->createKey(user, u"Software\\Three"));
        EXPECT_EQ(store->queryValue(user, u"Software\\One", u"v")->data, text("old").data);
        setRegistryWriteFailure(0);

        const std::string where = " in " + (root.path() / "registry" / "user.hive.log").string() + ": " + std::strerror(error);
        EXPECT_EQ(told.lines.size(), 3u);
        for (const char* key : {"One", "Two", "Three"})
            EXPECT_EQ(told.containing("registry: cannot store a change to HKEY_CURRENT_USER\\Software\\" +
                                      std::string(key) + where),
                      1)
                << key;
        EXPECT_TRUE(store->setValue(user, u"Software\\One", u"v", text("new")));
        EXPECT_EQ(openRegistryStore(root.path())->queryValue(user, u"Software\\One", u"v")->data, text("new").data);
    }
}

// A hive that cannot be read answers nothing, and says why once; a change to it cannot be stored
// either, which is told once per key, as any failed write is.
TEST(RegistryStoreTest, AHiveThatCannotBeReadIsToldOnceAndEachKeyThatCannotBeChanged) {
    for (const char* file : {"user.hive", "user.hive.log"}) {
        SCOPED_TRACE(file);
        FreshRoot root;
        const std::string why = (root.path() / "registry" / file).string() + ": Is a directory";
        std::filesystem::create_directories(root.path() / "registry" / file);
        ToldLines told;
        auto store = openRegistryStore(root.path());
        EXPECT_FALSE(store->keyExists(user, u"Key"));
        EXPECT_FALSE(store->queryValue(user, u"Key", u"v"));
        EXPECT_FALSE(store->createKey(user, u"Key"));
        EXPECT_FALSE(store->setValue(user, u"Key", u"v", text("new")));
        EXPECT_FALSE(store->deleteValue(user, u"key", u"v"));
        EXPECT_FALSE(store->setValue(user, u"Other", u"v", text("new")));
        EXPECT_EQ(told.lines, (std::vector<std::string>{"registry: cannot read HKEY_CURRENT_USER: " + why,
                                                        "registry: cannot store a change to HKEY_CURRENT_USER\\Key in " + why,
                                                        "registry: cannot store a change to HKEY_CURRENT_USER\\Other in " + why}));
    }
}

namespace {

std::vector<std::uint8_t> byteFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Sets a value through the store and answers the bytes the log grew by: the change's record.
std::vector<std::uint8_t> recordOf(RegistryStore& store, const std::filesystem::path& log, const std::u16string& name,
                                   const RegistryValue& value) {
    const auto before = std::filesystem::exists(log) ? byteFile(log).size() : 0;
    EXPECT_TRUE(store.setValue(user, u"Settings", name, value));
    const auto after = byteFile(log);
    return std::vector<std::uint8_t>(after.begin() + std::ptrdiff_t(before), after.end());
}

}  // namespace

// A value whose bytes are a whole record (a tool's copy of one) is data, whatever damage its own
// record takes: the repair never brings the copied change into being, and keeps the changes
// around the damaged one.
TEST(RegistryStoreTest, NoOneByteDamageOfALogBringsAValueCopiedIntoAnotherIntoBeing) {
    struct Case {
        const char* name;
        const char16_t* forged;  // the value the copied record sets, never in the hive
    };
    for (const Case c : {Case{"a record of another hive's log", u"Invented"}, Case{"a record of this log, since undone", u"Undone"}}) {
        SCOPED_TRACE(c.name);
        FreshRoot root;
        const auto log = root.path() / "registry" / "user.hive.log";
        std::vector<std::uint8_t> copied;
        if (std::string(c.name).find("another") != std::string::npos) {
            FreshRoot other;
            auto elsewhere = openRegistryStore(other.path());
            ASSERT_TRUE(elsewhere->createKey(user, u"Settings"));
            copied = recordOf(*elsewhere, other.path() / "registry" / "user.hive.log", c.forged, text("forged"));
        }
        std::size_t host = 0, hostEnd = 0;
        {
            auto store = openRegistryStore(root.path());
            ASSERT_TRUE(store->createKey(user, u"Settings"));
            ASSERT_TRUE(store->setValue(user, u"Settings", u"Before", text("1")));
            if (copied.empty()) {
                copied = recordOf(*store, log, c.forged, text("forged"));
                ASSERT_TRUE(store->deleteValue(user, u"Settings", c.forged));
            }
            host = byteFile(log).size();
            ASSERT_TRUE(store->setValue(user, u"Settings", u"Copy", RegistryValue{3, copied}));
            hostEnd = byteFile(log).size();
            ASSERT_TRUE(store->setValue(user, u"Settings", u"After", text("2")));
        }
        const auto written = byteFile(log);
        const auto image = byteFile(root.path() / "registry" / "user.hive");  // the image the log follows
        int invented = 0, silent = 0, lost = 0, cases = 0;
        for (std::size_t at = host; at < hostEnd; ++at) {
            for (std::uint8_t mask : {0x01, 0xff}) {
                FreshRoot reading;
                std::filesystem::create_directories(reading.path() / "registry");
                auto damaged = written;
                damaged[at] ^= mask;
                writeBytes(reading.path() / "registry" / "user.hive", image);
                writeBytes(reading.path() / "registry" / "user.hive.log", damaged);
                ToldLines told;
                auto store = openRegistryStore(reading.path());
                const bool inventedNow = store->queryValue(user, u"Settings", c.forged).has_value();
                // What it keeps stays kept: read again from what the repair wrote.
                const bool inventedAfter = openRegistryStore(reading.path())->queryValue(user, u"Settings", c.forged).has_value();
                invented += inventedNow || inventedAfter;
                silent += told.containing("is damaged") == 0;
                lost += !store->queryValue(user, u"Settings", u"Before") || !store->queryValue(user, u"Settings", u"After");
                ++cases;
            }
        }
        EXPECT_EQ(invented, 0) << "of " << cases << " one-byte damages";
        EXPECT_EQ(silent, 0) << "of " << cases << " one-byte damages";
        EXPECT_EQ(lost, 0) << "of " << cases << " one-byte damages";
    }
}

namespace {

// A log as it was written before its records were numbered: "ZTHLOG01", then each record's
// size, FNV-1a checksum over size and body, and body.
std::vector<std::uint8_t> earlierLog(const std::vector<std::vector<std::uint8_t>>& bodies) {
    std::vector<std::uint8_t> log = {'Z', 'T', 'H', 'L', 'O', 'G', '0', '1'};
    for (const auto& body : bodies) {
        DETAIL::ByteWriter record;
        record.u32(std::uint32_t(body.size()));
        record.u32(DETAIL::fnv1a(body.data(), body.size(), DETAIL::fnv1a(record.bytes.data(), 4)));
        record.raw(body);
        log.insert(log.end(), record.bytes.begin(), record.bytes.end());
    }
    return log;
}

std::vector<std::uint8_t> earlierSet(const std::u16string& name, const std::string& data) {
    DETAIL::ByteWriter body;
    body.u32(2);
    body.text(u"Key");
    body.text(name);
    body.u32(1);
    body.u32(std::uint32_t(data.size()));
    body.raw(std::vector<std::uint8_t>(data.begin(), data.end()));
    return body.bytes;
}

}  // namespace

// A log written before still reads; as nothing in it tells a record from data that copies one,
// a damaged one keeps only the changes before the damage. The next change folds it into the
// image and starts a log of the current form.
TEST(RegistryStoreTest, ALogOfTheEarlierFormReadsUpToItsDamageAndTheNextChangeStartsANewOne) {
    struct Case {
        const char* name;
        std::size_t damaged;  // the byte of the second record damaged, or none
        const char* kept;
    };
    // A size pointing past the end is a torn append only at the last record: with records that
    // verify after it, it is damage too.
    for (const Case c : {Case{"intact", SIZE_MAX, "abc"}, Case{"its second record damaged", 12, "a"},
                         Case{"its second size pointing past the end", 2, "a"}}) {
        SCOPED_TRACE(c.name);
        FreshRoot root;
        const auto log = root.path() / "registry" / "user.hive.log";
        std::filesystem::create_directories(log.parent_path());
        auto bytes = earlierLog({earlierSet(u"a", "1"), earlierSet(u"b", "2"), earlierSet(u"c", "3")});
        if (c.damaged != SIZE_MAX) bytes[8 + (bytes.size() - 8) / 3 + c.damaged] ^= 0x01;
        writeBytes(log, bytes);

        ToldLines told;
        auto store = openRegistryStore(root.path());
        for (char16_t v : {u'a', u'b', u'c'})
            EXPECT_EQ(store->queryValue(user, u"Key", std::u16string(1, v)).has_value(),
                      std::string(c.kept).find(char(v)) != std::string::npos)
                << char(v);
        EXPECT_EQ(told.containing("is damaged at offset " + std::to_string(8 + (bytes.size() - 8) / 3)),
                  c.damaged != SIZE_MAX ? 1 : 0);
        EXPECT_EQ(told.containing("the 1 change before it was kept, the rest is lost"), c.damaged != SIZE_MAX ? 1 : 0);
        // Kept aside before any write replaces it.
        EXPECT_EQ(damagedFiles(root.path()), c.damaged != SIZE_MAX ? 1 : 0);

        ASSERT_TRUE(store->setValue(user, u"Key", u"d", text("4")));
        const auto now = byteFile(log);
        EXPECT_EQ(std::string(now.begin(), now.begin() + 8), "ZTHLOG03");
        auto reopened = openRegistryStore(root.path());
        for (char16_t v : std::u16string(c.kept, c.kept + std::strlen(c.kept)) + u"d")
            EXPECT_TRUE(reopened->queryValue(user, u"Key", std::u16string(1, v))) << char(v);
    }
}

// A link in place of a file of the hive is not followed, wherever it points: the hive is told
// unreadable, the link stays as it is, and what it points at is neither read, renamed, written
// nor made.
TEST(RegistryStoreTest, ALinkInPlaceOfAFileOfTheHiveIsNotFollowed) {
    for (const char* name : {"user.hive", "user.hive.log", "user.hive.lock"}) {
        SCOPED_TRACE(name);
        FreshRoot root;
        const auto folder = root.path() / "registry";
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        // A file that is no hive, or (for the lock) one that does not exist yet.
        const auto target = root.path() / "elsewhere";
        if (std::string(name) != "user.hive.lock") std::ofstream(target) << "not a hive";
        std::filesystem::create_symlink(target, folder / name);
        ToldLines told;
        auto store = openRegistryStore(root.path());
        EXPECT_FALSE(store->createKey(user, u"Key"));
        EXPECT_TRUE(std::filesystem::is_symlink(folder / name));
        EXPECT_EQ(damagedFiles(root.path()), 0);
        if (std::string(name) == "user.hive.lock") {
            EXPECT_FALSE(std::filesystem::exists(target));
        } else {
            std::ifstream in(target);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a hive");
        }
        // Told once as the hive that cannot be read, and once as the change that cannot be stored.
        EXPECT_EQ(told.containing("cannot read HKEY_CURRENT_USER: " + (folder / name).string()), 1)
            << ::testing::PrintToString(told.lines);
        EXPECT_EQ(told.containing("cannot store a change to HKEY_CURRENT_USER\\Key in " + (folder / name).string()), 1)
            << ::testing::PrintToString(told.lines);
    }
}

// Several values written as one change are stored all or none, wherever a writer is killed.
TEST(RegistryStoreTest, ValuesSetAsOneChangeAreStoredAllOrNone) {
    for (auto [point, expected] : {std::pair{"log-half-written", "old"}, std::pair{"log-synced", "new"}}) {
        SCOPED_TRACE(point);
        FreshRoot root;
        auto& store = RegistryStore::instance();
        auto values = [](const char* v) {
            return std::vector<RegistryNamedValue>{{u"Rate", text(v)}, {u"Size", text(v)}, {u"Buffer", text(v)}};
        };
        ASSERT_TRUE(store.setValues(user, u"Device", values("old")));
        static const char* killAt;
        killAt = point;
        int status = inChild([&] {
            setRegistryWriteProbe([](const char* p) {
                if (std::string(p) == killAt) ::kill(::getpid(), SIGKILL);
            });
            store.setValues(user, u"Device", values("new"));
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        auto reopened = openRegistryStore(root.path());
        for (const char16_t* name : {u"Rate", u"Size", u"Buffer"})
            EXPECT_EQ(reopened->queryValue(user, u"device", name)->data, text(expected).data);
    }
}

namespace {

// A hive with `inImage` values folded into its image, then `inLog` values in its change log.
void writeHive(const std::filesystem::path& root, int inImage, int inLog) {
    auto store = openRegistryStore(root);
    {
        LogLimit limit(1);
        for (int i = 0; i < inImage; ++i) ASSERT_TRUE(store->setValue(user, u"Key", u"i" + std::u16string(1, char16_t(u'a' + i)), text("image")));
    }
    for (int i = 0; i < inLog; ++i) ASSERT_TRUE(store->setValue(user, u"Key", u"l" + std::u16string(1, char16_t(u'a' + i)), text("log")));
}

// How many of the `inLog` values of writeHive a store opened on root lacks.
int lostFromLog(const std::filesystem::path& root, int inLog) {
    auto store = openRegistryStore(root);
    int lost = 0;
    for (int i = 0; i < inLog; ++i) lost += !store->queryValue(user, u"Key", u"l" + std::u16string(1, char16_t(u'a' + i)));
    return lost;
}

// Copies the hive's files of one root into a fresh one, with one byte of one file changed.
void copyWithDamage(const std::filesystem::path& from, const std::filesystem::path& to, const char* file, std::size_t at,
                    std::uint8_t mask) {
    std::filesystem::create_directories(to / "registry");
    for (const char* name : {"user.hive", "user.hive.log"}) {
        auto bytes = byteFile(from / "registry" / name);
        if (std::string(name) == file) bytes[at] ^= mask;
        writeBytes(to / "registry" / name, bytes);
    }
}

}  // namespace

// One damaged byte anywhere in the image or in the log's header loses no change of the log: the
// image is kept aside and the log replayed over an empty hive; a header keeps its salt in a copy
// and under a seal. Each damage is told, with the offset of the damaged byte of a header.
TEST(RegistryStoreTest, OneDamagedByteOfTheImageOrTheLogsHeaderLosesNoChangeOfTheLog) {
    FreshRoot written;
    writeHive(written.path(), 3, 4);
    const std::size_t imageSize = byteFile(written.path() / "registry" / "user.hive").size();
    struct Case {
        const char* file;
        std::size_t bytes;
        const char* told;  // the report, with the offset appended for the log
    };
    for (const Case c : {Case{"user.hive", imageSize, "hive "}, Case{"user.hive.log", 32, "is damaged at offset "}}) {
        SCOPED_TRACE(c.file);
        int lost = 0, silent = 0, inventedValues = 0;
        for (std::size_t at = 0; at < c.bytes; ++at) {
            for (std::uint8_t mask : {0x01, 0xff}) {
                FreshRoot reading;
                copyWithDamage(written.path(), reading.path(), c.file, at, mask);
                ToldLines told;
                const int lostNow = lostFromLog(reading.path(), 4);
                lost += lostNow + lostFromLog(reading.path(), 4);  // and as the repair left it
                const std::string expected = std::string(c.told) + (c.bytes == 32 ? std::to_string(at) + ";" : "");
                silent += told.containing("damaged") == 0;
                if (told.containing(expected) != 1)
                    ADD_FAILURE() << "byte " << at << " ^ " << int(mask) << " told " << ::testing::PrintToString(told.lines);
                auto store = openRegistryStore(reading.path());
                inventedValues += store->queryValue(user, u"Key", u"ia") && store->queryValue(user, u"Key", u"ia")->data != text("image").data;
            }
        }
        EXPECT_EQ(lost, 0) << "changes of the log lost over " << 2 * c.bytes << " damages";
        EXPECT_EQ(silent, 0);
        EXPECT_EQ(inventedValues, 0);
    }
}

// A log is tied to the image it follows: another hive's log, or an older one of this hive put
// back over a newer image, is damage: told, kept aside, and none of its changes replayed.
TEST(RegistryStoreTest, ALogThatDoesNotFollowTheImageIsToldAndKeptAsideNotReplayed) {
    for (const char* from : {"another hive", "this hive, older"}) {
        SCOPED_TRACE(from);
        FreshRoot root;
        const auto log = root.path() / "registry" / "user.hive.log";
        std::vector<std::uint8_t> copied;
        if (std::string(from) == "another hive") {
            FreshRoot other;
            auto elsewhere = openRegistryStore(other.path());
            ASSERT_TRUE(elsewhere->setValue(user, u"Key", u"v", text("elsewhere")));
            copied = byteFile(other.path() / "registry" / "user.hive.log");
        }
        {
            auto store = openRegistryStore(root.path());
            ASSERT_TRUE(store->setValue(user, u"Key", u"v", text("old")));
            if (copied.empty()) copied = byteFile(log);
            LogLimit limit(1);
            // Folded into the image twice: the log the image folded is in the image already.
            ASSERT_TRUE(store->setValue(user, u"Key", u"v", text("newer")));
            ASSERT_TRUE(store->setValue(user, u"Key", u"v", text("new")));
        }
        writeBytes(log, copied);
        ToldLines told;
        auto store = openRegistryStore(root.path());
        EXPECT_EQ(store->queryValue(user, u"Key", u"v")->data, text("new").data);
        EXPECT_EQ(told.containing("does not follow the hive image"), 1) << ::testing::PrintToString(told.lines);
        EXPECT_EQ(fileBytes(damagedFile(root.path())), std::vector<char>(copied.begin(), copied.end()));
        ASSERT_TRUE(store->setValue(user, u"Key", u"w", text("after")));
        auto reopened = openRegistryStore(root.path());
        EXPECT_EQ(reopened->queryValue(user, u"Key", u"v")->data, text("new").data);
        EXPECT_TRUE(reopened->queryValue(user, u"Key", u"w"));
        EXPECT_EQ(told.lines.size(), 1u);
    }
}

// The temporary file of a writer killed while it folded is removed at the next start, and so is
// one of a writer killed while it started a log; other files stay.
TEST(RegistryStoreTest, TemporaryFilesOfKilledWritersAreRemovedAtTheNextStart) {
    FreshRoot root;
    const auto folder = root.path() / "registry";
    {
        auto store = openRegistryStore(root.path());
        ASSERT_TRUE(store->setValue(user, u"Key", u"v", text("old")));
    }
    pid_t killed = 0;
    {
        LogLimit limit(1);
        int status = inChild([&] {
            setRegistryWriteProbe([](const char* point) {
                if (std::string(point) == "temp-half-written") ::kill(::getpid(), SIGKILL);
            });
            openRegistryStore(root.path())->setValue(user, u"Key", u"v", text("new"));
        });
        ASSERT_TRUE(WIFSIGNALED(status));
    }
    for (auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("user.hive.tmp.", 0) == 0)
            killed = std::stoi(entry.path().filename().string().substr(14));
    ASSERT_NE(killed, 0) << "the killed fold left its temporary file";
    writeBytes(folder / ("user.hive.log.tmp." + std::to_string(killed)), {1, 2, 3});
    writeBytes(folder / "user.hive.tmp.notes", {1});
    auto store = openRegistryStore(root.path());
    EXPECT_EQ(store->queryValue(user, u"Key", u"v")->data, text("new").data);
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"user.hive", "user.hive.lock", "user.hive.log", "user.hive.tmp.notes"}));
}

// With its image missing or damaged, a log is replayed only when what is left of the image names
// it: another hive's log is told and kept aside, none of its changes replayed.
TEST(RegistryStoreTest, WithoutAnImageThatNamesItALogFromElsewhereIsToldAndKeptAside) {
    for (const char* image : {"missing", "damaged"}) {
        SCOPED_TRACE(image);
        FreshRoot other, root;
        ASSERT_TRUE(openRegistryStore(other.path())->setValue(user, u"Key", u"v", text("elsewhere")));
        const auto copied = byteFile(other.path() / "registry" / "user.hive.log");
        const auto folder = root.path() / "registry";
        {
            auto store = openRegistryStore(root.path());
            ASSERT_TRUE(store->setValue(user, u"Key", u"w", text("mine")));
        }
        writeBytes(folder / "user.hive.log", copied);
        if (std::string(image) == "missing")
            std::filesystem::remove(folder / "user.hive");
        else
            std::filesystem::resize_file(folder / "user.hive", std::filesystem::file_size(folder / "user.hive") - 3);
        ToldLines told;
        auto store = openRegistryStore(root.path());
        EXPECT_FALSE(store->queryValue(user, u"Key", u"v"));
        EXPECT_EQ(told.containing("does not follow the hive image"), 1) << ::testing::PrintToString(told.lines);
        bool kept = false;
        for (auto& entry : std::filesystem::directory_iterator(folder))
            kept = kept || (entry.path().filename().string().rfind("user.hive.log.damaged.", 0) == 0 &&
                            byteFile(entry.path()) == copied);
        EXPECT_TRUE(kept);
        ASSERT_TRUE(store->setValue(user, u"Key", u"x", text("after")));
        auto reopened = openRegistryStore(root.path());
        EXPECT_FALSE(reopened->queryValue(user, u"Key", u"v"));
        EXPECT_TRUE(reopened->queryValue(user, u"Key", u"x"));
    }
}

// Each damage is told and kept aside under a name of its own, however soon another follows.
TEST(RegistryStoreTest, TwoDamagesOfOneLogInOneRunAreEachToldAndKeptApart) {
    FreshRoot root;
    const auto log = root.path() / "registry" / "user.hive.log";
    ToldLines told;
    std::vector<std::vector<std::uint8_t>> damaged;
    for (int round = 0; round < 2; ++round) {
        {
            auto store = openRegistryStore(root.path());
            ASSERT_TRUE(store->setValue(user, u"Key", u"v" + std::u16string(1, char16_t(u'0' + round)), text("on")));
            ASSERT_TRUE(store->setValue(user, u"Key", u"w" + std::u16string(1, char16_t(u'0' + round)), text("on")));
        }
        auto bytes = byteFile(log);
        bytes[32 + 20] ^= 0x01;  // the body of the first record
        writeBytes(log, bytes);
        damaged.push_back(bytes);
        EXPECT_TRUE(openRegistryStore(root.path())->queryValue(user, u"Key", u"w" + std::u16string(1, char16_t(u'0' + round))));
    }
    EXPECT_EQ(told.containing("is damaged at offset 32; the 1 change that verifies was kept"), 2)
        << ::testing::PrintToString(told.lines);
    std::vector<std::vector<std::uint8_t>> kept;
    for (auto& entry : std::filesystem::directory_iterator(root.path() / "registry"))
        if (entry.path().filename().string().find(".damaged.") != std::string::npos) kept.push_back(byteFile(entry.path()));
    std::sort(kept.begin(), kept.end());
    std::sort(damaged.begin(), damaged.end());
    EXPECT_EQ(kept, damaged);
}

// A fold that cannot be written (a full disk) leaves the change stored in the log, and is told.
TEST(RegistryStoreTest, AFoldThatFailsIsToldAndTheChangeStaysStored) {
    FreshRoot root;
    LogLimit limit(1);
    auto store = openRegistryStore(root.path());
    ASSERT_TRUE(store->setValue(user, u"Key", u"a", text("1")));
    ToldLines told;
    setRegistryWriteProbe([](const char* point) {
        if (std::string(point) == "log-synced") setRegistryWriteFailure(ENOSPC);
    });
    EXPECT_TRUE(store->setValue(user, u"Key", u"b", text("2")));
    setRegistryWriteProbe(nullptr);
    setRegistryWriteFailure(0);
    EXPECT_EQ(told.containing("cannot fold the change log " + (root.path() / "registry" / "user.hive.log").string() +
                              " into the hive image: "),
              1)
        << ::testing::PrintToString(told.lines);
    EXPECT_EQ(told.containing(std::strerror(ENOSPC)), 1);
    EXPECT_TRUE(openRegistryStore(root.path())->queryValue(user, u"Key", u"b"));
    ASSERT_TRUE(store->setValue(user, u"Key", u"c", text("3")));  // folds
    auto reopened = openRegistryStore(root.path());
    for (const char16_t* name : {u"a", u"b", u"c"}) EXPECT_TRUE(reopened->queryValue(user, u"Key", name));
    EXPECT_EQ(told.lines.size(), 1u);
}

namespace {

// Where a child process tells what the store reports, for its parent to read.
std::filesystem::path* childReport;

}  // namespace

// Repairing a damaged log, a process killed at any point leaves the damage told and its copy
// kept aside, and loses no change that verified.
TEST(RegistryStoreTest, AProcessKilledWhileItRepairsADamagedLogLeavesItToldAndKept) {
    for (const char* point : {"damaged-log-kept", "damaged-log-folded"}) {
        SCOPED_TRACE(point);
        FreshRoot root;
        const auto log = root.path() / "registry" / "user.hive.log";
        std::size_t second = 0;
        {
            auto store = openRegistryStore(root.path());
            ASSERT_TRUE(store->setValue(user, u"Key", u"a", text("1")));
            second = std::filesystem::file_size(log);
            ASSERT_TRUE(store->setValue(user, u"Key", u"b", text("2")));
            ASSERT_TRUE(store->setValue(user, u"Key", u"c", text("3")));
        }
        auto bytes = byteFile(log);
        bytes[second + 20] ^= 0x01;
        writeBytes(log, bytes);
        auto report = root.path() / "told";
        childReport = &report;
        static const char* killAt;
        killAt = point;
        int status = inChild([&] {
            setRegistryReportSink([](const std::string& line) { std::ofstream(*childReport, std::ios::app) << line << "\n"; });
            setRegistryWriteProbe([](const char* p) {
                if (std::string(p) == killAt) ::kill(::getpid(), SIGKILL);
            });
            openRegistryStore(root.path())->queryValue(user, u"Key", u"a");
        });
        ASSERT_TRUE(WIFSIGNALED(status));
        const auto toldInChild = fileBytes(report);
        EXPECT_NE(std::string(toldInChild.begin(), toldInChild.end()).find("is damaged at offset " + std::to_string(second)),
                  std::string::npos);
        ToldLines told;
        auto store = openRegistryStore(root.path());
        EXPECT_TRUE(store->queryValue(user, u"Key", u"a"));
        EXPECT_TRUE(store->queryValue(user, u"Key", u"c"));
        EXPECT_EQ(byteFile(damagedFile(root.path())), bytes);
        ASSERT_TRUE(store->setValue(user, u"Key", u"d", text("4")));
        auto reopened = openRegistryStore(root.path());
        for (const char16_t* name : {u"a", u"c", u"d"}) EXPECT_TRUE(reopened->queryValue(user, u"Key", name));
        // Every copy kept aside is the damaged log, and no damaged byte stays where the store reads.
        for (auto& entry : std::filesystem::directory_iterator(root.path() / "registry")) {
            if (entry.path().filename().string().find(".damaged.") != std::string::npos) {
                EXPECT_EQ(byteFile(entry.path()), bytes);
            }
        }
        EXPECT_NE(byteFile(log), bytes);
    }
}

// A file of a newer form than this build reads is refused, told by name, and left as it is:
// neither kept aside as damaged nor written over. A file of a form this build reads whose name one
// damaged byte made look newer is damage, as any other.
TEST(RegistryStoreTest, AFileOfANewerFormIsRefusedToldAndLeftAsItIs) {
    auto earlierImage = [] {
        DETAIL::ByteWriter image;
        image.bytes = {'Z', 'T', 'H', 'I', 'V', 'E', '0', '1'};
        image.u32(0);  // no key
        image.u32(DETAIL::fnv1a(image.bytes.data(), image.bytes.size()));
        image.bytes[7] = '3';
        return image.bytes;
    };
    auto earlierLogNamedNewer = [] {
        auto log = earlierLog({earlierSet(u"a", "1")});
        log[7] = '5';
        return log;
    };
    auto newer = [](const std::string& name) {
        std::vector<std::uint8_t> bytes(name.begin(), name.end());
        bytes.resize(64, 0x5a);
        return bytes;
    };
    struct Case {
        const char* name;
        const char* file;
        std::vector<std::uint8_t> bytes;
        bool refused;  // else damage
    };
    const Case cases[] = {
        {"an image of a newer form", "user.hive", newer("ZTHIVE03"), true},
        {"a log of a newer form", "user.hive.log", newer("ZTHLOG04"), true},
        {"an earlier image, its name damaged", "user.hive", earlierImage(), false},
        {"an earlier log, its name damaged", "user.hive.log", earlierLogNamedNewer(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshRoot root;
        const auto path = root.path() / "registry" / c.file;
        ASSERT_TRUE(openRegistryStore(root.path())->setValue(user, u"Key", u"v", text("old")));
        writeBytes(path, c.bytes);
        ToldLines told;
        auto store = openRegistryStore(root.path());
        store->queryValue(user, u"Key", u"v");
        EXPECT_EQ(store->setValue(user, u"Key", u"w", text("new")), !c.refused);
        const std::string form(c.bytes.begin(), c.bytes.begin() + 8);
        EXPECT_EQ(told.containing("cannot read HKEY_CURRENT_USER: " + path.string() + ": written in the form " + form),
                  c.refused ? 1 : 0)
            << ::testing::PrintToString(told.lines);
        const std::string damaged = (std::string(c.file) == "user.hive" ? "hive " : "change log ") + path.string() + " is damaged";
        EXPECT_EQ(told.containing(damaged), c.refused ? 0 : 1) << ::testing::PrintToString(told.lines);
        if (c.refused) {
            EXPECT_EQ(byteFile(path), c.bytes);
            EXPECT_EQ(damagedFiles(root.path()), 0);
        }
    }
}

// A change log removed, emptied or cut inside its header loses every change it held since the
// image was written: told with its name, and what is left kept aside (the image that names the
// log, or the rest of the log); the next change starts a new log, and nothing is told again. A
// writer killed between a new image and its new log loses nothing, and nothing is told.
TEST(RegistryStoreTest, ALogGoneOrCutIsToldAndKeptAsideButAWriterKilledBetweenImageAndLogIsNot) {
    enum class eLog { Removed, Emptied, CutInItsHeader, KilledInAFold, KilledStartingTheFirstLog };
    struct Case {
        const char* name;
        eLog log;
        const char* told;  // after the log's name; empty: nothing is told
    };
    const Case cases[] = {
        {"removed", eLog::Removed, " is missing, though the hive image "},
        {"emptied", eLog::Emptied, " is damaged (emptied)"},
        {"cut inside its header", eLog::CutInItsHeader, " is damaged (cut short inside its header, at 20 bytes)"},
        {"a writer killed between the image and the log of a fold", eLog::KilledInAFold, ""},
        {"a writer killed between the first image and its log", eLog::KilledStartingTheFirstLog, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshRoot root;
        const auto image = root.path() / "registry" / "user.hive";
        const auto log = root.path() / "registry" / "user.hive.log";
        const bool told = *c.told != '\0';
        const bool written = c.log != eLog::KilledStartingTheFirstLog;
        if (written) writeHive(root.path(), 2, 3);
        std::vector<std::uint8_t> left;  // what is to be kept aside
        switch (c.log) {
        case eLog::Removed:
            left = byteFile(image);
            std::filesystem::remove(log);
            break;
        case eLog::Emptied:
            std::filesystem::resize_file(log, 0);
            break;
        case eLog::CutInItsHeader:
            std::filesystem::resize_file(log, 20);
            left = byteFile(log);
            break;
        case eLog::KilledInAFold:
        case eLog::KilledStartingTheFirstLog: {
            int status = inChild([&] {
                if (c.log == eLog::KilledInAFold) setRegistryLogLimit(1);
                setRegistryWriteProbe([](const char* point) {
                    if (std::string(point) == "renamed") ::kill(::getpid(), SIGKILL);
                });
                openRegistryStore(root.path())->setValue(user, u"Key", u"killed", text("1"));
            });
            ASSERT_TRUE(WIFSIGNALED(status)) << "killed once the new image was in place";
            break;
        }
        }
        ToldLines lines;
        EXPECT_EQ(lostFromLog(root.path(), 3), told || !written ? 3 : 0);
        auto store = openRegistryStore(root.path());
        for (const char16_t* name : {u"ia", u"ib"}) EXPECT_EQ(store->queryValue(user, u"Key", name).has_value(), written);
        EXPECT_EQ(lines.containing("registry: change log " + log.string() + c.told), told ? 1 : 0)
            << ::testing::PrintToString(lines.lines);
        EXPECT_EQ(lines.lines.size(), told ? 1u : 0u) << ::testing::PrintToString(lines.lines);
        EXPECT_EQ(damagedFiles(root.path()), told ? 1 : 0);
        if (told) {
            EXPECT_EQ(lines.containing(damagedFile(root.path()).string()), 1);
            EXPECT_EQ(byteFile(damagedFile(root.path())), left);
        }
        // The next change is stored, and neither this store nor one opened afresh tells or keeps
        // anything again.
        ASSERT_TRUE(store->setValue(user, u"Key", u"after", text("1")));
        auto reopened = openRegistryStore(root.path());
        EXPECT_TRUE(reopened->queryValue(user, u"Key", u"after"));
        EXPECT_EQ(reopened->queryValue(user, u"Key", u"ia").has_value(), written);
        EXPECT_EQ(lines.lines.size(), told ? 1u : 0u) << ::testing::PrintToString(lines.lines);
        EXPECT_EQ(damagedFiles(root.path()), told ? 1 : 0);
    }
}

// An image whose name alone is damaged, in one byte or in all of it, still verifies under the
// name of its form: told and kept aside, but its keys and values are kept, and its log follows it.
TEST(RegistryStoreTest, AnImageWhoseNameAloneIsDamagedKeepsWhatVerifies) {
    for (std::size_t damaged : {1, 2, 8}) {
        SCOPED_TRACE(std::to_string(damaged) + " bytes of the name");
        FreshRoot root;
        writeHive(root.path(), 2, 3);
        const auto image = root.path() / "registry" / "user.hive";
        auto bytes = byteFile(image);
        for (std::size_t at = 0; at < damaged; ++at) bytes[at] ^= 0x20;
        writeBytes(image, bytes);
        ToldLines told;
        auto store = openRegistryStore(root.path());
        for (const char16_t* name : {u"ia", u"ib", u"la", u"lb", u"lc"}) EXPECT_TRUE(store->queryValue(user, u"Key", name));
        EXPECT_EQ(told.containing("registry: hive " + image.string() + " is damaged (in its name)"), 1)
            << ::testing::PrintToString(told.lines);
        EXPECT_EQ(told.lines.size(), 1u) << ::testing::PrintToString(told.lines);
        EXPECT_EQ(byteFile(damagedFile(root.path())), bytes);
        ASSERT_TRUE(store->setValue(user, u"Key", u"after", text("1")));
        auto reopened = openRegistryStore(root.path());
        for (const char16_t* name : {u"ia", u"ib", u"la", u"lb", u"lc", u"after"}) EXPECT_TRUE(reopened->queryValue(user, u"Key", name));
        EXPECT_EQ(told.lines.size(), 1u);
        EXPECT_EQ(damagedFiles(root.path()), 1);
    }
}
