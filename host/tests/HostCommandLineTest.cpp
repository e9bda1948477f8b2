// What zt-kernel says to a user who gets its options or its control commands wrong: the option
// or word at fault, its value and what is allowed, the same whatever the number of devices.
#include "Simulation.h"
#include "ZtKernelProcess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using host::testing::ZtKernelProcess;

namespace {

const std::string kFaults =
    "silent-commands, late-replies, stall-bulk-out, fail-bulk-out, fail-firmware-writes, control-never-answers, "
    "control-naks";
const std::string kCommands = "unplug [n], plug [n], clear [n], fault NAME [n], list";

std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
std::string afterFirstLine(const std::string& text) {
    const auto end = text.find('\n');
    return end == std::string::npos ? std::string() : text.substr(end + 1);
}

TEST(HostCommandLineTest, AWrongOptionIsNamedWithItsValueAndWhatItTakesThenTheUsage) {
    const std::string devices = "it takes a number of devices from 0 to 16";
    const std::string release = "it takes a release number from 0x0000 to 0xFFFF, in hexadecimal";
    const std::string level = "it takes a debug level from 0 to 9";
    const std::string loopback = "it takes a delay in milliseconds from 0 to 1000";
    struct tCase {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"--fault", "nope"}, "--fault \"nope\" is wrong: it takes one of the faults " + kFaults},
        {{"--devices", "1000"}, "--devices \"1000\" is wrong: " + devices},
        {{"--devices", "17"}, "--devices \"17\" is wrong: " + devices},
        {{"--devices", "-1"}, "--devices \"-1\" is wrong: " + devices},
        {{"--devices", "many"}, "--devices \"many\" is wrong: " + devices},
        {{"--devices", " 1"}, "--devices \" 1\" is wrong: " + devices},
        {{"--devices", ""}, "--devices \"\" is wrong: " + devices},
        {{"--release", "junk"}, "--release \"junk\" is wrong: " + release},
        {{"--release", "0x12345"}, "--release \"0x12345\" is wrong: " + release},
        {{"--release", "0x"}, "--release \"0x\" is wrong: " + release},
        {{"--release", ""}, "--release \"\" is wrong: " + release},
        {{"--debug-level", "9999999999999"}, "--debug-level \"9999999999999\" is wrong: " + level},
        {{"--debug-level", "10"}, "--debug-level \"10\" is wrong: " + level},
        {{"--debug-level", ""}, "--debug-level \"\" is wrong: " + level},
        {{"--loopback", "1001"}, "--loopback \"1001\" is wrong: " + loopback},
        {{"--loopback", "-5"}, "--loopback \"-5\" is wrong: " + loopback},
        {{"--loopback", "2ms"}, "--loopback \"2ms\" is wrong: " + loopback},
        {{"--devices", "1", "--release"}, "--release needs a value: " + release.substr(9)},
        {{"--verbose"}, "unknown option \"--verbose\""},
    };
    ZtKernelProcess root;  // none of them may start a host
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.said);
        std::string said;
        EXPECT_EQ(ZtKernelProcess::run(c.options, &said), 2);
        EXPECT_EQ(firstLine(said), "zt-kernel: " + c.said);
        EXPECT_EQ(afterFirstLine(said).rfind("usage: zt-kernel [--devices N]", 0), 0u) << said;
    }
}

