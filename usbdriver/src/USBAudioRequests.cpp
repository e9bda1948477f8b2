// The audio engine's requests: settings, status, counters, latency, and the client requests.
#include "Lib.h"
#include "USBAudioDevice.h"

#include <cstring>

namespace QV::DRV {
namespace {

constexpr LONG kLargestPreset = 10;

template <class Record>
void completeWith(WDFREQUEST request, const Record& record) {
    PVOID output;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof record, &output, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    std::memcpy(output, &record, sizeof record);
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof record);
}

}  // namespace

void USBAudioDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                                     ULONG code) {
    switch (code) {
    case IOCTL_AUDIO_REGISTER_CLIENT:
        acquireSettingsLock();
        ioctlRegisterClient(request, inputLength);
        return releaseSettingsLock();
    case IOCTL_AUDIO_UNREGISTER_CLIENT: {
        WDFFILEOBJECT file = WdfRequestGetFileObject(request);
        if (!file) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
        unregisterUserClient(file);
        return WdfRequestComplete(request, STATUS_SUCCESS);
    }
    case IOCTL_AUDIO_GET_LATENCY: {
        LatencyInfoBlock info;
        fillLatencyInfo(info);
        return completeWith(request, info);
    }
    case IOCTL_AUDIO_GET_CHANNEL_INFO: {
        const tStreamingSettings s = settingsSnapshot();
        ChannelInfoBlock info = {};
        info.inputChannels = s.inputChannels;
        info.outputChannels = s.outputChannels;
        return completeWith(request, info);
    }
    case IOCTL_AUDIO_SET_SAMPLE_RATE:
        return ioctlSetSampleRate(request, outputLength, inputLength);
    case IOCTL_AUDIO_GET_BUFFER_SETTINGS: {
        const tStreamingSettings s = settingsSnapshot();
        const BufferSettingsBlock block = {s.presetIndex, s.bufferFrames, s.usbBufferMs};
        return completeWith(request, block);
    }
    case IOCTL_AUDIO_SET_BUFFER_SETTINGS:
        return ioctlSetBufferSettings(request, inputLength);
    case IOCTL_AUDIO_READ_NOTIFICATION:
        return ioctlReadNotification(request, outputLength);
    case IOCTL_AUDIO_GET_STATUS:
        return ioctlGetStatus(request);
    case IOCTL_AUDIO_RESET_COUNTERS:
        return ioctlResetCounters(request, inputLength);
    case IOCTL_AUDIO_MAP_BUFFER:
        return ioctlMapBuffer(request, inputLength);
    case IOCTL_AUDIO_UNMAP_BUFFER:
        return ioctlUnmapBuffer(request);
    default:
        USBDevice::ioDeviceControl(queue, request, outputLength, inputLength, code);
    }
}

// ---- latency

// Two figures: the published formula (a converter delay d on each side, the USB buffer and one
// period on input, the USB buffer and 2 ms on output), and what this driver's buffering adds to a
// client's round trip: on input one micro-frame ahead, one USB buffer and the period being
// filled; on output the period queued behind the client's 2 ms of start-up silence and the 2 ms
// by which an output request follows its input, one frame less. Where the formula says less
// than the driver adds, the driver's own figure is reported.
tStreamingSettings USBAudioDevice::settingsSnapshot() const {
    WdfSpinLockAcquire(clientsLock);
    const tStreamingSettings s = settings;
    WdfSpinLockRelease(clientsLock);
    return s;
}

void USBAudioDevice::fillLatencyInfo(LatencyInfoBlock& info) const {
    const tStreamingSettings s = settingsSnapshot();
    const ULONG r = s.sampleRate, f = s.bufferFrames, m = s.usbBufferMs;
    ULONG c = 125;
    if (r == 44100 || r == 48000)
        c = 867;
    else if (r == 88200 || r == 96000)
        c = 717;
    else if (r == 192000)
        c = 650;
    // The device's own delay, c microseconds, in frames rounded to the nearest.
    const ULONG d = ULONG((ULONGLONG(r) * c + 500000) / 1000000);
    const ULONG microFrame = (r + 500) / 8000;
    const ULONG usbBuffer = (r * m + 500) / 1000;
    const ULONG twoMs = (r * 2 + 500) / 1000;
    const ULONG formulaIn = microFrame + d + usbBuffer + f;
    const ULONG formulaOut = d + (r * (m + 2) * 2 + 500) / 2000;
    const ULONG ownIn = microFrame + usbBuffer + f;
    const ULONG ownOut = f + twoMs + twoMs - 1;
    const bool formulaShort = ULONGLONG(formulaIn) + formulaOut < ULONGLONG(ownIn) + ownOut;
    info.sampleRate = r;
    info.bufferFrames = f;
    info.inputLatency = formulaShort ? ownIn : formulaIn;
    info.outputLatency = formulaShort ? ownOut : formulaOut;
}

// ---- settings

void USBAudioDevice::acquireSettingsLock() {
    KeWaitForSingleObject(&settingsLock_, Executive, KernelMode, FALSE, nullptr);
}

void USBAudioDevice::releaseSettingsLock() { KeSetEvent(&settingsLock_, 0, FALSE); }

// A setting changes only while no request of the old settings is on its way: when the stop
// leaves the engine starting or running, the change is refused with the stop's status.
NTSTATUS USBAudioDevice::stopForSettingsChange() {
    NTSTATUS status = STATUS_SUCCESS;
    if (streaming()) status = stopAudioStreaming(true);
    if (!streaming()) return STATUS_SUCCESS;
    return NT_SUCCESS(status) ? STATUS_INVALID_DEVICE_STATE : status;
}

