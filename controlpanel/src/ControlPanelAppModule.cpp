#include "QV/ControlPanelAppModule.h"

#include "QV/ControlPanelApp.h"
#include "QV/GP/Init.h"
#include "QV/GP/InitXML.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/UIA/Init.h"

namespace QV {
namespace {

// "QVCP", first character in the most significant byte.
constexpr std::uint32_t kApplicationCode = ('Q' << 24) | ('V' << 16) | ('C' << 8) | 'P';

}  // namespace

bool ControlPanelAppModule::initialize() {
    // The library starts report their failures themselves; the application's start decides.
    Init_GP(kApplicationCode, ControlPanelApp::kTitle, 0x2030000, 0x70002);
    Init_UIA(0x4010000, 0x70002);
    Init_Tessel(0x10000, 0x70002);
    Init_XML(0x2000000, 0x70002);
    Tessel::setSkinFolderEnabled(true);
    Tessel::LibraryContext::instance()->getSkinReporter().setLogFile(log_.get());
    auto* application = new ControlPanelApp;
    const bool started = setApplication(application);
    failedToStart_ = !started && application->getStartResult() != ControlPanelApp::eStartResult::OtherInstanceRuns;
    return started;
}

void ControlPanelAppModule::terminate(bool) {
    deleteApplication();
    Deinit_XML();
    Deinit_Tessel();
    Deinit_UIA();
    Deinit_GP();
}

int ControlPanelAppModule::run(HINSTANCE instance) {
    failedToStart_ = false;
    UIA::startModule(instance);
    UIA::runModule();
    return failedToStart_ ? 1 : 0;
}

}  // namespace QV
