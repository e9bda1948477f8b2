// An audio client of zt1usb as a program of its own, written with Win32 calls only: it finds the
// device interface, opens it, registers its two events, maps a VirtualAlloc buffer and streams a
// counting signal, checking every looped-back sample. What it saw goes to standard output as
// one line of words "name=value"; the end-to-end tests start it against zt-kernel --loopback.
//
//   zt-audio-probe stream RATE PRESET USBMS SECONDS LOOPMS [OUTMASK]
//       Streams for SECONDS (0: until the device goes) and says "streaming" once mapped. OUTMASK
//       (all outputs if not given) is its output channel mask: a client beside another that
//       masks outputs 1 and 2 (12) plays nothing the loopback brings back, and hears the other's
//       signal, checked as its own is.
//   zt-audio-probe refuse
//       Tries a registration with handles that are no events and a map of heap memory.
//   zt-audio-probe visit KIND SECONDS [N]
//       A client beside another, with the settings it finds: KIND "idle" maps and never serves;
//       "owncount" serves but writes a count of its own plus N (-2500 if not given) into its
//       output counter each period, where a client should write the header's count plus one;
//       "joinleave" maps and unmaps N times in SECONDS, serving every other time it is mapped.
//       Says "visiting" once mapped and "visited" with its counts at the end.
//   zt-audio-probe guide SECONDS LOOPMS
//       Follows docs/audio-clients.md: a header filled in before the map with input 2 left out of
//       the mask and output period 1 written, SECONDS of streaming, a change of the buffer size
//       made through a handle of its own and the map of a new buffer, then "unplug" and a wait
//       for the device to go and come back (the test unplugs and plugs it), and a map on the new
//       handle. Says what it saw on a "guide" line.
#include <windows.h>
#include <setupapi.h>

#include "zt1usb.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The shared buffer's header; four periods of samples follow, each the input channels' blocks
// and then the output channels' blocks.
struct tBufferHeader {
    std::uint32_t size, bufferFrames, inputChannels, outputChannels;
    std::uint32_t inputChannelMask, reserved0, outputChannelMask, reserved1;
    volatile std::int32_t inputPeriodCounter, outputPeriodCounter;
};
constexpr std::uint32_t kPeriods = 4;

// The signal: frame n of the output carries (n, channel) in its 24 bits, n counting from 1 and
// wrapping before 2^22, so that every sample names its frame and channel and none is silence.
// A sample is a signed 24-bit value in a 32-bit integer: the word is its low 24 bits, bit 23
// its sign, and the bits above repeat that sign. The device carries those 24 bits and no more.
constexpr std::uint32_t kCycle = (1u << 22) - 1;
std::int32_t sampleOfWord(std::uint32_t word) { return std::int32_t(word << 8) >> 8; }
std::uint32_t wordOf(std::int32_t sample) { return std::uint32_t(sample) & 0xFFFFFF; }
std::int32_t sampleOf(std::uint64_t frame, std::uint32_t channel) {
    const std::uint32_t n = std::uint32_t(frame % kCycle) + 1;
    return sampleOfWord((n << 2) | (channel & 3));
}

