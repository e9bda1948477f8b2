/*
 * Makes a page-sized, sealed in-memory file mapped shared, whose first words serve as the signal
 * word. take clears it through SignalWord and answers how many sets happened since the last take,
 * kept in counted_.
 */
#include "platform/RemoteSignal.h"

#include "platform/SignalWord.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform {

std::shared_ptr<RemoteSignal> RemoteSignal::make() {
    const int fd = ::memfd_create("zt-signal", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return nullptr;
    const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    void* word = MAP_FAILED;
    // Once sealed, the file can no longer shrink or grow, so the page stays mapped. F_SEAL_SEAL
    // forbids any later change to the seals.
    if (::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
        ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        word = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // A failure at any step closes the descriptor and answers null.
    if (word == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<RemoteSignal>(new RemoteSignal(fd, static_cast<std::uint32_t*>(word), size));
}

RemoteSignal::~RemoteSignal() {
    ::munmap(word_, size_);
    ::close(fd_);
}

std::uint32_t RemoteSignal::take() { return SignalWord::take(word_, counted_); }

}  // namespace platform
