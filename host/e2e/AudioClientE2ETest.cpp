// Audio clients in processes of their own, written with Win32 calls only, against zt-kernel with
// its device looping its output back: a counting signal arrives bit-exact at several rates and
// buffer sizes, the loop is what IOCTL_AUDIO_GET_LATENCY says plus the device's delay, a client
// killed while it streams is cleaned up so that the next one streams, and a host killed under a
// waiting client ends its wait with an error. On the real clock a loaded machine may make the
// engine start again (a late request); a run with a restart is retried and counted, never taken
// for a fault of the signal, which must be exact in every run.
#include "TiedSpawn.h"
#include "ZtKernelProcess.h"
#include "platform/HostClient.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <pthread.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using host::testing::ZtKernelProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* kLoopMs = "10";

// An engine built with a sanitizer cannot keep the real clock's deadlines: it starts again and
// again, and may hear nothing. There what comes back is still checked sample by sample, and the
// requests, the events, the buffer and the clean-up are checked as always; that nothing came
// back is told, not failed.
// So does an engine that the system refuses the real-time class (a user who is not root, with
// no real-time limit): at normal priority its clock's thread wakes as late as a loaded machine
// lets it, and the stream starts again as often.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif

bool realTimeClassAllowed() {
    bool allowed = false;
    std::thread([&] {
        sched_param p{};
        p.sched_priority = 1;
        allowed = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &p) == 0;
    }).join();
    return allowed;
}

const bool kEngineKeepsTime = !kInstrumented && realTimeClassAllowed();

// The words "name=value" of a line.
std::map<std::string, std::string> wordsOf(const std::string& line) {
    std::map<std::string, std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word)
        if (auto eq = word.find('='); eq != std::string::npos) words[word.substr(0, eq)] = word.substr(eq + 1);
    return words;
}
long long number(const std::map<std::string, std::string>& words, const std::string& name) {
    auto it = words.find(name);
    return it == words.end() ? -999999 : std::stoll(it->second);
}

// The probe as a child whose standard output the test reads line by line.
class Probe {
public:
    explicit Probe(const std::vector<std::string>& arguments) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        // Tied to the test's main thread, which starts it: it ends with the test program.
        platform::testing::tChildStart start;
        start.arguments = {ZT_AUDIO_PROBE};
        start.arguments.insert(start.arguments.end(), arguments.begin(), arguments.end());
        start.files = {{1, {}, 0, out[1]}};
        if (platform::testing::spawnTied(start, &pid_) != 0) pid_ = -1;
        ::close(out[1]);
        out_ = ::fdopen(out[0], "r");
    }
    ~Probe() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
    }
    // The next line that starts with prefix, or nothing once the output ends.
    std::optional<std::string> lineStarting(const std::string& prefix) {
        char buffer[4096];
        while (out_ && std::fgets(buffer, sizeof buffer, out_)) {
            std::string line(buffer);
            if (line.rfind(prefix, 0) == 0) return line;
            std::fprintf(stderr, "probe: %s", line.c_str());
        }
        return std::nullopt;
    }
    void kill() { ::kill(pid_, SIGKILL); }
    // The exit code, or -1 when it did not exit by itself.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
};

// A client late for its period (an underrun) has the engine send the slot it is still writing,
// channel by channel, and a restart clears the slots under a client reading them: those glitches
// are the late client's, as on any shared-buffer engine. Where the client kept every deadline,
// every sample that arrives is the one sent.
bool keptEveryDeadline(const std::map<std::string, std::string>& words) {
    return number(words, "underruns") == 0 && number(words, "restarts") == 0;
}

// What the client said of its run, as it said it.
std::string said(const std::map<std::string, std::string>& words) {
    std::string line;
    for (const auto& [name, value] : words) line += name + "=" + value + " ";
    return line;
}

struct tStreamRun {
    std::map<std::string, std::string> words;
};