// Counters start again, and user clients mapped for the old settings leave the active set, also
// when the engine was not streaming.
void USBAudioDevice::applySettings(const tStreamingSettings& changed) {
    resetCounters(0);
    WdfSpinLockAcquire(clientsLock);
    settings = changed;
    deactivateUserClients();
    WdfSpinLockRelease(clientsLock);
}

// The settings are stored before anything else changes, so that an answer of success means they
// are stored: a store that fails leaves the device running as it is, with what is stored. A stop
// that fails puts the running settings back in the store.
NTSTATUS USBAudioDevice::changeSettings(const tStreamingSettings& current, const tStreamingSettings& next, bool changed) {
    NTSTATUS status = saveSettings(next);
    if (!NT_SUCCESS(status)) return status;
    InterlockedExchange(&settingsOwned_, 1);
    if (!changed) return STATUS_SUCCESS;
    status = stopForSettingsChange();
    if (!NT_SUCCESS(status)) {
        saveSettings(current);
        return status;
    }
    applySettings(next);
    return STATUS_SUCCESS;
}

void USBAudioDevice::ioctlSetSampleRate(WDFREQUEST request, size_t outputLength, size_t inputLength) {
    if (inputLength != sizeof(ULONG)) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    ULONG rate;
    std::memcpy(&rate, input, sizeof rate);
    if (!tStreamingSettings::validRate(rate)) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);

    acquireSettingsLock();
    const tStreamingSettings current = settingsSnapshot();
    const bool changed = rate != current.sampleRate;
    tStreamingSettings next = current;
    next.sampleRate = rate;
    if (changed && next.presetIndex != -1) applyBufferSizePreset(next, next.presetIndex, rate, next.usbBufferMs);
    if (changed) fitProcessBufferToUsbBuffer(next, rate);  // a custom size too
    status = changeSettings(current, next, changed);
    if (!NT_SUCCESS(status)) {
        releaseSettingsLock();
        return WdfRequestComplete(request, status);
    }
    LatencyInfoBlock info;
    fillLatencyInfo(info);
    PVOID output;
    if (outputLength >= sizeof info && NT_SUCCESS(WdfRequestRetrieveOutputBuffer(request, sizeof info, &output, nullptr))) {
        std::memcpy(output, &info, sizeof info);
        WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof info);
    } else {
        WdfRequestComplete(request, STATUS_SUCCESS);
    }
    if (changed) notifyClients(eClientNotification::FormatChanged);
    releaseSettingsLock();
}

void USBAudioDevice::ioctlSetBufferSettings(WDFREQUEST request, size_t inputLength) {
    if (inputLength != sizeof(BufferSettingsBlock)) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    PVOID input;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(BufferSettingsBlock), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    BufferSettingsBlock block;
    std::memcpy(&block, input, sizeof block);

    acquireSettingsLock();
    const tStreamingSettings current = settingsSnapshot();
    tStreamingSettings next = current;
    next.presetIndex = block.presetIndex;
    next.bufferFrames = block.bufferFrames;
    next.usbBufferMs = block.usbBufferMs;
    if (!::applyBufferSizePreset(next, block.presetIndex, current.sampleRate, block.usbBufferMs)) {
        releaseSettingsLock();
        return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    }
    // A custom frame count stays within the table's range like a preset, so that every buffer
    // size is computed without overflow and no allocation grows without bound.
    if ((next.presetIndex != -1 && next.presetIndex > kLargestPreset) || next.usbBufferMs > kMaxUsbBufferMs ||
        next.bufferFrames < tStreamingSettings::kMinBufferFrames || next.bufferFrames > tStreamingSettings::kMaxBufferFrames) {
        releaseSettingsLock();
        return WdfRequestComplete(request, STATUS_INVALID_PARAMETER_MIX);
    }
    const bool unchanged = next.presetIndex == current.presetIndex && next.usbBufferMs == current.usbBufferMs &&
                           (next.presetIndex != -1 || next.bufferFrames == current.bufferFrames);
    status = changeSettings(current, unchanged ? current : next, !unchanged);
    if (!NT_SUCCESS(status)) {
        releaseSettingsLock();
        return WdfRequestComplete(request, status);
    }
    WdfRequestComplete(request, STATUS_SUCCESS);
    if (!unchanged)
        notifyClients(next.usbBufferMs == current.usbBufferMs ? eClientNotification::BufferSizeChanged
                                                               : eClientNotification::FormatChanged);
    releaseSettingsLock();
}

// ---- status and counters

void USBAudioDevice::ioctlGetStatus(WDFREQUEST request) {
    DriverStatusBlock block = {};
    // The engine's state as it is, also while no client is registered: a panic is never hidden.
    block.state = ULONG(panicked() ? eDriverState::Panic : streaming() ? eDriverState::Streaming : eDriverState::Idle);
    block.clients = registeredClients();
    const tCounters c = counters();
    block.inputUSBErrors = c.inputUSBErrors;
    block.outputUSBErrors = c.outputUSBErrors;
    block.dataErrors = c.dataErrors;
    block.bufferUnderruns = c.bufferUnderruns;
    completeWith(request, block);
}

void USBAudioDevice::ioctlResetCounters(WDFREQUEST request, size_t inputLength) {
    if (inputLength != 0 && inputLength != sizeof(ULONG)) return WdfRequestComplete(request, STATUS_INVALID_PARAMETER);
    ULONG flags = 0;
    if (inputLength) {
        PVOID input;
        NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ULONG), &input, nullptr);
        if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
        std::memcpy(&flags, input, sizeof flags);
    }
    resetCounters(flags);
    if (flags & ULONG(eCounterReset::RestartAfterPanic)) rearmPanicRecovery();
    WdfRequestComplete(request, STATUS_SUCCESS);
}

}  // namespace QV::DRV
