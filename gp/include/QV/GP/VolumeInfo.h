#pragma once
// The computer's logical drives that hold a medium, kept up to date by the library's own device
// listener.
#include "QV/GP/FilePath.h"
#include "QV/GP/String.h"

#include <cstdint>

namespace QV::GP {

class VolumeInfo {
public:
    enum eVolumeClass : std::int32_t { Fixed = 1, CdRom = 2, Floppy = 4, Removable = 8, Network = 16 };

    struct tVolume {
        String drive;  // letter and colon
        std::int32_t volumeClass = 0;
        char16_t letter = 0;  // upper case
    };

    class Callback {
    public:
        virtual void onVolumeChange(bool removed, const tVolume& volume) = 0;

    protected:
        ~Callback() = default;
    };

    // Empty filters match everything.
    struct tWatcher {
        String driveFilter;
        std::int32_t classMask = 0;
        std::int32_t letterFilter = 0;
        Callback* callback = nullptr;
    };

    // Scans the drives and registers the library's device listener; true.
    static bool start();
    static void stop();
    static void addWatcher(const tWatcher& watcher);

    // Rebuilds the list; the caller holds the volume-list lock. True when it holds a volume.
    static bool rescanInternal();
    // The first volume whose drive equals the text exactly.
    static bool find(const String& drive, tVolume& volume);
    // find with the path's drive in upper case.
    static bool findByPath(const FilePath& path, tVolume& volume);
    // After a volume broadcast: an arrival rescans, a removal drops the volume; then the
    // matching watchers hear of it.
    static void update(bool removed, const tVolume& volume);
    // Fixed and network volumes always; others when the device answers the medium check (or
    // cannot be opened for it).
    static bool hasMedium(const tVolume& volume);
};

}  // namespace QV::GP
