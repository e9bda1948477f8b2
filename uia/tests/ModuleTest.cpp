#include "UiaFixture.h"

#include "QV/GP/Init.h"
#include "QV/GP/ResourceStream.h"
#include "QV/UIA/Cursors.h"
#include "QV/UIA/Init.h"
#include "QV/UIA/Monitors.h"

#include <shellapi.h>

using namespace QV::UIA;
namespace GP = QV::GP;
namespace pt = platform::testing;

using ModuleTest = UiaTest;

TEST_F(ModuleTest, TheFirstModuleIsTheGlobalOne) {
    TestModule second;
    EXPECT_EQ(AppModule::getInstance(), module.get());
    EXPECT_TRUE(module->isStarted());
    EXPECT_NE(module->getModulePath().getFullPath().find(u"uia_tests"), GP::String::npos);

    startModule(nullptr);
    EXPECT_FALSE(module->isStarted());
    EXPECT_TRUE(module->getModulePath().getFullPath().empty());
    bool initialized = false;
    module->onInitialize = [&initialized] { return initialized = true; };
    runModule();
    EXPECT_TRUE(initialized);
}

TEST_F(ModuleTest, AFailedInitializeSkipsTheLoopButTerminates) {
    module->onInitialize = [] { return false; };
    PostQuitMessage(0);  // a loop that ran would take it
    runModule();
    EXPECT_EQ(module->terminated, std::vector<bool>{false});
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(ModuleTest, AFailedStartupHookShutsDownTwice) {
    std::vector<bool> shutdowns;
    module->onInitialize = [this, &shutdowns] {
        auto* a = new RecordingApplication;
        a->startupResult = false;
        a->shutdowns = &shutdowns;
        return module->setApplication(a);
    };
    runModule();
    EXPECT_EQ(shutdowns, (std::vector<bool>{false, false}));
    EXPECT_FALSE(module->hasApplication());
    EXPECT_EQ(AppModule::getApplication(), nullptr);
}

TEST_F(ModuleTest, OneApplicationAtATime) {
    RecordingApplication& a = attach();
    RecordingApplication other;
    EXPECT_FALSE(module->setApplication(&other));
    EXPECT_EQ(Application::getInstance(), &a);
    EXPECT_EQ(a.getModule(), module.get());
    Application* detached = module->detachApplication();
    EXPECT_EQ(detached, &a);
    EXPECT_EQ(a.getModule(), nullptr);
    delete detached;
    EXPECT_EQ(module->detachApplication(), nullptr);
}

TEST_F(ModuleTest, TheLoopRunsUntilTheApplicationQuits) {
    module->onInitialize = [this] {
        app = new RecordingApplication;
        return module->setApplication(app);
    };
    platform::Dispatcher::setIdleHook([this] {
        app->setQuit();
        PostMessageW(nullptr, WM_NULL, 0, 0);
        return true;
    });
    runModule();
    EXPECT_EQ(module->terminated, std::vector<bool>{true});
}

TEST_F(ModuleTest, StartAndStopOfTheLibrary) {
    ASSERT_TRUE(Init_GP(0x51564350, u"Test", QV::GP::kVersion, QV::GP::kBuild));
    EXPECT_TRUE(Init_UIA(kVersion, kBuild));
    EXPECT_TRUE(MonitorList::isBuilt());
    EXPECT_EQ(getCursor(eCursor::Arrow), LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(getCursor(eCursor::Wait), LoadCursorW(nullptr, IDC_WAIT));
    EXPECT_EQ(getCursor(eCursor::Count), nullptr);
    // A second start fails at the font cache and stops the library.
    EXPECT_FALSE(Init_UIA(kVersion, kBuild));
    EXPECT_FALSE(MonitorList::isBuilt());
    EXPECT_TRUE(Init_UIA(kVersion, kBuild));
    Deinit_UIA();
    Deinit_GP();
}

TEST_F(ModuleTest, VersionMismatchesAreFatal) {
    struct Case {
        std::uint32_t version;
        std::uint32_t build;
        const char* line;
    };
    const Case cases[] = {{0x4010001, 0x70002, "Init_UIA:154"},
                          {0x4010000, 0x70003, "Init_UIA:157"},
                          {0x4010000, 0x60002, "Init_UIA:160"}};
    for (const Case& c : cases)
        EXPECT_EXIT(Init_UIA(c.version, c.build), ::testing::ExitedWithCode(1), c.line);
}

TEST_F(ModuleTest, FileVersionFromTheVersionBlock) {
    GP::String version;
    EXPECT_TRUE(module->getFileVersion(version));
    EXPECT_EQ(version, u"2.7.0.2");

    TestModule other;
    EXPECT_FALSE(other.getFileVersion(version));  // no module path: no version block
    EXPECT_EQ(version, u"?.??.???");
}

TEST_F(ModuleTest, DocumentsWithoutAProgramOfferTheChoice) {
    pt::clearShellCalls();
    pt::answerShellExecute({SE_ERR_NOASSOC, 33});
    EXPECT_TRUE(openDocument(GP::FilePath(u"Z:\\tmp\\manual.pdf")));
    auto calls = pt::shellCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].verb, u"open");
    EXPECT_EQ(calls[0].file, u"Z:\\tmp\\manual.pdf");
    EXPECT_EQ(calls[1].verb, u"");
    EXPECT_EQ(calls[1].file, u"C:\\Windows\\System32\\rundll32.exe");
    EXPECT_EQ(calls[1].parameters, u"shell32.dll,OpenAs_RunDLL Z:\\tmp\\manual.pdf");
    EXPECT_EQ(calls[1].show, SW_SHOWNORMAL);

    pt::clearShellCalls();
    pt::answerShellExecute({2});
    EXPECT_FALSE(openDocument(GP::FilePath(u"Z:\\tmp\\missing.pdf")));
    EXPECT_EQ(pt::shellCalls().size(), 1u);
    EXPECT_FALSE(openDocument(GP::FilePath()));
}