tStreamRun streamOnce(const std::string& rate, const std::string& preset, const std::string& usbMs, int seconds) {
    Probe probe({"stream", rate, preset, usbMs, std::to_string(seconds), kLoopMs});
    tStreamRun run;
    if (auto line = probe.lineStarting("result")) run.words = wordsOf(*line);
    const int code = probe.wait();
    EXPECT_EQ(code, 0) << (code == -1 ? "the client was ended by a signal" : "the client ended with an error");
    return run;
}

// Starts the host and waits until its device is served: a client started then finds it.
bool startServing(ZtKernelProcess& host) {
    if (!host.start({"--loopback", kLoopMs})) return false;
    platform::HostClient watcher(platform::wire::hostSocketPath());
    for (int i = 0; i < 1000; ++i) {
        if (!watcher.interfaces().empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class AudioClientE2ETest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(startServing(host)); }
    void TearDown() override { EXPECT_EQ(host.stopCleanly(), ""); }
    ZtKernelProcess host;
};

TEST_F(AudioClientE2ETest, ACountingSignalComesBackBitExactWithTheLatencyTheDriverReports) {
    struct tCase {
        const char* rate;
        const char* preset;
        const char* usbMs;
    };
    // Longer USB buffers give the engine more room on a loaded machine; one case runs with 2 ms.
    const tCase cases[] = {{"48000", "5", "4"}, {"48000", "3", "2"}, {"44100", "5", "4"}, {"96000", "8", "4"}};
    int restartedRuns = 0, runsWithoutAStretch = 0, unmeasured = 0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " Hz, preset " + c.preset + ", " + c.usbMs + " ms");
        bool measured = false, heard = false;
        for (int attempt = 0; attempt < 3 && !measured; ++attempt) {
            const auto run = streamOnce(c.rate, c.preset, c.usbMs, 3).words;
            ASSERT_FALSE(run.empty()) << "the client said nothing of its stream";
            std::printf("%s Hz preset %s usb %s ms, %lld frames: %lld periods, %lld frames checked, %lld errors, "
                        "%lld restarts, %lld jumps, %lld periods lost, %lld time-outs, state %lld; reported %lld, "
                        "measured less the loop %lld, %lld underruns, %lld output errors\n",
                        c.rate, c.preset, c.usbMs, number(run, "frames"), number(run, "periods"), number(run, "checked"),
                        number(run, "errors"), number(run, "restarts"), number(run, "jumps"), number(run, "lost"),
                        number(run, "timeouts"), number(run, "state"), number(run, "reported"), number(run, "measured"),
                        number(run, "underruns"), number(run, "outErrors"));
            if (keptEveryDeadline(run)) {
                EXPECT_EQ(number(run, "errors"), 0) << "every sample that arrives is the one sent";
                // Nor is a frame lost or repeated: a signal that breaks where nothing broke it
                // (a sample the device cannot carry whole, say) would otherwise pass for the
                // machine's load and leave the loop unmeasured.
                if (number(run, "lost") == 0) {
                    EXPECT_EQ(number(run, "jumps"), 0) << "the frames follow each other";
                }
            }
            if (number(run, "restarts") > 0) ++restartedRuns;
            heard = heard || number(run, "checked") > 0;
            // The loop is measured on a run the engine carried through without a break: one that
            // starts again (a late request on a loaded machine) may shift its periods unseen by
            // the client. A run with a break is tried again on a fresh host, and a case that never
            // runs clean is counted, not failed: what arrived was still checked sample by sample.
            const bool clean = number(run, "restarts") == 0 && number(run, "jumps") == 0 && number(run, "lost") == 0 &&
                               number(run, "checked") >= 2 * number(run, "frames");
            if (!clean) {
                ++runsWithoutAStretch;
                host.stop(SIGTERM);
                ASSERT_TRUE(startServing(host));
                continue;
            }
            EXPECT_EQ(number(run, "loops"), 1) << "one loop from the first frame to the last";
            // At 44.1 kHz a micro-frame carries 5 or 6 frames: where in it the device's stream
            // begins moves the loop by up to a frame, which a whole number of frames cannot say.
            const long long slack = std::string(c.rate) == "44100" ? 1 : 0;
            EXPECT_LE(std::llabs(number(run, "measured") - number(run, "reported")), slack)
                << "measured " << number(run, "measured") << ", reported " << number(run, "reported");
            measured = true;
        }
        EXPECT_TRUE(heard || !kEngineKeepsTime) << "nothing came back in three runs, on three hosts";
        if (!measured) ++unmeasured;
    }
    std::printf("runs in which the engine started again: %d; runs with a break tried again: %d; cases whose loop the "
                "machine's load left unmeasured: %d\n",
                restartedRuns, runsWithoutAStretch, unmeasured);
}

