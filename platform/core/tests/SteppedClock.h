#pragma once
#include "platform/Clock.h"

#include <gtest/gtest.h>

// Puts the process clock in stepped mode for one test.
class SteppedClockTest : public ::testing::Test {
protected:
    void SetUp() override { platform::Clock::setMode(platform::ClockMode::Stepped); }
    void TearDown() override { platform::Clock::setMode(platform::ClockMode::Real); }
};
