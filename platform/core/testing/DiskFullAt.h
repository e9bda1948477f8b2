#pragma once
// For tests only: the files of this process may grow no further than a limit (a disk that is
// full for it; a write past it fails with EFBIG) while the object lives.
#include <csignal>
#include <sys/resource.h>

namespace platform::testing {

class DiskFullAt {
public:
    explicit DiskFullAt(rlim_t limit) {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        signalBefore_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = before_;
        low.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &low);
    }
    ~DiskFullAt() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, signalBefore_);
    }
    DiskFullAt(const DiskFullAt&) = delete;
    DiskFullAt& operator=(const DiskFullAt&) = delete;

private:
    rlimit before_{};
    void (*signalBefore_)(int) = SIG_DFL;
};

}  // namespace platform::testing