HANDLE openDevice() {
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_ZT1, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    HANDLE device = INVALID_HANDLE_VALUE;
    if (SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_ZT1, 0, &data)) {
        DWORD needed = 0;
        SetupDiGetDeviceInterfaceDetailW(set, &data, nullptr, 0, &needed, nullptr);
        std::vector<unsigned char> bytes(needed);
        auto* detail = reinterpret_cast<PSP_DEVICE_INTERFACE_DETAIL_DATA_W>(bytes.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(set, &data, detail, needed, nullptr, nullptr))
            device = CreateFileW(detail->DevicePath, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    SetupDiDestroyDeviceInfoList(set);
    return device;
}

template <class In, class Out>
DWORD call(HANDLE device, DWORD code, const In* in, Out* out) {
    DWORD bytes = 0;
    if (DeviceIoControl(device, code, const_cast<In*>(in), in ? sizeof(In) : 0, out, out ? sizeof(Out) : 0, &bytes, nullptr))
        return ERROR_SUCCESS;
    return GetLastError();
}
DWORD call(HANDLE device, DWORD code) { return call<int, int>(device, code, nullptr, nullptr); }

int fail(const char* what, DWORD error) {
    std::printf("failed step=%s error=%lu\n", what, static_cast<unsigned long>(error));
    return 1;
}

// What the client checks of its input: channel 0's frames follow each other, every other
// channel carries channel 0's frame, and the loop is the same from the first frame to the last.
struct tCheck {
    std::uint64_t checked = 0, errors = 0, jumps = 0, silent = 0;
    bool havePrevious = false;
    std::uint32_t previous = 0;
    std::map<std::int64_t, std::uint64_t> loops;  // measured loop in frames, and how often
    std::int64_t firstHeard = -1;                  // the output frame the first sample heard names
    void brokenOff() { havePrevious = false; }
    void frame(std::uint64_t inputFrame, const std::int32_t* const* channels, std::uint32_t count, std::uint32_t i) {
        const std::int32_t first = channels[0][i];
        if (first == 0) {
            ++silent;
            brokenOff();
            return;
        }
        ++checked;
        const std::uint32_t word = wordOf(first);
        if (firstHeard < 0) firstHeard = std::int64_t(word >> 2) - 1;
        const std::uint32_t n = word >> 2;
        if (first != sampleOfWord(word) || (word & 3) != 0 || n == 0) {
            ++errors;
            brokenOff();
            return;
        }
        for (std::uint32_t c = 1; c < count; ++c)
            if (channels[c][i] != sampleOf(n - 1, c)) ++errors;
        if (havePrevious && n != (previous == kCycle ? 1 : previous + 1)) {
            ++jumps;
            brokenOff();
        }
        havePrevious = true;
        previous = n;
        const std::int64_t loop = std::int64_t((inputFrame + kCycle - (n - 1)) % kCycle);
        ++loops[loop];
    }
    std::int64_t usualLoop() const {
        std::int64_t best = -1;
        std::uint64_t most = 0;
        for (auto& [loop, count] : loops)
            if (count > most) {
                most = count;
                best = loop;
            }
        return best;
    }
};

int stream(int argc, char** argv) {
    if (argc < 7) return 2;
    const ULONG rate = ULONG(std::strtoul(argv[2], nullptr, 10));
    const BufferSettingsBlock settings{std::atoi(argv[3]), 0, ULONG(std::strtoul(argv[4], nullptr, 10))};
    const int seconds = std::atoi(argv[5]);
    const ULONG loopMs = ULONG(std::strtoul(argv[6], nullptr, 10));
    const bool maskGiven = argc > 7;
    const std::uint32_t outMask = maskGiven ? std::uint32_t(std::strtoul(argv[7], nullptr, 0)) : 0;

    HANDLE device = openDevice();
    if (device == INVALID_HANDLE_VALUE) return fail("open", GetLastError());
    if (DWORD e = call(device, IOCTL_AUDIO_SET_SAMPLE_RATE, &rate, static_cast<int*>(nullptr))) return fail("rate", e);
    if (DWORD e = call(device, IOCTL_AUDIO_SET_BUFFER_SETTINGS, &settings, static_cast<int*>(nullptr))) return fail("buffers", e);
    ChannelInfoBlock channels{};
    LatencyInfoBlock latency{};
    DriverStatusBlock before{};
    if (DWORD e = call(device, IOCTL_AUDIO_GET_CHANNEL_INFO, static_cast<int*>(nullptr), &channels)) return fail("channels", e);
    if (DWORD e = call(device, IOCTL_AUDIO_GET_LATENCY, static_cast<int*>(nullptr), &latency)) return fail("latency", e);
    if (DWORD e = call(device, IOCTL_AUDIO_GET_STATUS, static_cast<int*>(nullptr), &before)) return fail("status", e);

    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const ClientRegistrationBlock registration{reinterpret_cast<std::uint64_t>(notification), reinterpret_cast<std::uint64_t>(period)};
    if (DWORD e = call(device, IOCTL_AUDIO_REGISTER_CLIENT, &registration, static_cast<int*>(nullptr))) return fail("register", e);

    const std::uint32_t frames = latency.bufferFrames, in = channels.inputChannels, out = channels.outputChannels;
    const std::uint32_t size = 40 + 4 * kPeriods * (in + out) * frames;
    auto* header = static_cast<tBufferHeader*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!header) return fail("alloc", GetLastError());
    *header = {size, frames, in, out, (1u << in) - 1, 0, maskGiven ? outMask : (1u << out) - 1, 0, 0, 0};
    const SharedBufferRequestBlock map{size, reinterpret_cast<std::uint64_t>(header)};
    if (DWORD e = call(device, IOCTL_AUDIO_MAP_BUFFER, &map, static_cast<int*>(nullptr))) return fail("map", e);
    auto* samples = reinterpret_cast<std::int32_t*>(reinterpret_cast<unsigned char*>(header) + 40);
    auto block = [&](std::uint32_t p, std::uint32_t k) { return samples + (std::uint64_t(p % kPeriods) * (in + out) + k) * frames; };
    std::printf("streaming rate=%lu frames=%u in=%u out=%u\n", static_cast<unsigned long>(latency.sampleRate), frames, in, out);
    std::fflush(stdout);

    const std::uint32_t looped = std::min(in, out);
    tCheck check;
    std::uint32_t lastInput = 1;  // the counters' start value: no period completed yet
    std::uint64_t restarts = 0, timeouts = 0, lost = 0, served = 0;
    DWORD lostError = 0;
    const ULONGLONG end = GetTickCount64() + ULONGLONG(seconds) * 1000;
    HANDLE events[2] = {notification, period};
    while (seconds == 0 || GetTickCount64() < end) {
        const DWORD woke = WaitForMultipleObjects(2, events, FALSE, 500);
        if (woke == WAIT_TIMEOUT) {
            ++timeouts;
        } else if (woke == WAIT_OBJECT_0) {
            std::uint32_t what = 0;
            if (DWORD e = call(device, IOCTL_AUDIO_READ_NOTIFICATION, static_cast<int*>(nullptr), &what)) {
                lostError = e;
                break;
            }
        }
        // Every input period completed since the last turn, in order; for each, the next output.
        const std::uint32_t completed = std::uint32_t(__atomic_load_n(&header->inputPeriodCounter, __ATOMIC_ACQUIRE));
        if (std::int32_t(completed - lastInput) < 0) {  // the engine started again: its counters too
            ++restarts;
            lastInput = 1;
            check.brokenOff();
        }
        if (completed - lastInput > kPeriods) {
            ++lost;
            lastInput = completed - 1;
            check.brokenOff();
        }
        for (; lastInput != completed; ++lastInput) {
            const std::uint32_t p = lastInput + 1;
            std::vector<const std::int32_t*> input(looped);
            for (std::uint32_t c = 0; c < looped; ++c) input[c] = block(p, c);
            for (std::uint32_t i = 0; i < frames && looped; ++i) check.frame(std::uint64_t(p) * frames + i, input.data(), looped, i);
            const std::uint32_t next = std::uint32_t(__atomic_load_n(&header->outputPeriodCounter, __ATOMIC_ACQUIRE)) + 1;
            for (std::uint32_t c = 0; c < out; ++c) {
                std::int32_t* o = block(next, in + c);
                for (std::uint32_t i = 0; i < frames; ++i) o[i] = sampleOf(std::uint64_t(next) * frames + i, c);
            }
            __atomic_fetch_add(&header->outputPeriodCounter, 1, __ATOMIC_ACQ_REL);
            ++served;
        }
    }
    DriverStatusBlock after{};
    if (!lostError) {
        call(device, IOCTL_AUDIO_GET_STATUS, static_cast<int*>(nullptr), &after);
        call(device, IOCTL_AUDIO_UNMAP_BUFFER);
        call(device, IOCTL_AUDIO_UNREGISTER_CLIENT);
    } else {
        // A client whose device went reads no counters at the end: it says none, not the
        // difference from zero.
        after = before;
        after.state = 0;
    }
    const std::uint32_t delay = std::uint32_t((std::uint64_t(latency.sampleRate) * loopMs + 500) / 1000);
    std::printf("result rate=%lu frames=%u periods=%llu checked=%llu errors=%llu jumps=%llu silent=%llu restarts=%llu "
                "lost=%llu timeouts=%llu reported=%u measured=%lld loops=%zu underruns=%u outErrors=%u clientsBefore=%u "
                "lostError=%lu state=%u\n",
                static_cast<unsigned long>(latency.sampleRate), frames, (unsigned long long)served,
                (unsigned long long)check.checked, (unsigned long long)check.errors, (unsigned long long)check.jumps,
                (unsigned long long)check.silent, (unsigned long long)restarts, (unsigned long long)lost,
                (unsigned long long)timeouts, latency.inputLatency + latency.outputLatency,
                (long long)(check.usualLoop() < 0 ? -1 : check.usualLoop() - delay), check.loops.size(),
                after.bufferUnderruns - before.bufferUnderruns, after.outputUSBErrors - before.outputUSBErrors,
                before.clients, static_cast<unsigned long>(lostError),
                after.state);
    // Every loop measured, less the device's delay, and how often: "869:70000,870:3900".
    std::string loopSet;
    for (auto& [loop, count] : check.loops)
        loopSet += (loopSet.empty() ? "" : ",") + std::to_string(loop - delay) + ":" + std::to_string(count);
    std::printf("loops %s\n", loopSet.c_str());
    VirtualFree(header, 0, MEM_RELEASE);
    CloseHandle(device);
    return lostError ? 3 : 0;
}

