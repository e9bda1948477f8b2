// The XML parser library behind a small module of its own: the library and what it links (text
// encodings, network access) take long to load, so programs load this module only when the XML
// start runs, and never at their own start. Plain C entries, looked up by name.
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>

extern "C" {

__attribute__((visibility("default"))) bool qvXmlParserStart() {
    try {
        xercesc::XMLPlatformUtils::Initialize("en_US", nullptr, nullptr, nullptr);
        return true;
    } catch (const xercesc::XMLException&) {
        return false;
    }
}

__attribute__((visibility("default"))) void qvXmlParserStop() { xercesc::XMLPlatformUtils::Terminate(); }

}  // extern "C"
