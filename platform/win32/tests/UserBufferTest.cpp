// The check of a caller's buffers where faults cannot be caught: the system faults the pages in
// as the access would, and tells pages that refuse it or are not there.
#include "kernel32/devices/UserBuffer.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/mman.h>
#include <sys/utsname.h>

namespace {

using platform::win32::UserBuffer;

constexpr std::size_t kPage = 4096;

// Linux 5.14 brought the advice; before it the fallback tells nothing.
bool systemFaultsPagesIn() {
    utsname u{};
    int major = 0, minor = 0;
    return ::uname(&u) == 0 && std::sscanf(u.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 14));
}

struct tMapping {
    explicit tMapping(int protection, std::size_t pages = 1)
        : size(pages * kPage),
          at(static_cast<char*>(::mmap(nullptr, size, protection, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {}
    ~tMapping() { ::munmap(at, size); }
    std::size_t size;
    char* at;
};

}  // namespace

TEST(UserBufferTest, TheFallbackTellsPagesThatRefuseTheAccessOrAreNotThere) {
    if (!systemFaultsPagesIn()) GTEST_SKIP() << "the system cannot fault pages in on request";
    tMapping writable(PROT_READ | PROT_WRITE, 2), readOnly(PROT_READ), none(PROT_NONE);
    ASSERT_EQ(::munmap(writable.at + kPage, kPage), 0);  // its second page is gone
    struct tCase {
        const char* name;
        const void* address;
        std::size_t length;
        bool forWriting;
        bool usable;
    };
    const tCase cases[] = {
        {"writable, for writing", writable.at + 10, 100, true, true},
        {"read-only, for reading", readOnly.at, kPage, false, true},
        {"read-only, for writing", readOnly.at + 1, 8, true, false},
        {"no access, for reading", none.at, 1, false, false},
        {"into a page not mapped", writable.at + kPage - 4, 8, false, false},
        {"nothing", nullptr, 0, true, true},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UserBuffer::faultIn(c.address, c.length, c.forWriting), c.usable);
    }
    EXPECT_EQ(readOnly.at[0], 0) << "read as it was";
}

// SIGSEGV or SIGBUS sent to a program that leaves it to the default still ends the program once
// a copy of a caller's buffer has put the fault handler in front, and the program goes on where
// it ignored the signal.
TEST(UserBufferTest, AFaultSignalSentToTheProgramIsTakenAsWithoutTheCopyHandler) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr int kWentOn = 3;
    for (const int signal : {SIGSEGV, SIGBUS}) {
        SCOPED_TRACE(signal);
        const auto sendAfterACopy = [signal] {
            char from = 1, to = 0;
            if (!UserBuffer::read(&to, &from, 1)) ::_exit(1);
            ::raise(signal);
            ::_exit(kWentOn);
        };
        EXPECT_EXIT(sendAfterACopy(), [](int status) { return !(WIFEXITED(status) && WEXITSTATUS(status) == kWentOn); },
                    "");
        EXPECT_EXIT(
            {
                ::signal(signal, SIG_IGN);
                sendAfterACopy();
            },
            ::testing::ExitedWithCode(kWentOn), "");
    }
}
