// Start and stop of the XML library wrapper.
#include "QV/GP/InitXML.h"

#include "QV/GP/FatalError.h"
#include "QV/GP/Init.h"
#include "Common/VersionCheck.h"

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

namespace {

// The lines these checks report, which identify them in a fatal-error report.
constexpr int kLineSecondStart = 55;
constexpr QV::GP::DETAIL::tVersionCheckLines kVersionLines = {113, 116, 119};

bool started = false;
bool parserStarted = false;  // Terminate only after an Initialize that succeeded

}  // namespace

bool Init_XML(std::uint32_t version, std::uint32_t build) {
    if (started) QV::GP::fatalError(__FILE__, kLineSecondStart);
    QV::GP::checkVersion(QV::GP::kVersion, QV::GP::kBuild);
    QV::GP::DETAIL::checkVersionPair(version, build, QV::GP::kXmlVersion, QV::GP::kXmlBuild, __FILE__, kVersionLines);
    try {
        xercesc::XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
        parserStarted = true;
    } catch (const xercesc::XMLException&) {
        // The parser library is not needed to run; nothing here parses.
    }
    started = true;
    return true;
}

void Deinit_XML() {
    if (!started) return;
    started = false;
    if (parserStarted) xercesc::XMLPlatformUtils::Terminate();
    parserStarted = false;
}