TEST_F(ModuleTest, UrlsGoThroughTheApplicationToTheShell) {
    struct Seeing : RecordingApplication {
        std::string url;
        void onOpenURL(const char* u) override { url = u; }
    };
    auto* a = new Seeing;
    module->onInitialize = [this, a] { return module->setApplication(a); };
    initModule();
    pt::clearShellCalls();
    EXPECT_TRUE(module->openURL("https://example.org/"));
    EXPECT_EQ(a->url, "https://example.org/");
    EXPECT_EQ(pt::shellCalls().at(0).file, u"https://example.org/");
    EXPECT_FALSE(module->openURL(nullptr));
    pt::answerShellExecute({5});
    EXPECT_FALSE(module->openURL("https://example.org/"));
}

TEST_F(ModuleTest, ExitEmptiesTheResourceMapAndUnlinksTheModule) {
    attach();
    ResourceMap::instance().entries[u"key"].emplace(u"a", u"b");
    exitModule();
    EXPECT_TRUE(ResourceMap::instance().entries.empty());
    EXPECT_EQ(AppModule::getApplication(), nullptr);
    EXPECT_EQ(module->terminated, std::vector<bool>{true});
}

TEST_F(ModuleTest, ResourcesOfTheModule) {
    std::unique_ptr<GP::ResourceStream> stream(module->loadResource(7, "PICTURE", 1));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(module->loadResource(8, "PICTURE", 1), nullptr);
    EXPECT_EQ(module->loadResource(7, "OTHER", 1), nullptr);

    HINSTANCE instance = module->getInstanceHandle();
    pt::tIconIdentity identity{};
    HICON big = LoadIconW(instance, MAKEINTRESOURCEW(1));
    ASSERT_TRUE(pt::iconIdentity(big, identity));
    EXPECT_EQ(identity.id, 1u);
    HICON small = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, 16, 16, 0));
    ASSERT_TRUE(pt::iconIdentity(small, identity));
    EXPECT_EQ(identity.cx, 16);
    EXPECT_NE(small, big);
    ASSERT_TRUE(pt::iconIdentity(LoadIconW(instance, u"SystemTray"), identity));
    EXPECT_EQ(identity.name, u"SYSTEMTRAY");
    EXPECT_EQ(LoadIconW(instance, u"ZT1"), nullptr);
    ASSERT_TRUE(pt::iconIdentity(LoadIconW(nullptr, IDI_APPLICATION), identity));
    EXPECT_TRUE(identity.system);
}