int visit(int argc, char** argv) {
    if (argc < 4) return 2;
    const std::string kind = argv[2];
    const int seconds = std::atoi(argv[3]);
    const int cycles = kind == "joinleave" ? std::max(1, argc > 4 ? std::atoi(argv[4]) : 1) : 1;
    const std::int32_t offset = kind == "owncount" && argc > 4 ? std::atoi(argv[4]) : -2500;
    HANDLE device = openDevice();
    if (device == INVALID_HANDLE_VALUE) return fail("open", GetLastError());
    ChannelInfoBlock channels{};
    LatencyInfoBlock latency{};
    if (DWORD e = call(device, IOCTL_AUDIO_GET_CHANNEL_INFO, static_cast<int*>(nullptr), &channels)) return fail("channels", e);
    if (DWORD e = call(device, IOCTL_AUDIO_GET_LATENCY, static_cast<int*>(nullptr), &latency)) return fail("latency", e);
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const ClientRegistrationBlock registration{reinterpret_cast<std::uint64_t>(notification), reinterpret_cast<std::uint64_t>(period)};
    if (DWORD e = call(device, IOCTL_AUDIO_REGISTER_CLIENT, &registration, static_cast<int*>(nullptr))) return fail("register", e);
    const std::uint32_t frames = latency.bufferFrames, in = channels.inputChannels, out = channels.outputChannels;
    const std::uint32_t size = 40 + 4 * kPeriods * (in + out) * frames;
    auto* header = static_cast<tBufferHeader*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!header) return fail("alloc", GetLastError());
    const ULONGLONG perCycle = ULONGLONG(seconds) * 1000 / ULONGLONG(cycles);
    std::uint64_t served = 0, maps = 0, failedMaps = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        std::memset(header, 0, size);
        *header = {size, frames, in, out, (1u << in) - 1, 0, (1u << out) - 1, 0, 0, 0};
        const SharedBufferRequestBlock map{size, reinterpret_cast<std::uint64_t>(header)};
        if (call(device, IOCTL_AUDIO_MAP_BUFFER, &map, static_cast<int*>(nullptr))) {
            ++failedMaps;
            continue;
        }
        ++maps;
        if (cycle == 0) std::printf("visiting kind=%s\n", kind.c_str());
        const bool serves = kind == "owncount" || (kind == "joinleave" && cycle % 2 == 0);
        // Mapped for half the cycle, then away for the other half.
        const ULONGLONG mappedUntil = GetTickCount64() + (kind == "joinleave" ? perCycle / 2 : perCycle);
        std::uint32_t lastInput = 1, ownCount = 1;
        while (GetTickCount64() < mappedUntil) {
            if (!serves) {
                Sleep(10);
                continue;
            }
            if (WaitForSingleObject(period, 100) != WAIT_OBJECT_0) continue;
            const std::uint32_t completed = std::uint32_t(__atomic_load_n(&header->inputPeriodCounter, __ATOMIC_ACQUIRE));
            if (std::int32_t(completed - lastInput) < 0 || completed - lastInput > kPeriods) lastInput = completed - 1;
            for (; lastInput != completed; ++lastInput, ++served) {
                if (kind == "owncount") {
                    ++ownCount;
                    __atomic_store_n(&header->outputPeriodCounter, std::int32_t(ownCount + offset), __ATOMIC_RELEASE);
                } else {
                    __atomic_fetch_add(&header->outputPeriodCounter, 1, __ATOMIC_ACQ_REL);
                }
            }
        }
        call(device, IOCTL_AUDIO_UNMAP_BUFFER);
        if (kind == "joinleave") Sleep(DWORD(perCycle / 2));
    }
    call(device, IOCTL_AUDIO_UNREGISTER_CLIENT);
    std::printf("visited kind=%s maps=%llu failedMaps=%llu periods=%llu\n", kind.c_str(), (unsigned long long)maps,
                (unsigned long long)failedMaps, (unsigned long long)served);
    VirtualFree(header, 0, MEM_RELEASE);
    CloseHandle(device);
    return 0;
}

