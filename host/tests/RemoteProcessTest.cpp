// What a client of zt-kernel sends for an event it names is not trusted: the host keeps only a
// memory file that holds the event's signal word and cannot shrink under the host's mapping, and
// a set through what it keeps reaches the client's word.
#include "RemoteProcess.h"

#include "platform/RemoteSignal.h"
#include "platform/SignalWord.h"
#include "FewDescriptors.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <future>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::uint32_t kStatusInvalidHandle = 0xC0000008;

// The host asks for an event handle; the client answers success with descriptor beside it.
std::uint32_t referenceAnswered(int descriptor, std::shared_ptr<platform::kernel::ClientProcess::EventLink>& link) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return ~0u;
    host::RemoteProcess process(std::make_shared<host::RemoteProcess::HostChannel>(pair[0]));
    std::thread client([&] {
        host::RemoteProcess::HostChannel channel(pair[1]);
        const auto question = channel.receive();
        const auto* ask = question ? std::get_if<platform::wire::ResolveHandle>(&*question) : nullptr;
        if (ask) channel.sendWithDescriptor(platform::wire::HandleResolved{ask->id, 0}, descriptor);
    });
    const std::uint32_t status = process.referenceEvent(0x44, link);
    client.join();
    return status;
}

struct tDescriptor {
    int fd;
    ~tDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A memory file of one page sealed against shrinking, as a client sends for its memory.
int sealedPage() {
    const int fd = ::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ::ftruncate(fd, 4096) != 0 || ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) != 0) return -1;
    return fd;
}

// How many descriptors of this process lead to the file that fd leads to. Each is looked at by
// its name, not used: another thread may close it meanwhile.
int openDescriptorsOf(int fd) {
    struct stat target {};
    if (::fstat(fd, &target) != 0) return -1;
    int count = 0;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) return -1;
    while (const dirent* e = ::readdir(d)) {
        struct stat st {};
        if (e->d_name[0] == '.' || ::stat((std::string("/proc/self/fd/") + e->d_name).c_str(), &st) != 0) continue;
        if (st.st_dev == target.st_dev && st.st_ino == target.st_ino) ++count;
    }
    ::closedir(d);
    return count;
}

// A client whose first answer comes after the host gave up its question: it holds the answer
// until told, sends it just before the answer to the next question, and names a request after.
class LateClient {
public:
    LateClient(int fd, int lateDescriptor, int rightDescriptor)
        : thread_([this, fd, lateDescriptor, rightDescriptor] { serve(fd, lateDescriptor, rightDescriptor); }) {}
    ~LateClient() {
        release();
        thread_.join();
    }
    // The host gave up: the late answer may go.
    void release() {
        if (!released_) gaveUp_.set_value();
        released_ = true;
    }

private:
    static void answer(host::RemoteProcess::HostChannel& channel, const platform::wire::HostRecord& question, int fd) {
        namespace wire = platform::wire;
        if (const auto* q = std::get_if<wire::ResolveHandle>(&question)) channel.sendWithDescriptor(wire::HandleResolved{q->id, 0}, fd);
        if (const auto* q = std::get_if<wire::ResolveMemory>(&question))
            channel.sendWithDescriptor(wire::MemoryResolved{q->id, 0, 0}, fd);
    }
    void serve(int fd, int lateDescriptor, int rightDescriptor) {
        host::RemoteProcess::HostChannel channel(fd);
        const auto first = channel.receive();
        gaveUp_.get_future().wait();
        if (!first) return;
        answer(channel, *first, lateDescriptor);
        const auto second = channel.receive();
        if (!second) return;
        answer(channel, *second, rightDescriptor);
        channel.send(platform::wire::Cancel{77});
        channel.receive();  // until the host's end goes
    }

    std::promise<void> gaveUp_;
    bool released_ = false;
    std::thread thread_;
};

}  // namespace

