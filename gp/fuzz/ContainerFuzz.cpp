// Opens arbitrary bytes as a file container (split into up to four part files) and walks every
// item. A container file is outside input: nothing in it may crash, hang or exhaust the program.
#include "ContainerWalk.h"

#include "QV/GP/FileTypeRegistry.h"

#include "platform/testing.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// The part files of every input are written here once per execution: a folder in memory
// (/dev/shm) when there is one, so a million runs neither wait for nor wear the disk.
std::filesystem::path folder() {
    static const std::filesystem::path path = [] {
        const char* base = std::getenv("TMPDIR");
        std::error_code error;
        const bool inMemory = !base && std::filesystem::is_directory("/dev/shm", error);
        std::filesystem::path p = std::filesystem::path(base ? base : inMemory ? "/dev/shm" : "/tmp") /
                                  ("gp_container_fuzz." + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        platform::testing::setDrive('F', p.string(), DRIVE_FIXED);
        QV::GP::FileTypeRegistry::init();
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (containerfuzz::layOut(data, size, folder())) containerfuzz::walk(u"F:\\c.ctn");
    return 0;
}