// A client that follows the guide: its buffer laid out for the settings it reads, the header
// filled in before the map, and each period answered with the output period after the header's
// count.
struct tGuidedClient {
    HANDLE device = INVALID_HANDLE_VALUE;
    HANDLE notification = nullptr, period = nullptr;
    tBufferHeader* header = nullptr;
    std::uint32_t size = 0, frames = 0, in = 0, out = 0;
    std::uint32_t lastInput = 1;
    std::uint64_t restarts = 0;
    tCheck check;
    std::int32_t* samples() const { return reinterpret_cast<std::int32_t*>(reinterpret_cast<unsigned char*>(header) + 40); }
    std::int32_t* block(std::uint32_t p, std::uint32_t k) const {
        return samples() + (std::uint64_t(p % kPeriods) * (in + out) + k) * frames;
    }

    DWORD registerEvents() {
        notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        const ClientRegistrationBlock r{reinterpret_cast<std::uint64_t>(notification), reinterpret_cast<std::uint64_t>(period)};
        return call(device, IOCTL_AUDIO_REGISTER_CLIENT, &r, static_cast<int*>(nullptr));
    }
    // Lays out a buffer for the settings the driver gives now, with input 2 the client's own
    // (left out of the mask, filled with `own`), output period 1 written, and counters of no
    // meaning; then maps it.
    DWORD layOutAndMap(std::int32_t own) {
        ChannelInfoBlock channels{};
        LatencyInfoBlock latency{};
        if (DWORD e = call(device, IOCTL_AUDIO_GET_CHANNEL_INFO, static_cast<int*>(nullptr), &channels)) return e;
        if (DWORD e = call(device, IOCTL_AUDIO_GET_LATENCY, static_cast<int*>(nullptr), &latency)) return e;
        if (header) VirtualFree(header, 0, MEM_RELEASE);
        frames = latency.bufferFrames, in = channels.inputChannels, out = channels.outputChannels;
        size = 40 + 4 * kPeriods * (in + out) * frames;
        header = static_cast<tBufferHeader*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!header) return GetLastError();
        *header = {size, frames, in, out, 0x1, 0, (1u << out) - 1, 0, 12345, -7};
        for (std::uint32_t p = 0; p < kPeriods; ++p) std::fill_n(block(p, 1), frames, own);
        writeOutput(1);
        const SharedBufferRequestBlock map{size, reinterpret_cast<std::uint64_t>(header)};
        lastInput = 1;
        check = {};
        return call(device, IOCTL_AUDIO_MAP_BUFFER, &map, static_cast<int*>(nullptr));
    }
    void writeOutput(std::uint32_t p) {
        for (std::uint32_t c = 0; c < out; ++c)
            for (std::uint32_t i = 0; i < frames; ++i) block(p, in + c)[i] = sampleOf(std::uint64_t(p) * frames + i, c);
    }
    // One turn of the period protocol; false when the period event did not come in time.
    bool serve(DWORD timeoutMs) {
        if (WaitForSingleObject(period, timeoutMs) != WAIT_OBJECT_0) return false;
        answer();
        return true;
    }
    // Every input period completed since the last turn, in order, each answered with the output
    // period after the header's count.
    void answer() {
        const std::uint32_t completed = std::uint32_t(__atomic_load_n(&header->inputPeriodCounter, __ATOMIC_ACQUIRE));
        if (std::int32_t(completed - lastInput) < 0) {  // the engine started again: its counters too
            ++restarts;
            lastInput = 1;
            check.brokenOff();
        }
        if (completed - lastInput > kPeriods) {
            lastInput = completed - 1;
            check.brokenOff();
        }
        for (; lastInput != completed; ++lastInput) {
            const std::int32_t* input = block(lastInput + 1, 0);
            for (std::uint32_t i = 0; i < frames; ++i) check.frame(std::uint64_t(lastInput + 1) * frames + i, &input, 1, i);
            writeOutput(std::uint32_t(__atomic_load_n(&header->outputPeriodCounter, __ATOMIC_ACQUIRE)) + 1);
            __atomic_fetch_add(&header->outputPeriodCounter, 1, __ATOMIC_ACQ_REL);
        }
    }
    std::uint64_t ownSamplesChanged(std::int32_t own) const {
        std::uint64_t changed = 0;
        for (std::uint32_t p = 0; p < kPeriods; ++p) changed += frames - std::count(block(p, 1), block(p, 1) + frames, own);
        return changed;
    }
};