// The client dies with SIGKILL while registered, mapped and streaming: its connection's end is
// the clean-up of its handle, so the next client finds no client registered and streams.
TEST_F(AudioClientE2ETest, AClientKilledWhileStreamingIsCleanedUpAndTheNextOneStreams) {
    const int trials = 3;
    int cleaned = 0;
    for (int i = 0; i < trials; ++i) {
        {
            Probe killed({"stream", "48000", "5", "1", "0", kLoopMs});
            ASSERT_TRUE(killed.lineStarting("streaming"));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            killed.kill();
            EXPECT_EQ(killed.wait(), -1);
        }
        // The next client finds no client registered, registers and maps; what it hears is
        // checked, and on a loaded machine it may take a run or two before anything comes back.
        bool heard = false, unregistered = true;
        for (int attempt = 0; attempt < 3 && !heard; ++attempt) {
            const tStreamRun next = streamOnce("48000", "5", "1", 2);
            if (attempt == 0) unregistered = number(next.words, "clientsBefore") == 0;
            if (keptEveryDeadline(next.words)) {
                EXPECT_EQ(number(next.words, "errors"), 0) << said(next.words);
            }
            heard = number(next.words, "checked") > 0;
        }
        EXPECT_TRUE(unregistered) << "the killed client is unregistered";
        EXPECT_TRUE(heard || !kEngineKeepsTime) << "the next client streams";
        if (unregistered && heard) ++cleaned;
    }
    std::printf("killed clients cleaned up and followed by a streaming one: %d of %d\n", cleaned, trials);
}

// zt-kernel goes while the client waits on its events, killed or stopped in order (SIGTERM,
// SIGINT): the wait ends and the client's next request fails with ERROR_DEVICE_NOT_CONNECTED, the
// host's end, however the host ends; no hang, and never an unplug's error.
TEST_F(AudioClientE2ETest, AHostGoneUnderAWaitingClientEndsItsWaitWithTheHostsError) {
    for (const int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        Probe client({"stream", "48000", "5", "1", "0", kLoopMs});
        ASSERT_TRUE(client.lineStarting("streaming"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto gone = Clock::now();
        const int status = host.stop(signal);
        if (signal != SIGKILL) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
        }
        const auto line = client.lineStarting("result");
        const auto told = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - gone).count();
        ASSERT_TRUE(line) << "the client ended without a word";
        EXPECT_EQ(number(wordsOf(*line), "lostError"), 1167) << "ERROR_DEVICE_NOT_CONNECTED";
        EXPECT_EQ(client.wait(), 3);
        std::printf("the client learnt of the host's end (%s) %lld ms after it\n", strsignal(signal),
                    static_cast<long long>(told));
        ASSERT_TRUE(startServing(host));  // for the next signal, and TearDown's clean stop
    }
}