TEST(RemoteProcessTest, AnEventIsKeptOnlyAsASealedMemoryFileHoldingItsWord) {
    struct tCase {
        const char* name;
        int (*make)();
    };
    const tCase refused[] = {
        {"an eventfd", [] { return ::eventfd(0, EFD_CLOEXEC); }},
        {"a memory file that may shrink",
         [] {
             const int fd = ::memfd_create("t", MFD_CLOEXEC);
             return ::ftruncate(fd, 4096) == 0 ? fd : -1;
         }},
        {"a sealed memory file too small for the word",
         [] {
             const int fd = ::memfd_create("t", MFD_CLOEXEC | MFD_ALLOW_SEALING);
             return ::ftruncate(fd, 2) == 0 && ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK) == 0 ? fd : -1;
         }},
        {"no descriptor", [] { return -1; }},
    };
    for (const tCase& c : refused) {
        SCOPED_TRACE(c.name);
        const tDescriptor fd{c.make()};
        std::shared_ptr<platform::kernel::ClientProcess::EventLink> link;
        EXPECT_EQ(referenceAnswered(fd.fd, link), kStatusInvalidHandle);
        EXPECT_FALSE(link);
    }

    auto signal = platform::RemoteSignal::make();
    ASSERT_TRUE(signal);
    std::shared_ptr<platform::kernel::ClientProcess::EventLink> link;
    ASSERT_EQ(referenceAnswered(signal->fd(), link), 0u);
    ASSERT_TRUE(link);
    EXPECT_FALSE(signal->take());
    link->set();
    EXPECT_TRUE(signal->take()) << "the host's set reaches the client's word";
    EXPECT_FALSE(signal->take());
    link->set();
    link->set();
    EXPECT_EQ(signal->take(), 2u) << "each set of the host counts";
}

// A client that answers a question after the host gave up on it (a client stopped or swapping
// for a second) and then answers the next one: the late answer is set aside with what came with
// it, and the next question gets the object of its own answer, never the late one's.
TEST(RemoteProcessTest, ALateAnswerTakesItsDescriptorAsideAndTheNextQuestionGetsItsOwn) {
    constexpr std::chrono::milliseconds kShortBound{20};
    constexpr std::uint32_t kStatusAccessViolation = 0xC0000005;
    enum class eAsk { Event, Memory };
    for (eAsk ask : {eAsk::Event, eAsk::Memory}) {
        SCOPED_TRACE(ask == eAsk::Event ? "an event" : "memory");
        auto lateSignal = platform::RemoteSignal::make(), rightSignal = platform::RemoteSignal::make();
        ASSERT_TRUE(lateSignal && rightSignal);
        const tDescriptor lateMemory{sealedPage()}, rightMemory{sealedPage()};
        const int late = ask == eAsk::Event ? lateSignal->fd() : lateMemory.fd;
        const int right = ask == eAsk::Event ? rightSignal->fd() : rightMemory.fd;
        ASSERT_GE(late, 0);
        ASSERT_GE(right, 0);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        LateClient client(pair[1], late, right);  // ends after the host's end of the connection
        host::RemoteProcess process(std::make_shared<host::RemoteProcess::HostChannel>(pair[0]), kShortBound);

        std::shared_ptr<platform::kernel::ClientProcess::EventLink> link;
        platform::kernel::ClientProcess::tPages pages;
        std::string why;
        const auto question = [&] {
            return ask == eAsk::Event ? process.referenceEvent(0x44, link) : process.lockPages(0x10000, 64, pages, why);
        };
        EXPECT_EQ(question(), ask == eAsk::Event ? kStatusInvalidHandle : kStatusAccessViolation) << "no answer in time";
        EXPECT_FALSE(link);
        client.release();
        ASSERT_EQ(question(), 0u) << why;
        EXPECT_EQ(openDescriptorsOf(late), 1) << "the late answer's descriptor is closed as it is set aside";
        if (ask == eAsk::Event) {
            ASSERT_TRUE(link);
            link->set();
            EXPECT_EQ(rightSignal->take(), 1u) << "the host sets the event of its own answer";
            EXPECT_EQ(lateSignal->take(), 0u) << "not the late answer's";
        } else {
            ASSERT_TRUE(pages.address);
            std::memcpy(pages.address, "right", 6);
            char seen[6] = {};
            EXPECT_EQ(::pread(right, seen, sizeof seen, 0), 6);
            EXPECT_STREQ(seen, "right") << "the host maps the memory of its own answer";
            EXPECT_EQ(::pread(late, seen, sizeof seen, 0), 6);
            EXPECT_STRNE(seen, "right") << "not the late answer's";
        }
        const auto next = process.next();
        ASSERT_TRUE(next);
        EXPECT_TRUE(std::holds_alternative<platform::wire::Cancel>(*next)) << "the late answer is dropped on the way";
        pages = {};
        link.reset();
        EXPECT_EQ(openDescriptorsOf(right), 1) << "nothing the client sent is kept open";
    }
}

