/*
 * UiaTest::SetUp runs in a fixed order: stepped clock, platform::testing::resetUser, shell execute
 * set to Records, a new TestModule, then startModule with the executable's instance. TearDown
 * drops the module first, then clears the idle hook and restores the Opens and Real modes. attach
 * replaces TestModule's initializer so that initModule creates a RecordingApplication and hands it
 * to the module, while the fixture keeps a raw pointer to it.
 */
#pragma once
// A stepped clock, a fresh window manager, and an application attached to a module of its own.
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Application.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/Dispatcher.h"
#include "platform/testing.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// An application that records the events it gets and can answer them.
class RecordingApplication : public QV::UIA::Application {
public:
    using QV::UIA::Application::Application;
    struct tSeen {
        int event;
        std::intptr_t extra;
    };
    std::vector<tSeen> seen;
    std::function<bool(int event, void* data)> answer;
    // Each onShutdown appends its startResult here, and a null pointer skips the record.
    std::vector<bool>* shutdowns = nullptr;  // outlives the application
    bool startupResult = true;

    bool handleEvent(int event, void* data, std::intptr_t extra) override {
        seen.push_back({event, extra});
        // answer is tried first, and returning true keeps the event from the base Application.
        if (answer && answer(event, data)) return true;
        return QV::UIA::Application::handleEvent(event, data, extra);
    }
    bool onStartup() override { return startupResult; }
    void onShutdown(bool startResult) override {
        if (shutdowns) shutdowns->push_back(startResult);
        QV::UIA::Application::onShutdown(startResult);
    }
};

class TestModule : public QV::UIA::AppModule {
public:
    std::function<bool()> onInitialize = [] { return true; };
    std::vector<bool> terminated;
    bool initialize() override { return onInitialize(); }
    // Records the result and then calls deleteApplication, so the application's life ends with the
    // module's termination.
    void terminate(bool startResult) override {
        terminated.push_back(startResult);
        deleteApplication();
    }
};

class UiaTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Clock::setMode(platform::ClockMode::Stepped);
        platform::testing::resetUser();
        platform::testing::setShellExecute(platform::testing::eShellExecute::Records);
        module = std::make_unique<TestModule>();
        QV::UIA::startModule(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
    }
    void TearDown() override {
        module.reset();
        platform::Dispatcher::setIdleHook(nullptr);
        platform::testing::resetUser();
        platform::testing::setShellExecute(platform::testing::eShellExecute::Opens);
        platform::Clock::setMode(platform::ClockMode::Real);
    }
    // Links the module as the main module and attaches a new application.
    RecordingApplication& attach(std::int32_t hostKind = 0) {
        // Captures this and hostKind; app is only set when initModule calls initialize.
        module->onInitialize = [this, hostKind] {
            app = new RecordingApplication(hostKind);
            return module->setApplication(app);
        };
        EXPECT_TRUE(QV::UIA::initModule());
        return *app;
    }

    std::unique_ptr<TestModule> module;
    RecordingApplication* app = nullptr;
};