int guide(int argc, char** argv) {
    if (argc < 4) return 2;
    const int seconds = std::atoi(argv[2]);
    const ULONG loopMs = ULONG(std::strtoul(argv[3], nullptr, 10));
    constexpr std::int32_t kOwn = 0x5A5A5A;
    tGuidedClient client;
    client.device = openDevice();
    if (client.device == INVALID_HANDLE_VALUE) return fail("open", GetLastError());
    if (DWORD e = client.registerEvents()) return fail("register", e);
    DriverStatusBlock before{}, after{};
    call(client.device, IOCTL_AUDIO_GET_STATUS, static_cast<int*>(nullptr), &before);
    if (DWORD e = client.layOutAndMap(kOwn)) return fail("map", e);
    const std::int32_t countersAfterMap = client.header->inputPeriodCounter == 1 && client.header->outputPeriodCounter == 1;
    const std::uint32_t framesBefore = client.frames;
    // The first period: the counter as the client wakes, and whether the event was set again by
    // then. The driver sets the event once for each period it completes, so a client that comes
    // to its first period after the next one completed (the machine kept it from running) finds
    // the later period's set still waiting: it was late, and the counter it read says so.
    if (WaitForSingleObject(client.period, 1000) != WAIT_OBJECT_0) return fail("first period", WAIT_TIMEOUT);
    const std::uint32_t firstWake = std::uint32_t(__atomic_load_n(&client.header->inputPeriodCounter, __ATOMIC_ACQUIRE));
    const bool setAgainAtFirstWake = WaitForSingleObject(client.period, 0) == WAIT_OBJECT_0;
    client.answer();
    for (const ULONGLONG end = GetTickCount64() + ULONGLONG(seconds) * 1000; GetTickCount64() < end;) client.serve(500);
    LatencyInfoBlock latency{};
    call(client.device, IOCTL_AUDIO_GET_LATENCY, static_cast<int*>(nullptr), &latency);
    const std::uint32_t delay = std::uint32_t((std::uint64_t(latency.sampleRate) * loopMs + 500) / 1000);
    const tCheck first = client.check;
    const std::uint64_t firstRestarts = client.restarts;
    call(client.device, IOCTL_AUDIO_GET_STATUS, static_cast<int*>(nullptr), &after);
    const std::uint64_t ownChanged = client.ownSamplesChanged(kOwn);

    // Another program's change of the buffer size: told, the old map no longer served, a new
    // buffer mapped.
    HANDLE other = openDevice();
    BufferSettingsBlock settings{-1, 0, 0};
    call(other, IOCTL_AUDIO_GET_BUFFER_SETTINGS, static_cast<int*>(nullptr), &settings);
    const BufferSettingsBlock changed{-1, latency.bufferFrames == 256 ? 128u : 256u, settings.usbBufferMs};
    const DWORD changeError = call(other, IOCTL_AUDIO_SET_BUFFER_SETTINGS, &changed, static_cast<int*>(nullptr));
    CloseHandle(other);
    const bool told = WaitForSingleObject(client.notification, 1000) == WAIT_OBJECT_0;
    std::uint32_t notification = 0;
    call(client.device, IOCTL_AUDIO_READ_NOTIFICATION, static_cast<int*>(nullptr), &notification);
    const std::int32_t counterAtChange = client.header->inputPeriodCounter;
    Sleep(300);
    const std::int32_t servedAfterChange = client.header->inputPeriodCounter - counterAtChange;
    call(client.device, IOCTL_AUDIO_UNMAP_BUFFER);
    const DWORD remapError = client.layOutAndMap(kOwn);
    const std::uint32_t remappedFrames = client.frames;
    for (const ULONGLONG end = GetTickCount64() + 1500; GetTickCount64() < end;) client.serve(500);
    const tCheck second = client.check;

    // The device goes and comes back.
    std::printf("unplug\n");
    const bool toldOfUnplug = WaitForSingleObject(client.notification, 10000) == WAIT_OBJECT_0;
    // What the old handle's requests answer, from the notification on until the removal is over.
    std::uint32_t ignored = 0;
    const DWORD unpluggedError = call(client.device, IOCTL_AUDIO_READ_NOTIFICATION, static_cast<int*>(nullptr), &ignored);
    LatencyInfoBlock unused{};
    DWORD nextError = ERROR_OPERATION_ABORTED;
    for (int i = 0; i < 200 && nextError == ERROR_OPERATION_ABORTED; ++i) {
        nextError = call(client.device, IOCTL_AUDIO_GET_LATENCY, static_cast<int*>(nullptr), &unused);
        if (nextError == ERROR_OPERATION_ABORTED) Sleep(10);
    }
    CloseHandle(client.device);
    client.device = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 1000 && client.device == INVALID_HANDLE_VALUE; ++i) {
        Sleep(10);
        client.device = openDevice();
    }
    DWORD backError = client.device == INVALID_HANDLE_VALUE ? GetLastError() : client.registerEvents();
    if (!backError) backError = client.layOutAndMap(kOwn);
    const bool backStreaming = !backError && client.serve(1000) && client.serve(1000);
    call(client.device, IOCTL_AUDIO_UNMAP_BUFFER);
    call(client.device, IOCTL_AUDIO_UNREGISTER_CLIENT);
    CloseHandle(client.device);

    std::printf("guide countersAfterMap=%d firstWake=%u setAgainAtFirstWake=%d firstHeard=%lld frames=%u checked=%llu "
                "errors=%llu jumps=%llu measured=%lld reported=%u loops=%zu ownChanged=%llu changeError=%lu told=%d "
                "notification=%u servedAfterChange=%d remapError=%lu remappedFrames=%u checkedAfter=%llu errorsAfter=%llu "
                "toldOfUnplug=%d unpluggedError=%lu nextError=%lu backError=%lu backStreaming=%d restarts=%llu "
                "underruns=%u\n",
                countersAfterMap, firstWake, setAgainAtFirstWake ? 1 : 0, (long long)first.firstHeard, framesBefore,
                (unsigned long long)first.checked, (unsigned long long)first.errors, (unsigned long long)first.jumps,
                (long long)(first.usualLoop() < 0 ? -1 : first.usualLoop() - delay), latency.inputLatency + latency.outputLatency,
                first.loops.size(), (unsigned long long)ownChanged, static_cast<unsigned long>(changeError), told ? 1 : 0,
                notification, servedAfterChange, static_cast<unsigned long>(remapError), remappedFrames,
                (unsigned long long)second.checked, (unsigned long long)second.errors, toldOfUnplug ? 1 : 0,
                static_cast<unsigned long>(unpluggedError), static_cast<unsigned long>(nextError),
                static_cast<unsigned long>(backError), backStreaming ? 1 : 0, (unsigned long long)firstRestarts,
                after.bufferUnderruns - before.bufferUnderruns);
    return 0;
}