// A control command is checked whole before it acts: with no host running, with no device, as
// with one, a wrong one is refused with exit code 1 and what is allowed, said on standard error
// and kept in the host's log. Which devices there are only a running host knows.
TEST(HostCommandLineTest, AWrongControlCommandIsRefusedAlikeWithAnyNumberOfDevices) {
    struct tCase {
        std::vector<std::string> words;
        std::string said;
    } cases[] = {
        {{"frob"}, "unknown command \"frob\"; the commands are " + kCommands},
        {{"fault", "nope"}, "unknown fault \"nope\"; the faults are " + kFaults},
        {{"fault", "nope", "1"}, "unknown fault \"nope\"; the faults are " + kFaults},
        {{"fault"}, "fault needs a name: " + kFaults},
        {{"plug", "1", "2"}, "\"2\" is one word too many; the command is plug [n]"},
        {{"fault", "late-replies", "1", "1"}, "\"1\" is one word too many; the command is fault NAME [n]"},
        {{"list", "1"}, "\"1\" is one word too many; the command is list"},
        {{}, "no command; the commands are " + kCommands},
    };
    // Refused with exit code 1, said on standard error and kept in the log of the root's host.
    const auto expectRefused = [](const tCase& c, const ZtKernelProcess& host) {
        std::vector<std::string> arguments{"ctl"};
        arguments.insert(arguments.end(), c.words.begin(), c.words.end());
        std::string said;
        EXPECT_EQ(ZtKernelProcess::run(arguments, &said), 1);
        EXPECT_EQ(said, "zt-kernel: " + c.said + "\n");
        std::string text;
        for (const std::string& w : c.words) text += (text.empty() ? "" : " ") + w;
        EXPECT_NE(host.logText().find("zt-kernel: ctl \"" + text + "\" refused: " + c.said + "\n"), std::string::npos)
            << host.logText();
    };
    {
        ZtKernelProcess none;  // a root no host runs on
        for (const tCase& c : cases) {
            SCOPED_TRACE("no host: " + c.said);
            expectRefused(c, none);
        }
        std::string said;
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "unplug", "2"}, &said), 1);
        EXPECT_EQ(said, "zt-kernel: no host runs on " + none.root() + "\n");
    }
    for (const std::size_t devices : {0u, 1u}) {
        ZtKernelProcess host;
        ASSERT_TRUE(host.start({"--devices", std::to_string(devices)}));
        std::vector<tCase> all(std::begin(cases), std::end(cases));
        const std::string which = devices ? "the devices are 1 to 1" : "the host has no devices";
        all.push_back({{"unplug", "2"}, "no device \"2\"; " + which});
        all.push_back({{"clear", "0"}, "no device \"0\"; " + which});
        all.push_back({{"plug", "1x"}, "no device \"1x\"; " + which});
        for (const tCase& c : all) {
            SCOPED_TRACE(std::to_string(devices) + " devices: " + c.said);
            expectRefused(c, host);
        }
        // What is right still runs.
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "list"}), 0);
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "unplug"}), 0);
        EXPECT_EQ(host.stopCleanly(), "");
    }
}

// Every fault the host names in its usage and its messages is one it sets, and a name that is
// none sets nothing.
TEST(HostCommandLineTest, EveryFaultTheHostNamesIsOneItSets) {
    auto same = [](const usbsim::Zentrel::tFaults& a, const usbsim::Zentrel::tFaults& b) {
        return a.silentCodes == b.silentCodes && a.lateReply == b.lateReply && a.stallBulkOut == b.stallBulkOut &&
               a.failBulkOut == b.failBulkOut && a.failFirmwareWrites == b.failFirmwareWrites &&
               a.controlNeverAnswers == b.controlNeverAnswers && a.controlNaks == b.controlNaks;
    };
    std::string named;
    for (const std::string& name : host::Simulation::faultNames()) {
        SCOPED_TRACE(name);
        named += (named.empty() ? "" : ", ") + name;
        usbsim::Zentrel::tFaults faults;
        EXPECT_TRUE(host::Simulation::setFault(faults, name));
        EXPECT_FALSE(same(faults, {}));
    }
    EXPECT_EQ(named, kFaults);
    usbsim::Zentrel::tFaults faults;
    EXPECT_FALSE(host::Simulation::setFault(faults, "nope"));
    EXPECT_TRUE(same(faults, {}));
}

// `ctl list` says each device on a line of its own, with the serial number the panel's About
// names it by, and nothing after the last.
TEST(HostCommandLineTest, TheListSaysEachDeviceOnALine) {
    struct Case {
        int devices;
        std::vector<std::string> before;  // a command run first
        const char* said;
    } cases[] = {
        {0, {}, "no devices\n"},
        {1, {}, "1 ZT1-00042 plugged\n"},
        {2, {"ctl", "unplug", "1"}, "1 ZT1-00042 unplugged\n2 ZT1-00043 plugged\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        ZtKernelProcess host;
        ASSERT_TRUE(host.start({"--devices", std::to_string(c.devices)}));
        if (!c.before.empty()) {
            EXPECT_EQ(ZtKernelProcess::run(c.before), 0);
        }
        std::string said;
        EXPECT_EQ(ZtKernelProcess::run({"ctl", "list"}, nullptr, &said), 0);
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(host.stopCleanly(), "");
    }
}

}  // namespace
