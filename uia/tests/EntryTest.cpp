// A program's whole road on the stand-in: entry, library starts, the application's loop driven by
// the thread timer until the application quits, and the stops in order.
#include "UiaFixture.h"

#include "QV/GP/Init.h"
#include "QV/UIA/Init.h"
#include "QV/UIA/Monitors.h"
#include "QV/UIA/TimerService.h"

using namespace QV::UIA;

namespace {

std::vector<std::string> steps;

class Exiter : public EventTarget {
public:
    int ticks = 0;
    bool handleEvent(int event, void*, std::intptr_t) override {
        if (event != +eEvent::Timer) return false;
        steps.push_back("tick");
        if (++ticks == 3) {
            std::uint32_t exit = +eCommand::Exit;
            Application::getInstance()->handleEvent(+eEvent::Command, &exit, 0);
        }
        return true;
    }
};

class TickingApplication : public Application {
public:
    bool onStartup() override {
        steps.push_back("startup");
        startTimer(&exiter, 40, 0);
        return true;
    }
    void onShutdown(bool startResult) override {
        steps.push_back(startResult ? "shutdown true" : "shutdown false");
        Application::onShutdown(startResult);
    }

private:
    Exiter exiter;
};

class ProgramModule : public AppModule {
public:
    TickingApplication* app = nullptr;
    bool initialize() override {
        Init_GP(0x51564350, u"Program", QV::GP::kVersion, QV::GP::kBuild);
        Init_UIA(kVersion, kBuild);
        steps.push_back("libraries started");
        app = new TickingApplication;
        return setApplication(app);
    }
    void terminate(bool) override {
        deleteApplication();
        Deinit_UIA();
        Deinit_GP();
        steps.push_back("libraries stopped");
    }
};

}  // namespace

TEST(EntryTest, TheProgramRunsUntilItsApplicationQuits) {
    platform::Clock::setMode(platform::ClockMode::Stepped);
    platform::testing::resetUser();
    steps.clear();
    {
        ProgramModule module;
        startModule(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
        runModule();
        EXPECT_FALSE(MonitorList::isBuilt());
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"libraries started", "startup", "tick", "tick", "tick",
                                               "shutdown true", "libraries stopped"}));
    platform::testing::resetUser();
    platform::Clock::setMode(platform::ClockMode::Real);
}
