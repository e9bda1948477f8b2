// Start and stop of the XML library wrapper.
#include "QV/GP/InitXML.h"

#include "QV/GP/FatalError.h"
#include "QV/GP/Init.h"
#include "Common/VersionCheck.h"

#include <dlfcn.h>

#include <thread>

namespace {

// The lines these checks report, which identify them in a fatal-error report.
constexpr int kLineSecondStart = 55;
constexpr QV::GP::DETAIL::tVersionCheckLines kVersionLines = {113, 116, 119};

using tParserStart = bool (*)();
using tParserStop = void (*)();

bool started = false;
// Loads the parser's module and starts the parser. Nothing here parses, so the program's start
// does not wait for it: the load runs beside it and the stop waits for its end.
std::thread parserLoad;
tParserStop parserStop = nullptr;  // set only after a start that succeeded

void loadParser() {
    void* module = dlopen(ZT_XML_PARSER_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (!module) module = dlopen(ZT_XML_PARSER_MODULE_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!module) return;  // the parser library is not needed to run
    // The module stays loaded: the parser library's own statics outlive its stop.
    const auto start = reinterpret_cast<tParserStart>(dlsym(module, "qvXmlParserStart"));
    const auto stop = reinterpret_cast<tParserStop>(dlsym(module, "qvXmlParserStop"));
    if (start && stop && start()) parserStop = stop;
}

}  // namespace

bool Init_XML(std::uint32_t version, std::uint32_t build) {
    if (started) QV::GP::fatalError(__FILE__, kLineSecondStart);
    QV::GP::checkVersion(QV::GP::kVersion, QV::GP::kBuild);
    QV::GP::DETAIL::checkVersionPair(version, build, QV::GP::kXmlVersion, QV::GP::kXmlBuild, __FILE__, kVersionLines);
    parserLoad = std::thread(loadParser);
    started = true;
    return true;
}

void Deinit_XML() {
    if (!started) return;
    started = false;
    if (parserLoad.joinable()) parserLoad.join();
    if (parserStop) parserStop();
    parserStop = nullptr;
}