// A client that sends other records while the host waits for its answer, each well within the
// bound, and answers only after 200 of them: the question has one deadline, so it is given up
// long before the answer comes. A bound restarted by each record would take the answer.
TEST(RemoteProcessTest, AQuestionHasOneDeadlineWhateverElseTheClientSends) {
    namespace wire = platform::wire;
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    auto signal = platform::RemoteSignal::make();
    ASSERT_TRUE(signal);
    host::RemoteProcess process(std::make_shared<host::RemoteProcess::HostChannel>(pair[0]), std::chrono::milliseconds(40));
    std::atomic<bool> givenUp{false};
    std::thread client([&] {
        host::RemoteProcess::HostChannel channel(pair[1]);
        const auto question = channel.receive();
        const auto* ask = question ? std::get_if<wire::ResolveHandle>(&*question) : nullptr;
        if (!ask) return;
        for (int i = 0; i < 200 && !givenUp; ++i) {
            if (!channel.send(wire::Cancel{std::uint64_t(i)})) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        channel.sendWithDescriptor(wire::HandleResolved{ask->id, 0}, signal->fd());
    });
    std::shared_ptr<platform::kernel::ClientProcess::EventLink> link;
    EXPECT_EQ(process.referenceEvent(0x44, link), kStatusInvalidHandle) << "answered after 200 other records";
    EXPECT_FALSE(link);
    givenUp = true;
    client.join();
}

// A client's object that the host has no descriptor free to take in is the host's shortage, told
// as one: not an event of another process, not memory the client does not own.
TEST(RemoteProcessTest, AnObjectTheHostHasNoDescriptorForIsAShortage) {
    namespace wire = platform::wire;
    constexpr std::uint32_t kStatusInsufficientResources = 0xC000009A;
    struct tCase {
        const char* name;
        wire::HostRecord answer;  // to the first question, id 1
        std::uint32_t (*ask)(host::RemoteProcess& process);
    } cases[] = {
        {"an event", wire::HandleResolved{1, 0},
         [](host::RemoteProcess& process) {
             std::shared_ptr<platform::kernel::ClientProcess::EventLink> link;
             return process.referenceEvent(0x44, link);
         }},
        {"memory", wire::MemoryResolved{1, 0, 0},
         [](host::RemoteProcess& process) {
             platform::kernel::ClientProcess::tPages pages;
             std::string why;
             return process.lockPages(0x10000, 4096, pages, why);
         }},
    };
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.name);
        const tDescriptor sent{sealedPage()};
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        host::RemoteProcess process(std::make_shared<host::RemoteProcess::HostChannel>(pair[0]));
        host::RemoteProcess::HostChannel client(pair[1]);
        // The answer waits in the socket before the question goes: no thread of the test needs a
        // descriptor (nor does a sanitizer's check in one) while none is free.
        std::visit([&](const auto& answer) { ASSERT_TRUE(client.sendWithDescriptor(answer, sent.fd)); }, c.answer);
        std::uint32_t status = 0;
        {
            platform::testing::FewDescriptors few;
            status = c.ask(process);
        }
        EXPECT_EQ(status, kStatusInsufficientResources);
    }
}
