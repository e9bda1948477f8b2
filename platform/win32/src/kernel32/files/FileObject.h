#pragma once
// The kernel objects behind file handles: an open file (from CreateFileW, or the run time's
// descriptor of a C stream from _get_osfhandle) and a volume device (\\.\X:).
#include "kernel32/Handles.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace platform::win32 {

class FileObject : public platform::Object {
public:
    FileObject(int fd, bool owned) : fd_(fd), owned_(owned) {}
    ~FileObject() override;
    const char* typeName() const override { return "File"; }
    int fd() const { return fd_; }

    // Byte-range locks of this handle (its open file description).
    DWORD lock(std::uint64_t offset, std::uint64_t length, bool exclusive, bool wait);
    DWORD unlock(std::uint64_t offset, std::uint64_t length);

private:
    int fd_;
    bool owned_;
    std::mutex mutex_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> locks_;
};

class VolumeObject : public platform::Object {
public:
    explicit VolumeObject(char16_t letter) : letter_(letter) {}
    const char* typeName() const override { return "Volume"; }
    char16_t letter() const { return letter_; }

private:
    char16_t letter_;
};

// DeviceIoControl on a volume handle: only the medium check is answered.
BOOL volumeIoControl(const VolumeObject& volume, DWORD code);

}  // namespace platform::win32
