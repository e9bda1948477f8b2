#include "Common/LibrarySteps.h"

#include "Common/LibraryState.h"
#include "QV/GP/DeviceNotification.h"
#include "QV/GP/Elevation.h"
#include "QV/GP/FileTypeRegistry.h"
#include "QV/GP/Init.h"
#include "QV/GP/Log.h"
#include "QV/GP/SystemInfo.h"
#include "QV/GP/Thread.h"
#include "QV/GP/VolumeInfo.h"
#include "Registry/RegistryLock.h"
#include "Threads/CriticalSectionPool.h"

#include <ole2.h>

namespace QV::GP::DETAIL {
namespace {

bool startCriticalSectionPool() {
    if (!CriticalSectionPool::instance().start()) return false;
    libraryState().poolStarted = true;
    return true;
}

void releaseCriticalSectionPool() {
    if (!libraryState().poolStarted) return;
    CriticalSectionPool::instance().release();
    libraryState().poolStarted = false;
}

void dropSettingsProvider() {
    RegistryLockGuard guard;  // the lock is already gone here, so this guard does not lock
    LibraryState& state = libraryState();
    if (!state.settingsProvider) return;
    state.settingsProvider->flush();
    state.settingsProvider.reset();
}

void freeTlsSlot() {
    LibraryState& state = libraryState();
    if (state.tlsSlot != 0) TlsFree(state.tlsSlot);
    state.tlsSlot = 0;
    state.tlsSlotAllocated = false;
}

void stopOle() {
    if (libraryState().started) OleUninitialize();
}

}  // namespace

const std::vector<tStartStep>& serviceStartSteps() {
    static const std::vector<tStartStep> steps = {
        {"TLS slot", [] { allocateTlsSlot(); return true; }, false},
        {"system probe", [] { probeSystem(systemInfoRecord()); return true; }, false},
        {"SIMD level", [] { updateSimdLevel(systemInfoRecord()); return true; }, false},
        {"critical-section pool", startCriticalSectionPool, true},
        {"CMPXCHG16B probe", [] { probeCmpxchg16b(systemInfoRecord()); return true; }, false},
        {"main thread", [] { return MainThread::createInstance(); }, true},
        {"file types", FileTypeRegistry::init, false},
        {"device-notification window", [] { return !notificationsEnabled() || DeviceNotification::start(); }, true},
        {"volume list", VolumeInfo::start, false},
    };
    return steps;
}

const std::vector<tStartStep>& lateStartSteps() {
    static const std::vector<tStartStep> steps = {
        {"elevation COM support", initElevation, false},
        {"registry lock", createRegistryLock, false},
    };
    return steps;
}

const std::vector<tStopStep>& stopSteps() {
    static const std::vector<tStopStep> steps = {
        {"registry lock", deleteRegistryLock},
        {"settings provider", dropSettingsProvider},
        {"elevation COM support", shutdownElevation},
        {"file types", FileTypeRegistry::shutdown},
        {"volume list", VolumeInfo::stop},
        {"device-notification window", DeviceNotification::stop},
        {"main thread", MainThread::deleteInstance},
        {"critical-section pool", releaseCriticalSectionPool},
        {"TLS slot", freeTlsSlot},
        {"OLE", stopOle},
        {"log channels", Log::clearChannels},
    };
    return steps;
}

}  // namespace QV::GP::DETAIL
