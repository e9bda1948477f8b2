#pragma once
// Sets the error mode for a scope: per thread where the system can (SetThreadErrorMode), else
// for the process; the previous mode returns when the scope ends.
#include <cstdint>

namespace QV::GP {

class ScopedErrorMode {
public:
    explicit ScopedErrorMode(std::uint32_t mode);
    ~ScopedErrorMode();
    ScopedErrorMode(const ScopedErrorMode&) = delete;
    ScopedErrorMode& operator=(const ScopedErrorMode&) = delete;

private:
    std::uint32_t previous_ = 0;
    bool set_ = false;
};

}  // namespace QV::GP
