#pragma once
// For tests only: the process's descriptor limit lowered to a few above those open now, and every
// descriptor below it taken (but those asked to stay free), until the object goes; what a process
// meets when its connections have used up its descriptors.
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace platform::testing {

class FewDescriptors {
public:
    explicit FewDescriptors(int free = 0) {
        ::getrlimit(RLIMIT_NOFILE, &before_);
        const int lowest = ::dup(0);
        ::close(lowest);
        rlimit low = before_;
        low.rlim_cur = static_cast<rlim_t>(lowest + 16);
        ::setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = ::dup(0)) >= 0;) taken_.push_back(fd);
        for (int i = 0; i < free && !taken_.empty(); ++i) release();
    }
    ~FewDescriptors() {
        while (!taken_.empty()) release();
        ::setrlimit(RLIMIT_NOFILE, &before_);
    }
    FewDescriptors(const FewDescriptors&) = delete;
    FewDescriptors& operator=(const FewDescriptors&) = delete;

    // One descriptor free again.
    void release() {
        ::close(taken_.back());
        taken_.pop_back();
    }

private:
    rlimit before_{};
    std::vector<int> taken_;
};

}  // namespace platform::testing
