#include "platform/RegistryStore.h"

#include "platform/FreshRoot.h"
#include "platform/RegistryStoreTesting.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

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
    EXPECT_FALSE(store.setValue(user, u"Software\\Missing", u"x", text("b")));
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
        const char* expected;
    };
    for (Case c : {Case{"temp-half-written", "old"}, Case{"temp-synced", "old"}, Case{"renamed", "new"}}) {
        SCOPED_TRACE(c.point);
        FreshRoot root;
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
        EXPECT_EQ(damagedFiles(root.path()), 0);
    }
}

TEST(RegistryStoreTest, KillingAWriterAtAnyMomentNeverDamagesTheHive) {
    FreshRoot root;
    auto& store = RegistryStore::instance();
    ASSERT_TRUE(store.createKey(user, u"Key"));
    for (int round = 0; round < 8; ++round) {
        pid_t pid = ::fork();
        if (pid == 0) {
            for (int i = 0;; ++i) store.setValue(user, u"Key", u"v" + std::u16string(1, char16_t(u'a' + i % 20)), text(std::string(1000, 'x')));
        }
        ::usleep(1000 + round * 700);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_TRUE(store.setValue(user, u"Key", u"check", text("ok")));
        EXPECT_EQ(damagedFiles(root.path()), 0);
    }
}

TEST(RegistryStoreTest, ADamagedHiveIsReportedAndMovedAsideNotSilentlyEmptied) {
    FreshRoot root;
    auto& store = RegistryStore::instance();
    ASSERT_TRUE(store.createKey(user, u"Key"));
    auto hive = root.path() / "registry" / "user.hive";
    ASSERT_TRUE(std::filesystem::exists(hive));
    std::filesystem::resize_file(hive, std::filesystem::file_size(hive) - 3);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(store.keyExists(user, u"Key"));
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("damaged"), std::string::npos);
    EXPECT_EQ(damagedFiles(root.path()), 1);
    EXPECT_TRUE(store.createKey(user, u"Key"));
}
