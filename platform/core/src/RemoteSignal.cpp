#include "platform/RemoteSignal.h"

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

std::shared_ptr<RemoteSignal> RemoteSignal::make() {
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0) return nullptr;
    return std::shared_ptr<RemoteSignal>(new RemoteSignal(fd));
}

RemoteSignal::~RemoteSignal() { ::close(fd_); }

bool RemoteSignal::take() {
    std::uint64_t count;
    return ::read(fd_, &count, sizeof count) == sizeof count;
}

}  // namespace platform
