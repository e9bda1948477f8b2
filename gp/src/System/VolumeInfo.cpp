#include "QV/GP/VolumeInfo.h"

#include "QV/GP/DeviceNotification.h"
#include "QV/GP/FormatString.h"
#include "QV/GP/Init.h"
#include "QV/GP/Log.h"
#include "Threads/CriticalSectionGuard.h"

#include <ioapiset.h>
#include <windows.h>
#include <winioctl.h>

#include <vector>

namespace QV::GP {
namespace {

constexpr const char* kChannel = "+GP.VolumeInfo.rescanInternal";

struct VolumeState {
    bool initialised = false;
    std::vector<VolumeInfo::tVolume> volumes;
    std::vector<VolumeInfo::tWatcher> watchers;
    CRITICAL_SECTION volumeLock;
    CRITICAL_SECTION watcherLock;
};

VolumeState& state() {
    static VolumeState s;
    return s;
}

using Section = DETAIL::CriticalSectionGuard;

// Keeps the volume list current on volume broadcasts.
class DeviceNotificationHelper : public DeviceNotificationListener {
public:
    void onVolumeChange(bool removed, const char16_t* letter) override {
        VolumeInfo::tVolume volume;
        volume.drive = String(1, letter[0]) + u":";
        volume.letter = letter[0];
        VolumeInfo::update(removed, volume);
    }
};

DeviceNotificationHelper& helper() {
    static DeviceNotificationHelper h;
    return h;
}

void log(const String& message) {
    if (Log::isChannelEnabled(kChannel)) Log::write(kChannel, message);
}

std::int32_t classOf(UINT type, char16_t letter) {
    switch (type) {
    case DRIVE_NO_ROOT_DIR: log(u"DriveType DRIVE_NO_ROOT_DIR detected!?!"); return VolumeInfo::Fixed;
    case DRIVE_REMOVABLE: return letter == u'A' || letter == u'B' ? VolumeInfo::Floppy : VolumeInfo::Removable;
    case DRIVE_FIXED:
    case DRIVE_RAMDISK: return VolumeInfo::Fixed;
    case DRIVE_REMOTE: return VolumeInfo::Network;
    case DRIVE_CDROM: return VolumeInfo::CdRom;
    }
    log(formatString(u"unknown DriveType: %d", static_cast<int>(type)));
    return 0;
}

bool matches(const VolumeInfo::tWatcher& w, const VolumeInfo::tVolume& v) {
    return (w.driveFilter.empty() || w.driveFilter == v.drive) && (w.classMask == 0 || (w.classMask & v.volumeClass)) &&
           (w.letterFilter == 0 || w.letterFilter == v.letter);
}

}  // namespace

bool VolumeInfo::start() {
    VolumeState& s = state();
    if (!s.initialised) {
        InitializeCriticalSection(&s.volumeLock);
        InitializeCriticalSection(&s.watcherLock);
        s.initialised = true;
    }
    {
        Section lock(s.volumeLock);
        rescanInternal();
    }
    if (notificationsEnabled()) DeviceNotification::addListener(&helper());
    return true;
}

void VolumeInfo::stop() {
    VolumeState& s = state();
    if (!s.initialised) return;
    if (notificationsEnabled()) DeviceNotification::removeListener(&helper());
    s.volumes.clear();
    s.watchers.clear();
    DeleteCriticalSection(&s.volumeLock);
    DeleteCriticalSection(&s.watcherLock);
    s.initialised = false;
}

void VolumeInfo::addWatcher(const tWatcher& watcher) {
    VolumeState& s = state();
    if (!s.initialised) return;
    Section lock(s.watcherLock);
    s.watchers.push_back(watcher);
}

bool VolumeInfo::rescanInternal() {
    VolumeState& s = state();
    s.volumes.clear();
    const DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    std::vector<WCHAR> strings(needed + 1, 0);
    GetLogicalDriveStringsW(needed, strings.data());
    for (size_t at = 0; at + 3 < strings.size() && strings[at]; at += 4) {
        WCHAR* entry = &strings[at];
        entry[0] = static_cast<WCHAR>(reinterpret_cast<ULONG_PTR>(CharUpperW(reinterpret_cast<LPWSTR>(ULONG_PTR(entry[0])))));
        const String root(entry, 3);
        FilePath path(root);
        tVolume volume;
        volume.drive = path.getDrive();
        volume.letter = entry[0];
        volume.volumeClass = classOf(GetDriveTypeW(root.c_str()), volume.letter);
        if (volume.volumeClass == Floppy || hasMedium(volume)) s.volumes.push_back(volume);
    }
    return !s.volumes.empty();
}

bool VolumeInfo::find(const String& drive, tVolume& volume) {
    VolumeState& s = state();
    if (!s.initialised) return false;
    Section lock(s.volumeLock);
    for (const tVolume& v : s.volumes) {
        if (v.drive != drive) continue;
        volume = v;
        return true;
    }
    return false;
}

bool VolumeInfo::findByPath(const FilePath& path, tVolume& volume) {
    String drive = path.getDrive();
    CharUpperBuffW(drive.data(), static_cast<DWORD>(drive.size()));
    return find(drive, volume);
}

void VolumeInfo::update(bool removed, const tVolume& volume) {
    VolumeState& s = state();
    if (!s.initialised) return;
    tVolume changed = volume;
    {
        Section lock(s.volumeLock);
        if (!removed) rescanInternal();
        for (auto it = s.volumes.begin(); it != s.volumes.end(); ++it) {
            if (it->drive != volume.drive) continue;
            changed.volumeClass = it->volumeClass;
            if (removed) s.volumes.erase(it);
            break;
        }
    }
    Section lock(s.watcherLock);
    for (size_t i = s.watchers.size(); i-- > 0;) {
        const tWatcher& w = s.watchers[i];
        if (w.callback && matches(w, changed)) w.callback->onVolumeChange(removed, changed);
    }
}

bool VolumeInfo::hasMedium(const tVolume& volume) {
    if (volume.volumeClass == Fixed || volume.volumeClass == Network) return true;
    const String device = String(u"\\\\.\\") + volume.drive.substr(0, 1) + u":";
    HANDLE handle = CreateFileW(device.c_str(), 0x80000000, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return true;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(handle, IOCTL_STORAGE_CHECK_VERIFY, nullptr, 0, nullptr, 0, &returned, nullptr);
    CloseHandle(handle);
    return ok != FALSE;
}

}  // namespace QV::GP
