// An audio client of zt1usb as a program of its own, written with Win32 calls only: it finds the
// device interface, opens it, registers its two events, maps a VirtualAlloc buffer and streams a
// counting signal, checking every looped-back sample. What it saw goes to standard output as
// one line of words "name=value"; the end-to-end tests start it against zt-kernel --loopback.
//
//   zt-audio-probe stream RATE PRESET USBMS SECONDS LOOPMS
//       Streams for SECONDS (0: until the device goes) and says "streaming" once mapped.
//   zt-audio-probe refuse
//       Tries a registration with handles that are no events and a map of heap memory.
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
    *header = {size, frames, in, out, (1u << in) - 1, 0, (1u << out) - 1, 0, 0, 0};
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
    VirtualFree(header, 0, MEM_RELEASE);
    CloseHandle(device);
    return lostError ? 3 : 0;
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
    std::fprintf(stderr, "usage: zt-audio-probe stream RATE PRESET USBMS SECONDS LOOPMS | refuse\n");
    return 2;
}
