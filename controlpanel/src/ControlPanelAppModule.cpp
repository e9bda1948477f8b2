#include "QV/ControlPanelAppModule.h"

#include "QV/ControlPanelApp.h"
#include "QV/GP/Init.h"
#include "QV/GP/InitXML.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/UIA/Init.h"
#include "platform/RegistryStore.h"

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
    // A setting that cannot be stored, or a damaged registry file, is told the same way: on
    // standard error and in the log, once.
    platform::setRegistryReportSink([](const std::string& line) {
        const auto colon = line.find(": ");
        Tessel::LibraryContext::instance()->getSkinReporter().report(GP::utf8ToWide(line.substr(0, colon).c_str()),
                                                                     GP::utf8ToWide(line.substr(colon + 2).c_str()));
    });
    auto* application = new ControlPanelApp;
    const bool started = setApplication(application);
    failedToStart_ = !started && application->getStartResult() != ControlPanelApp::eStartResult::OtherInstanceRuns;
    return started;
}

void ControlPanelAppModule::terminate(bool) {
    deleteApplication();
    platform::setRegistryReportSink(nullptr);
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
