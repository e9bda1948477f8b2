/*
 * Tests the library start and stop through Init_GP and Deinit_GP, the settings provider hook,
 * clearing of the log channels, the fatal-error report, and the start of the XML parser library.
 * The tests check that Init_GP records the application code and name, allocates a TLS slot,
 * registers the main thread, fills the system info, and starts OLE on the calling thread.
 * Deinit_GP undoes this, except that the name is kept, and it may also be called when nothing was
 * started. The fixture's TearDown always stops the library and clears the TLS-failure switch, so a
 * test may end with the library still running. The death tests run the fatal paths in child
 * processes and match the report written to standard error.
 */
#include "QV/GP/FatalError.h"
#include "QV/GP/Init.h"
#include "QV/GP/InitXML.h"
#include "QV/GP/Log.h"
#include "QV/GP/Mutex.h"
#include "QV/GP/SettingsProvider.h"
#include "QV/GP/SystemInfo.h"
#include "QV/GP/Thread.h"

#include "platform/testing.h"

#include <ole2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>

using namespace QV::GP;

namespace {
constexpr std::uint32_t kCode = ('Q' << 24) | ('V' << 16) | ('C' << 8) | 'P';
const char16_t kTitle[] = u"Quorvane Zentrel Control Panel";

// The box the stand-in writes to standard error: "[caption]" and the text.
std::string boxPattern(const std::string& caption, const std::string& text) {
    // The square brackets are escaped because the result is used as a death-test regular
    // expression.
    return "\\[" + caption + "\\]\n" + text;
}
}  // namespace

class InitTest : public ::testing::Test {
protected:
    void TearDown() override {
        Deinit_GP();
        platform::testing::setTlsAllocFails(false);
    }
};

TEST_F(InitTest, StartsAndStopsAgainWithAFreshTlsSlot) {
    ASSERT_TRUE(Init_GP(kCode, kTitle, kVersion, kBuild));
    EXPECT_EQ(applicationCode(), kCode);
    EXPECT_EQ(applicationName(), kTitle);
    EXPECT_NE(tlsSlot(), 0u);
    EXPECT_NE(MainThread::registered(), nullptr);
    EXPECT_GE(systemInfo().processorCount, 1u);
    EXPECT_NE(systemInfo().cmpxchg16b, 0u);
    // S_FALSE means COM was already initialized on this thread.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // OLE is started on this thread
    CoUninitialize();

    Deinit_GP();
    EXPECT_EQ(tlsSlot(), 0u);
    EXPECT_EQ(MainThread::registered(), nullptr);
    EXPECT_EQ(applicationName(), kTitle);  // kept for a late fatal error
    // S_OK means this is the first initialization on the thread, so the stop uninitialized OLE.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();

    ASSERT_TRUE(Init_GP(kCode, kTitle, kVersion, kBuild));
    // Restarting after a stop allocates a new TLS slot.
    EXPECT_NE(tlsSlot(), 0u);
}

TEST_F(InitTest, DeinitWithoutStartDoesNoHarm) {
    Deinit_GP();
    Deinit_GP();
    // Calling the stop twice without a start leaves OLE uninitialized and still allows a later
    // start.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
    EXPECT_TRUE(Init_GP(kCode, kTitle, kVersion, kBuild));
}

TEST_F(InitTest, ApplicationNameIsCutWithoutSplittingASurrogatePair) {
    String name(300, u'n');
    ASSERT_TRUE(Init_GP(kCode, name.c_str(), kVersion, kBuild));
    // The name is cut to 255 UTF-16 units.
    EXPECT_EQ(applicationName(), String(255, u'n'));
    Deinit_GP();
    // Indices 254 and 255 now hold a surrogate pair. Keeping 255 units would end on the high
    // surrogate, so the name is cut to 254 units instead.
    name[254] = 0xD83C;
    name[255] = 0xDFB5;
    ASSERT_TRUE(Init_GP(kCode, name.c_str(), kVersion, kBuild));
    EXPECT_EQ(applicationName(), String(254, u'n'));
    Deinit_GP();
    ASSERT_TRUE(Init_GP(kCode, nullptr, kVersion, kBuild));
    // A null name falls back to the library's default name.
    EXPECT_EQ(applicationName(), u"Quorvane");
}

