// Start and stop of the library, and the version check of every library start.
#include "QV/GP/Init.h"

#include "Common/LibraryState.h"
#include "Common/LibrarySteps.h"
#include "Common/VersionCheck.h"
#include "QV/GP/FatalError.h"

#include <ole2.h>

#include <exception>

namespace QV::GP {
namespace {

// The lines these checks report, which identify them in a fatal-error report.
constexpr int kLineSecondStart = 70;
constexpr DETAIL::tVersionCheckLines kVersionLines = {229, 232, 235};

constexpr std::size_t kMaxNameUnits = 255;

String storedName(const char16_t* name) {
    if (!name) return u"Quorvane";
    String stored(name);
    if (stored.size() > kMaxNameUnits) {
        stored.resize(kMaxNameUnits);
        // Never keep half of a surrogate pair.
        if (stored.back() >= 0xD800 && stored.back() <= 0xDBFF) stored.pop_back();
    }
    return stored;
}

// False when a required step failed or any step raised.
bool runSteps(const std::vector<DETAIL::tStartStep>& steps) {
    try {
        for (const DETAIL::tStartStep& step : steps)
            if (!step.start() && step.required) return false;
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

DETAIL::LibraryState& DETAIL::libraryState() {
    static LibraryState state;
    return state;
}

void DETAIL::checkVersionPair(std::uint32_t version, std::uint32_t build, std::uint32_t expectedVersion,
                              std::uint32_t expectedBuild, const char* sourceFile, const tVersionCheckLines& lines) {
    if (version != expectedVersion) fatalError(sourceFile, lines.version);
    if ((build & 0xFFFF) != (expectedBuild & 0xFFFF)) fatalError(sourceFile, lines.buildLow);
    if ((build >> 16) != (expectedBuild >> 16)) fatalError(sourceFile, lines.buildHigh);
}

void checkVersion(std::uint32_t version, std::uint32_t build) {
    DETAIL::checkVersionPair(version, build, kVersion, kBuild, __FILE__, kVersionLines);
}

void allocateTlsSlot() {
    DETAIL::LibraryState& state = DETAIL::libraryState();
    if (state.tlsSlotAllocated) return;
    const DWORD slot = TlsAlloc();
    state.tlsSlot = slot == TLS_OUT_OF_INDEXES ? 0 : slot;
    state.tlsSlotAllocated = true;
}

std::uint32_t tlsSlot() { return DETAIL::libraryState().tlsSlot; }

std::uint32_t applicationCode() { return DETAIL::libraryState().applicationCode; }

const String& applicationName() { return DETAIL::libraryState().applicationName; }

void setNotificationsEnabled(bool enabled) { DETAIL::libraryState().notificationsEnabled = enabled; }

bool notificationsEnabled() { return DETAIL::libraryState().notificationsEnabled; }

}  // namespace QV::GP

using namespace QV::GP;

bool Init_GP(std::uint32_t applicationCode, const char16_t* applicationName, std::uint32_t gpVersion,
             std::uint32_t gpBuild) {
    DETAIL::LibraryState& state = DETAIL::libraryState();
    if (state.started) fatalError(__FILE__, kLineSecondStart);
    checkVersion(gpVersion, gpBuild);
    state.applicationCode = applicationCode;
    state.applicationName = storedName(applicationName);

    if (!runSteps(DETAIL::serviceStartSteps())) {
        Deinit_GP();
        return false;
    }
    OleInitialize(nullptr);
    runSteps(DETAIL::lateStartSteps());
    state.started = true;
    return true;
}

void Deinit_GP() {
    for (const DETAIL::tStopStep& step : DETAIL::stopSteps()) step.stop();
    DETAIL::libraryState().started = false;
}
