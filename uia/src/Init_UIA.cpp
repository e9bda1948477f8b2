// Start and stop of the UI abstraction.
#include "QV/UIA/Init.h"

#include "DETAIL/LibraryParts.h"
#include "QV/GP/FatalError.h"
#include "QV/GP/Init.h"
#include "QV/UIA/Cursors.h"
#include "QV/UIA/Keys.h"
#include "QV/UIA/Monitors.h"

namespace QV::UIA {
namespace {

constexpr const char* kSource = ".\\src\\Init_UIA";

}  // namespace

void checkVersion(std::uint32_t version, std::uint32_t build) {
    if (version != kVersion || (build & 0xFFFF) != (kBuild & 0xFFFF))
        GP::fatalError(kSource, version == kVersion ? 157 : 154);
    if ((build >> 16) != (kBuild >> 16)) GP::fatalError(kSource, 160);
}

}  // namespace QV::UIA

bool Init_UIA(std::uint32_t version, std::uint32_t build) {
    using namespace QV::UIA;
    QV::GP::checkVersion(QV::GP::kVersion, QV::GP::kBuild);
    checkVersion(version, build);
    if (!MonitorList::isBuilt()) MonitorList::build();
    const bool started = initKeyTables() && DETAIL::startFontCache() && DETAIL::registerWindowClasses() &&
                         registerCursors() && DETAIL::createAsyncEventWindow();
    if (!started) Deinit_UIA();
    return started;
}

void Deinit_UIA() {
    using namespace QV::UIA;
    DETAIL::destroyAsyncEventWindow();
    releaseCursors();
    DETAIL::unregisterWindowClasses();
    DETAIL::stopFontCache();
    MonitorList::release();
}