TEST_F(InitTest, FailedTlsAllocLeavesSlotZeroAndStillStarts) {
    platform::testing::setTlsAllocFails(true);
    // A failed TLS allocation leaves the slot at 0 but does not stop the start.
    ASSERT_TRUE(Init_GP(kCode, kTitle, kVersion, kBuild));
    EXPECT_EQ(tlsSlot(), 0u);
    allocateTlsSlot();  // counts as allocated
    platform::testing::setTlsAllocFails(false);
    // Even once allocation works again, the earlier attempt still counts, so no new slot is taken.
    allocateTlsSlot();
    EXPECT_EQ(tlsSlot(), 0u);
}

TEST_F(InitTest, FailedStartTakesTheLibraryDownAndLeavesMutexesUsable) {
    // Creating the main-thread instance beforehand makes the start's main-thread step fail.
    ASSERT_TRUE(MainThread::createInstance());  // the main-thread step will fail
    EXPECT_FALSE(Init_GP(kCode, kTitle, kVersion, kBuild));
    // The failed start undoes its earlier steps: there is no slot and no registered main thread,
    // and OLE was not started.
    EXPECT_EQ(tlsSlot(), 0u);
    EXPECT_EQ(MainThread::registered(), nullptr);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);  // OLE was never started
    CoUninitialize();
    {
        Mutex later;  // made after the failed start
        // Mutexes still initialize and lock after the failed start.
        ASSERT_TRUE(later.init());
        Mutex::ScopedLock hold(later);
    }
    EXPECT_TRUE(Init_GP(kCode, kTitle, kVersion, kBuild));
}

namespace {
// Answers only "Locale" and counts flushes and destructions in static counters. The tests read
// these as differences because the counters live for the whole process.
class CountingProvider : public SettingsProvider {
public:
    static inline int flushes = 0;
    static inline int deleted = 0;
    ~CountingProvider() override { ++deleted; }
    bool get(const char* name, String& value, int) override {
        if (std::string(name) != "Locale") return false;
        value = u"fr-CA";
        return true;
    }
    void flush() override { ++flushes; }
};
}  // namespace

TEST_F(InitTest, SettingsComeFromTheProviderOrTheDefault) {
    const int flushes = CountingProvider::flushes, deleted = CountingProvider::deleted;
    String value;
    // Before the start there is no provider, so the default is returned and the call reports
    // false.
    EXPECT_FALSE(getSetting("Locale", "ENG", value, 0));
    EXPECT_EQ(value, u"ENG");
    ASSERT_TRUE(Init_GP(kCode, kTitle, kVersion, kBuild));
    installSettingsProvider(std::make_unique<CountingProvider>());
    EXPECT_TRUE(getSetting("Locale", "ENG", value, 0));
    EXPECT_EQ(value, u"fr-CA");
    // A name the provider does not answer also falls back to the default.
    EXPECT_FALSE(getSetting("Other", "x", value, 0));
    EXPECT_EQ(value, u"x");
    Deinit_GP();
    // The stop flushes the provider once and then destroys it.
    EXPECT_EQ(CountingProvider::flushes, flushes + 1);
    EXPECT_EQ(CountingProvider::deleted, deleted + 1);
}

TEST_F(InitTest, DeinitEmptiesTheLogChannels) {
    ASSERT_TRUE(Init_GP(kCode, kTitle, kVersion, kBuild));
    Log::setMode(Log::eListed);
    Log::addChannel("Halbus");
    // A channel added as "Halbus" in listed mode also enables the sub-name "Halbus.USBDevice".
    EXPECT_TRUE(Log::isChannelEnabled("Halbus.USBDevice"));
    Deinit_GP();
    EXPECT_FALSE(Log::isChannelEnabled("Halbus.USBDevice"));
    // The log mode is set back because the stop empties only the channels.
    Log::setMode(Log::eAlwaysOnOnly);
}

using InitDeathTest = InitTest;

TEST_F(InitDeathTest, VersionChecksReportTheirLines) {
    struct Case {
        std::uint32_t version, build;
        const char* line;
    };
    // Each row fails a different version or build check; the report names the location of the
    // failed check.
    const Case cases[] = {
        {0x2030001, 0x70002, "229"},
        {0x2030000, 0x70003, "232"},
        {0x2030000, 0x60002, "235"},
    };
    for (const Case& c : cases)
        // Checked before the name is stored: the caption is still the earlier one.
        EXPECT_EXIT(Init_GP(kCode, kTitle, c.version, c.build), ::testing::ExitedWithCode(1),
                    boxPattern("[^]]*", std::string("Error .*Init_GP\\.cpp:") + c.line + "\n"));
    // checkVersion can be called on its own, and (0, 0) fails the same check as the first row.
    EXPECT_EXIT(checkVersion(0, 0), ::testing::ExitedWithCode(1), "Init_GP\\.cpp:229\n");
}