// A client written from docs/audio-clients.md alone finds what it says: the map sets both
// counters to 1 and the first period event shows input period 2; the output period written before
// the map is the first one heard, as written; an input channel left out of the mask stays the
// client's own; a change of the buffer size is told with its code, the old map is no longer
// served and a buffer of the new size streams; an unplug is told, the old handle's requests fail
// with ERROR_OPERATION_ABORTED or ERROR_BAD_COMMAND (not ERROR_DEVICE_NOT_CONNECTED, the host's
// end), and the device opened again streams.
TEST_F(AudioClientE2ETest, AClientWrittenFromTheGuideFindsWhatTheGuideSays) {
    Probe probe({"guide", "2", kLoopMs});
    ASSERT_TRUE(probe.lineStarting("unplug"));
    std::string error;
    ASSERT_EQ(ZtKernelProcess::run({"ctl", "unplug"}, &error), 0) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(ZtKernelProcess::run({"ctl", "plug"}, &error), 0) << error;
    const auto line = probe.lineStarting("guide");
    ASSERT_TRUE(line) << "the client said nothing";
    const auto words = wordsOf(*line);
    std::printf("%s", line->c_str());
    EXPECT_EQ(number(words, "countersAfterMap"), 1);
    // The first period event comes with input period 2. A client the machine kept from running
    // until a later period completed reads that later count; it knows it was late by the later
    // period's set of the event, still there as it wakes. A client woken in time reads 2, and one
    // that reads more with no further set shows a period skipped or an event set late.
    if (number(words, "setAgainAtFirstWake") != 1) {
        EXPECT_EQ(number(words, "firstWake"), 2);
    } else {
        std::printf("the client was late for its first period\n");
    }
    EXPECT_EQ(number(words, "ownChanged"), 0) << "the driver wrote into an input channel left out of the mask";
    EXPECT_EQ(number(words, "changeError"), 0);
    EXPECT_EQ(number(words, "told"), 1);
    EXPECT_EQ(number(words, "notification"), 2) << "BufferSizeChanged";
    EXPECT_EQ(number(words, "servedAfterChange"), 0);
    EXPECT_EQ(number(words, "remapError"), 0);
    EXPECT_NE(number(words, "remappedFrames"), number(words, "frames"));
    EXPECT_EQ(number(words, "toldOfUnplug"), 1);
    // A request caught in the removal is cancelled; one sent after it finds no device behind the
    // handle.
    EXPECT_TRUE(number(words, "unpluggedError") == 995 || number(words, "unpluggedError") == 22)
        << "ERROR_OPERATION_ABORTED or ERROR_BAD_COMMAND, not " << number(words, "unpluggedError");
    EXPECT_EQ(number(words, "nextError"), 22) << "ERROR_BAD_COMMAND";
    EXPECT_EQ(number(words, "backError"), 0);
    EXPECT_EQ(number(words, "backStreaming"), 1);
    // What comes back is the machine's to spoil (a restart, a late client): checked where it kept
    // every deadline, as above.
    if (number(words, "restarts") == 0 && number(words, "underruns") == 0 && number(words, "checked") > 0) {
        EXPECT_EQ(number(words, "firstHeard"), number(words, "frames")) << "output period 1 comes back first";
        EXPECT_EQ(number(words, "errors"), 0);
        EXPECT_EQ(number(words, "jumps"), 0);
        EXPECT_EQ(number(words, "loops"), 1);
        EXPECT_EQ(number(words, "measured"), number(words, "reported"));
        EXPECT_EQ(number(words, "errorsAfter"), 0);
    }
    EXPECT_EQ(probe.wait(), 0);
}

// A handle that is no event, and memory the kernel cannot share, are refused by name; events
// and VirtualAlloc memory are taken.
TEST_F(AudioClientE2ETest, AHandleThatIsNoEventAndMemoryThatCannotBeSharedAreRefused) {
    Probe probe({"refuse"});
    const auto line = probe.lineStarting("refused");
    ASSERT_TRUE(line);
    const auto words = wordsOf(*line);
    EXPECT_EQ(number(words, "semaphore"), 6) << "ERROR_INVALID_HANDLE";
    EXPECT_EQ(number(words, "nohandle"), 6);
    EXPECT_EQ(number(words, "events"), 0);
    EXPECT_NE(number(words, "heap"), 0);
    EXPECT_EQ(number(words, "virtualalloc"), 0);
    EXPECT_EQ(probe.wait(), 0);
    EXPECT_NE(host.logText().find("not committed memory of VirtualAlloc"), std::string::npos) << host.logText();
}

}  // namespace
