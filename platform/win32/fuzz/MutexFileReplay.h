#pragma once
// What must hold for any bytes found in a named mutex's file while a thread of this process owns
// it, shared by the fuzz target and the test that replays its corpus: nothing crashes; the owner
// still lets it go; a wait of another thread meanwhile times out, not taking it beside the owner;
// the mutex can be taken and let go again (abandoned or not); and once its handles are closed,
// its file is gone.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::testing {

// Puts the bytes in place of the file's content.
inline void overwriteMutexFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    (void)!::ftruncate(fd, 0);
    (void)!::pwrite(fd, data, size, 0);
    ::close(fd);
}

// root: the platform root the process uses.
inline bool survivesMutexFile(const std::string& root, const std::uint8_t* data, std::size_t size) {
    const std::string path = root + "/run/mutex/mutex-Zt-Fuzzed";
    HANDLE mutex = CreateMutexW(nullptr, TRUE, u"Zt-Fuzzed");
    if (!mutex) return false;
    overwriteMutexFile(path, data, size);
    DWORD otherWait = WAIT_FAILED;
    std::thread other([&otherWait] {
        HANDLE same = OpenMutexW(SYNCHRONIZE, FALSE, u"Zt-Fuzzed");
        otherWait = WaitForSingleObject(same, 1);
        CloseHandle(same);
    });
    other.join();
    bool sound = otherWait == WAIT_TIMEOUT;
    sound = ReleaseMutex(mutex) && sound;
    overwriteMutexFile(path, data, size);
    const DWORD taken = WaitForSingleObject(mutex, 0);
    sound = (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) && sound;
    sound = ReleaseMutex(mutex) && sound;
    CloseHandle(mutex);
    struct stat left{};
    return ::stat(path.c_str(), &left) != 0 && sound;
}

}  // namespace platform::testing
