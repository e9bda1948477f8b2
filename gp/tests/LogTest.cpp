#include "QV/GP/Log.h"

#include "platform/testing.h"

#include <gtest/gtest.h>

#include <vector>

using QV::GP::Log;

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { platform::testing::clearDebugOutput(); }
    void TearDown() override {
        Log::setMode(Log::eAlwaysOnOnly);
        Log::clearChannels();
        Log::setConsole(nullptr);
    }
};

TEST_F(LogTest, ChannelFilterByMode) {
    struct Case {
        Log::eMode mode;
        std::vector<std::string> listed;
        const char* channel;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {Log::eAlwaysOnOnly, {}, "+A.B", true},
        {Log::eAlwaysOnOnly, {}, "A.B", false},
        {Log::eAlwaysOnOnly, {}, "-A.B", false},
        {Log::eAlwaysOnOnly, {}, nullptr, true},
        {Log::eAlwaysOnOnly, {}, "", true},
        {Log::eListed, {"Halbus"}, "Halbus.USBDevice", true},
        {Log::eListed, {"Halbus"}, "-Halbus", true},
        {Log::eListed, {"Halbus"}, "HalbusX", false},
        {Log::eListed, {""}, "A", false},  // an empty entry never matches
        {Log::eAllButOff, {}, "A", true},
        {Log::eAllButOff, {}, "-A", false},
        {Log::eAllButOff, {"A"}, "-A.B", true},
    };
    for (const Case& c : cases) {
        Log::setMode(c.mode);
        Log::clearChannels();
        for (const auto& name : c.listed) Log::addChannel(name);
        EXPECT_EQ(Log::isChannelEnabled(c.channel), c.enabled) << c.mode << " " << (c.channel ? c.channel : "null");
    }
}

TEST_F(LogTest, LinesGoToTheDebuggerOutput) {
    Log::write("+GP.VolumeInfo.rescanInternal", u"x");
    Log::write(nullptr, u"bare");
    Log::write("+", u"nameless");
    Log::write("Halbus.USBDevice", u"not written");
    EXPECT_EQ(platform::testing::debugOutput(), u"GP.VolumeInfo.rescanInternal: x\nbare\nnameless\n");
}

TEST_F(LogTest, AnAttachedConsoleTakesTheLines) {
    Log::setConsole(GetStdHandle(STD_OUTPUT_HANDLE));
    ::testing::internal::CaptureStdout();
    Log::write("+GP.Test", u"caf\u00E9", 4);
    Log::write(nullptr, u"bare");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "GP.Test: caf\xC3\xA9\nbare\n");
    EXPECT_EQ(platform::testing::debugOutput(), u"");
}
