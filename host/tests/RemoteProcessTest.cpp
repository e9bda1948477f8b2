// What a client of zt-kernel sends for an event it names is not trusted: the host keeps only a
// memory file that holds the event's signal word and cannot shrink under the host's mapping, and
// a set through what it keeps reaches the client's word.
#include "RemoteProcess.h"

#include "platform/RemoteSignal.h"
#include "platform/SignalWord.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/socket.h>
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
