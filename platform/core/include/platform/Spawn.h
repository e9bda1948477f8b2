#pragma once
// The attributes with which every program the stand-ins start is started: whatever this
// process blocks or ignores (the panel blocks its stop signals in every thread so that one
// thread takes them), the child starts with no signal blocked and every signal at its default
// action, as a program started from a shell does, so that it and all it starts can be stopped.
#include <spawn.h>

namespace platform {

class SpawnAttributes {
public:
    // flags: further POSIX_SPAWN_* flags, as POSIX_SPAWN_SETSID or POSIX_SPAWN_SETPGROUP (into a
    // group of the child's own).
    explicit SpawnAttributes(short flags = 0);
    ~SpawnAttributes();
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

}  // namespace platform