TEST_F(InitDeathTest, SecondStartIsFatalAtLine70) {
    EXPECT_EXIT(
        {
            Init_GP(kCode, nullptr, kVersion, kBuild);
            Init_GP(kCode, nullptr, kVersion, kBuild);
        },
        ::testing::ExitedWithCode(1), boxPattern("Quorvane", "Error .*Init_GP\\.cpp:70\n"));
}

TEST_F(InitDeathTest, ReportHasTheFileLineAndTheTextAfterAnEmptyLine) {
    // Without a text, the report ends after the file and position.
    EXPECT_EXIT(fatalError("a.c", 12), ::testing::ExitedWithCode(1), "\\]\nError a\\.c:12\n");
    // A given text follows after one empty line.
    EXPECT_EXIT(fatalError("a.c", 12, "disk full"), ::testing::ExitedWithCode(1), "\\]\nError a\\.c:12\n\ndisk full\n");
    EXPECT_EXIT(
        {
            Init_GP(kCode, nullptr, kVersion, kBuild);
            fatalError("a.c", 12);
        },
        ::testing::ExitedWithCode(1), boxPattern("Quorvane", "Error a\\.c:12\n"));
}

TEST_F(InitDeathTest, ReportIsCutTo1023Characters) {
    // The report is limited to 1023 characters: "Error a.c:12\n\n" takes 14, which leaves 1009
    // 'x's.
    EXPECT_EXIT(fatalError("a.c", 12, std::string(2000, 'x').c_str()), ::testing::ExitedWithCode(1),
                "Error a\\.c:12\n\nx{1009}\n");
}

namespace {
// The hooks write to standard error, so their order relative to the box can be seen in the matched
// output.
void announcePre(const char* file, int line, const char*) { std::fprintf(stderr, "pre %s %d\n", file, line); }
void announcePost() { std::fprintf(stderr, "post\n"); }
// This pre hook calls fatalError itself, so each report it hooks starts another report.
void reenter(const char*, int, const char*) {
    std::fprintf(stderr, "pre\n");
    fatalError("nested.c", 1);
}
}  // namespace

TEST_F(InitDeathTest, HooksRunAroundTheBox) {
    EXPECT_EXIT(
        {
            setFatalHooks(announcePre, announcePost);
            fatalError("a.c", 12);
        },
        ::testing::ExitedWithCode(1), "pre a\\.c 12\n\\[.*\\]\nError a\\.c:12\npost\n");
}

TEST_F(InitDeathTest, AThirdNestedReportShowsNoBoxAndEndsTheProcess) {
    EXPECT_EXIT(
        {
            setFatalHooks(reenter, nullptr);
            fatalError("a.c", 12);
        },
        ::testing::ExitedWithCode(1), "^pre\npre\n$");
}

class InitXmlTest : public ::testing::Test {
protected:
    // TearDown stops the parser library even when a test leaves it running.
    void TearDown() override { Deinit_XML(); }
};

TEST_F(InitXmlTest, StartsAndStopsTheParserLibrary) {
    EXPECT_TRUE(Init_XML(kXmlVersion, kXmlBuild));
    Deinit_XML();
    // The parser library is not linked: the start loaded it, and the stop waited for that.
    void* parser = dlopen("libxerces-c-3.2.so", RTLD_NOLOAD | RTLD_LAZY);
    EXPECT_NE(parser, nullptr);
    if (parser) dlclose(parser);
    // Stopping again after a stop is harmless, and the library can be started once more.
    Deinit_XML();
    EXPECT_TRUE(Init_XML(kXmlVersion, kXmlBuild));
}

using InitXmlDeathTest = InitXmlTest;

TEST_F(InitXmlDeathTest, SecondStartAndVersionMismatchesAreFatal) {
    EXPECT_EXIT(
        {
            Init_XML(kXmlVersion, kXmlBuild);
            Init_XML(kXmlVersion, kXmlBuild);
        },
        ::testing::ExitedWithCode(1), "Error .*Init_XML\\.cpp:55\n");
    // A wrong version, a build below the expected one, and a build above it each fail a separate
    // check.
    EXPECT_EXIT(Init_XML(0x2030000, kXmlBuild), ::testing::ExitedWithCode(1), "Init_XML\\.cpp:113\n");
    EXPECT_EXIT(Init_XML(kXmlVersion, 0x70001), ::testing::ExitedWithCode(1), "Init_XML\\.cpp:116\n");
    EXPECT_EXIT(Init_XML(kXmlVersion, 0x80002), ::testing::ExitedWithCode(1), "Init_XML\\.cpp:119\n");
}