int refuse() {
    HANDLE device = openDevice();
    if (device == INVALID_HANDLE_VALUE) return fail("open", GetLastError());
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    const ClientRegistrationBlock notEvents{reinterpret_cast<std::uint64_t>(semaphore), reinterpret_cast<std::uint64_t>(semaphore)};
    const DWORD semaphoreError = call(device, IOCTL_AUDIO_REGISTER_CLIENT, &notEvents, static_cast<int*>(nullptr));
    const ClientRegistrationBlock noHandles{0x7FF0, 0x7FF4};
    const DWORD noHandleError = call(device, IOCTL_AUDIO_REGISTER_CLIENT, &noHandles, static_cast<int*>(nullptr));
    HANDLE notification = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE period = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const ClientRegistrationBlock events{reinterpret_cast<std::uint64_t>(notification), reinterpret_cast<std::uint64_t>(period)};
    const DWORD eventError = call(device, IOCTL_AUDIO_REGISTER_CLIENT, &events, static_cast<int*>(nullptr));
    ChannelInfoBlock channels{};
    LatencyInfoBlock latency{};
    call(device, IOCTL_AUDIO_GET_CHANNEL_INFO, static_cast<int*>(nullptr), &channels);
    call(device, IOCTL_AUDIO_GET_LATENCY, static_cast<int*>(nullptr), &latency);
    const std::uint32_t in = channels.inputChannels, out = channels.outputChannels, frames = latency.bufferFrames;
    const std::uint32_t size = 40 + 4 * kPeriods * (in + out) * frames;
    const tBufferHeader header{size, frames, in, out, (1u << in) - 1, 0, (1u << out) - 1, 0, 0, 0};
    std::vector<unsigned char> heap(size);
    std::memcpy(heap.data(), &header, sizeof header);
    const SharedBufferRequestBlock heapMap{size, reinterpret_cast<std::uint64_t>(heap.data())};
    const DWORD heapError = call(device, IOCTL_AUDIO_MAP_BUFFER, &heapMap, static_cast<int*>(nullptr));
    void* shared = VirtualAlloc(nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    std::memcpy(shared, &header, sizeof header);
    const SharedBufferRequestBlock sharedMap{size, reinterpret_cast<std::uint64_t>(shared)};
    const DWORD sharedError = call(device, IOCTL_AUDIO_MAP_BUFFER, &sharedMap, static_cast<int*>(nullptr));
    std::printf("refused semaphore=%lu nohandle=%lu events=%lu heap=%lu virtualalloc=%lu\n",
                static_cast<unsigned long>(semaphoreError), static_cast<unsigned long>(noHandleError),
                static_cast<unsigned long>(eventError), static_cast<unsigned long>(heapError),
                static_cast<unsigned long>(sharedError));
    call(device, IOCTL_AUDIO_UNMAP_BUFFER);
    CloseHandle(device);
    VirtualFree(shared, 0, MEM_RELEASE);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "stream") return stream(argc, argv);
    if (mode == "refuse") return refuse();
    if (mode == "visit") return visit(argc, argv);
    if (mode == "guide") return guide(argc, argv);
    std::fprintf(stderr, "usage: zt-audio-probe stream RATE PRESET USBMS SECONDS LOOPMS [OUTMASK] | refuse | visit KIND SECONDS [N] | guide SECONDS LOOPMS\n");
    return 2;
}
