/*
 * Starts and stops the library. Init_Tessel checks the GP and Tessel versions, prepares the region
 * rectangle pool, and creates the single library context together with its engine style service.
 * Deinit_Tessel deletes the context and then shuts the pool down. Calling Init_Tessel again while
 * the library is started is a fatal error.
 */
#include "QV/GP/FatalError.h"
#include "QV/GP/Init.h"
#include "QV/GP/Region.h"
#include "QV/Tessel/LibraryContext.h"
#include "EngineStyleService.h"

namespace QV::Tessel {
namespace {

constexpr const char* kSource = ".\\src\\Init_Tessel";
constexpr std::uint32_t kVersion = 0x10000;

bool started = false;
LibraryContext* context = nullptr;
bool skinFolderEnabled = false;

}  // namespace

LibraryContext::LibraryContext() = default;

// The style service first, then the picture cache, then the font cache.
LibraryContext::~LibraryContext() {
    styleService_.reset();
    pictureCache_.clear();
    fontCache_.clear();
}

LibraryContext* LibraryContext::instance() { return context; }

LibraryContext* getLibraryContext() { return context; }

void setSkinFolderEnabled(bool on) { skinFolderEnabled = on; }

bool getSkinFolderEnabled() { return skinFolderEnabled; }

// Any mismatch stops the program through GP::fatalError. The build word is checked in its low and
// high 16 bits separately.
void checkVersion(std::uint32_t version, std::uint32_t build) {
    if (version != kVersion) GP::fatalError(kSource, 104);
    if ((build & 0xFFFF) != 2) GP::fatalError(kSource, 107);
    if ((build >> 16) != 7) GP::fatalError(kSource, 110);
}

}  // namespace QV::Tessel

bool Init_Tessel(std::uint32_t version, std::uint32_t build) {
    using namespace QV;
    if (Tessel::started) GP::fatalError(Tessel::kSource, 53);
    GP::checkVersion(GP::kVersion, GP::kBuild);
    Tessel::checkVersion(version, build);
    GP::Region::initRectPool();
    Tessel::context = new Tessel::LibraryContext();
    // The context itself is passed as the service's StyleResources, so the context must exist
    // before the service is made.
    Tessel::context->setStyleService(std::make_unique<Tessel::EngineStyleService>(Tessel::context));
    Tessel::started = true;
    return true;
}

void Deinit_Tessel() {
    using namespace QV;
    // Deleting the context runs its destructor, so the style service and the caches are gone
    // before the rect pool shuts down.
    delete Tessel::context;
    Tessel::context = nullptr;
    GP::Region::shutdownRectPool();
    Tessel::started = false;
}
