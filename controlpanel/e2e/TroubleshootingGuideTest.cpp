// The troubleshooting guide as a reader gets it from the build: a PDF of more than one page whose
// text quotes the panel's messages as the panel shows them, read back with poppler's tools.
#include "QV/DRV/GUI/InfoMessageTable.h"
#include "QV/GP/TextConversion.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace e2e {
namespace {

const std::string kGuide =
    std::string(ZT_BUILD_DIR) + "/install/Documentation/Troubleshooting/Audio Interfaces Troubleshooting Guide.pdf";

// What a command prints for the guide (named after the command's words), its blanks and line
// ends made single blanks.
std::string outputFor(const std::string& command, const std::string& after = "") {
    std::string text;
    if (FILE* out = ::popen((command + " '" + kGuide + "'" + after + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
        ::pclose(out);
    }
    std::string single;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f';
        if (!blank)
            single += c;
        else if (!single.empty() && single.back() != ' ')
            single += ' ';
    }
    return single;
}

TEST(TroubleshootingGuideTest, TheGuideIsAPdfOfPagesThatQuotesThePanelsMessages) {
    using namespace QV::DRV::GUI;
    const std::string info = outputFor("pdfinfo");
    const std::size_t pages = info.find("Pages: ");
    ASSERT_NE(pages, std::string::npos) << "pdfinfo read no PDF at " << kGuide << ": " << info;
    EXPECT_GE(std::stoi(info.substr(pages + 7)), 2) << info;

    const std::string text = outputFor("pdftotext", " -");
    struct Case {
        std::int32_t code;
        bool whole;  // quoted whole, else its first sentence
    } cases[] = {
        {InfoNoDevice, true},
        {InfoNoStreaming, true},
        {InfoProcessBufferAdapted, false},
        {InfoUSBConnectionError, false},
        {InfoDropOutsRaiseBuffer, false},
        {InfoPerformanceRaiseBuffer, false},
    };
    for (const Case& c : cases) {
        std::string message = QV::GP::wideToUtf8(InfoMessageTable.at(c.code).c_str());
        if (!c.whole) message = message.substr(0, message.find_first_of(".\n") + 1);
        EXPECT_NE(text.find(message), std::string::npos) << "the guide does not quote \"" << message << "\"";
    }
    // The panel's answer where no viewer opens the guide, and what to do then.
    EXPECT_NE(text.find("Error opening Troubleshoot.pdf."), std::string::npos);
    EXPECT_NE(text.find("Audio Interfaces Troubleshooting Guide.pdf"), std::string::npos);
}

}  // namespace
}  // namespace e2e
