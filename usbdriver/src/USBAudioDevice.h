#pragma once
// The audio engine of the device object: streaming settings, the isochronous input and output
// pipes with their request queues, the state word, the error counters, panic and its recovery,
// and the power callbacks. The device class supplies the device-specific operations.
#include "AudioBuffer.h"
#include "IsocUSBRequestQueue.h"
#include "KSClient.h"
#include "StreamingSettings.h"
#include "USBDevice.h"

#include <functional>

namespace QV::DRV {

// The engine's state word; 3 is never used.
enum eStreamingState : LONG { Stopped = 0, Starting = 1, Running = 2, Stopping = 4 };

class USBAudioDevice : public USBDevice {
public:
    USBAudioDevice();
    ~USBAudioDevice() override;

    NTSTATUS init(PWDFDEVICE_INIT deviceInit) override;
    NTSTATUS releaseHardware(PCM_RESOURCE_LIST translated) override;
    NTSTATUS deviceD0Entry(WDF_POWER_DEVICE_STATE previousState) override;
    NTSTATUS deviceD0Exit(WDF_POWER_DEVICE_STATE targetState) override;
    NTSTATUS selfManagedIoSuspend() override;
    NTSTATUS selfManagedIoRestart() override;
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                         ULONG code) override;
    void ioInCallerContext(WDFREQUEST request) override;

    // Slot 20: configures and starts streaming in the device.
    virtual NTSTATUS startAudioStreamingOnDevice(const tStreamingSettings& streaming) = 0;
    // Slot 21: stops streaming in the device.
    virtual NTSTATUS stopAudioStreamingOnDevice() = 0;
    // Slot 22: one period of audio for the kernel-streaming client.
    virtual bool processKSClient(AudioBuffer& input, AudioBuffer& output, ULONG sampleRate, ULONG frames) = 0;

    // Default and stored settings, request queues and the mix ring; false when it cannot stream.
    bool initUSBAudioStreaming(WDFUSBPIPE inputPipe, WDFUSBPIPE outputPipe);
    // Both are called at passive level with clientsLock released.
    NTSTATUS startAudioStreaming();
    NTSTATUS stopAudioStreaming(bool clearUserClients);
    void resetCounters(ULONG flags);
    // While in panic: recovery ticks start again from 0 (after a give-up, too).
    void rearmPanicRecovery();

    // Spreads frames over the packets of an output request in 16.16 fixed point, the rest on
    // the last packet, no packet beyond packetSize bytes; the frames it carries, and in
    // `dropped` those that did not fit.
    static ULONG spreadFrames(tIsocRequest& slot, ULONG frames, ULONG frameBytes, ULONG packetSize, ULONG* dropped);

    void setAudioFormat(ULONG sampleRate, ULONG format, ULONG inputChannels, ULONG outputChannels);
    // The shared preset rule, with a custom frame count kept within the table's range.
    static bool applyBufferSizePreset(tStreamingSettings& record, LONG presetIndex, ULONG sampleRate,
                                      ULONG usbBufferMs) {
        const bool applied = ::applyBufferSizePreset(record, presetIndex, sampleRate, usbBufferMs);
        if (record.bufferFrames > tStreamingSettings::kMaxBufferFrames)
            record.bufferFrames = tStreamingSettings::kMaxBufferFrames;
        return applied;
    }
    // What a start found in the driver key: settings it read, none stored, or stored ones it could
    // not read (the key or a value), which only a user's new choice may overwrite.
    enum class eSettingsLoad { Read, NothingStored, Unreadable };
    eSettingsLoad loadSettings();
    // STATUS_SUCCESS once the settings are stored; else told, and nothing of them stored.
    NTSTATUS saveSettings(const tStreamingSettings& s);

    // The latency the engine adds, in frames, for the current settings.
    void fillLatencyInfo(LatencyInfoBlock& info) const;
    // The settings as the last change under clientsLock left them.
    tStreamingSettings settingsSnapshot() const;

    // The kernel-streaming client: a rate other than 0 adds it (or makes it active again), 0
    // removes it. A new client starts streaming when the engine is stopped; the engine stops when
    // the client leaves and no other client streams.
    NTSTATUS registerKSClient(ULONG sampleRate);
    // Removes the user client of a handle, if it has one (its unregister request, its clean-up).
    void unregisterUserClient(WDFFILEOBJECT fileObject);
    // Posts a change to every user client and restarts streaming for an active kernel client.
    void notifyClients(eClientNotification code);
    ULONG registeredClients() const { return __atomic_load_n(&clientCount, __ATOMIC_ACQUIRE); }
    ULONG activeClientCount() const { return __atomic_load_n(&activeClients, __ATOMIC_ACQUIRE); }

    const tStreamingSettings& streamingSettings() const { return settings; }
    // The flags and the state word are read as the completions on other processors left them.
    eStreamingState streamingState() const { return eStreamingState(__atomic_load_n(&state, __ATOMIC_RELAXED)); }
    bool streaming() const { return (streamingState() & 3) != 0; }
    bool panicked() const { return __atomic_load_n(&panic, __ATOMIC_RELAXED) != 0; }
    bool suspended() const { return isSuspended != 0; }

    struct tCounters {
        ULONG inputUSBErrors, outputUSBErrors, dataErrors, bufferUnderruns;
    };
    // Each counter as the completions on other processors left it (they count with interlocked
    // operations while a status request reads).
    tCounters counters() const {
        const auto read = [](const volatile LONG& c) { return ULONG(__atomic_load_n(&c, __ATOMIC_RELAXED)); };
        return {read(inputUSBErrors), read(outputUSBErrors), read(dataErrors), read(bufferUnderruns)};
    }

    // The counter-reset flags; 0 means all four.
    static constexpr ULONG kResetInputUSBErrors = 0x1;
    static constexpr ULONG kResetOutputUSBErrors = 0x2;
    static constexpr ULONG kResetDataErrors = 0x4;
    static constexpr ULONG kResetBufferUnderruns = 0x8;

    static constexpr ULONG kRequestsPerPipe = 32;
    static constexpr ULONG kReadsInFlight = 7;
    static constexpr ULONG kFirstFrameDelay = 100;
    static constexpr ULONG kOutputFrameDelay = 2;
    // Frames ahead of the next input request that a feedback request starts at.
    static constexpr ULONG kFeedbackFrameLead = 16;
    static constexpr ULONG kSilentTransfers = 32;
    static constexpr ULONG kPanicGiveUpTicks = 20;
    static constexpr ULONG kMixFrames = 5632;
    static constexpr LONGLONG kPanicTimerDue = -1000000;         // 100 ms
    static constexpr LONGLONG kPanicTimerAfterRestart = -10000000;  // 1 s
    static constexpr LONGLONG kSendTimeout = -10000000;             // 1 s

    struct USBAudioPipe {
        WDFUSBPIPE pipe = nullptr;
        IsocUSBRequestQueue requests;
        ULONG transferCount = 0;
    };

protected:
    // The clients' side of the engine; the client records and their buffers live with them.
    // Under streamLock: decodes input slot `in` (when given) into every active client and
    // encodes the clients' output into `out`, `frames` frames; false on a decoding failure.
    virtual bool processClients(tIsocRequest& out, ULONG frames, tIsocRequest* in);
    // Under clientsLock: resets the buffers of every active client; whether there was one.
    virtual bool resetActiveClientBuffers();
    // Under clientsLock: whether a client is registered and active.
    virtual bool hasActiveClients();
    // Under clientsLock: takes every user client out of the active set.
    virtual void deactivateUserClients();
    // Under clientsLock, or for a client not yet in the list: rings and period counters to their
    // start values, for a client that has just mapped its buffer or one whose engine starts again.
    enum class eClientStart { Mapped, Restarted };
    void resetClientBuffers(KSClient& client, eClientStart start);

    tStreamingSettings settings;
    WDFSPINLOCK clientsLock = nullptr;
    WDFSPINLOCK streamLock = nullptr;
    USBAudioPipe audioIn;
    USBAudioPipe audioOut;
    USBAudioPipe audioFB;
    volatile LONG state = Stopped;
    volatile UCHAR panic = 0;
    volatile UCHAR isSuspended = 1;
    volatile LONG nextFrame = 0;
    volatile LONG inputUSBErrors = 0;
    volatile LONG outputUSBErrors = 0;
    volatile LONG dataErrors = 0;
    volatile LONG bufferUnderruns = 0;
    AudioBuffer mixBuffer;
    AudioBuffer inputBuffer;  // one request's input, decoded once for every client
    WDFTIMER panicTimer = nullptr;
    ULONG panicTicks = 0;
    // The recovery's work item, made once; it reaches the engine through its context, under
    // the context's passive lock, so that a disarm can wait for a run in progress.
    WDFWORKITEM panicWork = nullptr;

    // Clients of both kinds in registration order, guarded by clientsLock.
    KSClient* clientHead = nullptr;
    KSClient* clientTail = nullptr;
    volatile ULONG clientCount = 0;
    volatile ULONG activeClients = 0;

    // Requests that change the settings or the clients' buffers run one at a time: a passive
    // lock, held across a stop of streaming. A handle's clean-up holds it too, and Plug and Play
    // does not wait for a clean-up: the device's release of the hardware takes it before any
    // pipe goes, so that a stop under way ends first.
    void acquireSettingsLock();
    void releaseSettingsLock();

private:
    void unregisterKSClient();
    // Removes the client that find names (under the clients' lock); the engine stops with the
    // last client that streams.
    void removeAudioClient(const std::function<KSClient*()>& find);
    NTSTATUS stopForSettingsChange();
    void applySettings(const tStreamingSettings& changed);
    NTSTATUS changeSettings(const tStreamingSettings& current, const tStreamingSettings& next, bool changed);

    void ioctlRegisterClient(WDFREQUEST request, size_t inputLength);
    void ioctlMapBuffer(WDFREQUEST request, size_t inputLength);
    void ioctlUnmapBuffer(WDFREQUEST request);
    void ioctlReadNotification(WDFREQUEST request, size_t outputLength);
    void ioctlSetSampleRate(WDFREQUEST request, size_t outputLength, size_t inputLength);
    void ioctlSetBufferSettings(WDFREQUEST request, size_t inputLength);
    void ioctlGetStatus(WDFREQUEST request);
    void ioctlResetCounters(WDFREQUEST request, size_t inputLength);
    NTSTATUS mapSharedBuffer(WDFREQUEST request, KSClient& client, const tStreamingSettings& s, ULONG size);

    // Under clientsLock.
    KSClient* findUserClient(WDFFILEOBJECT fileObject) const;
    KSClient* findKernelClient() const;
    void appendClient(KSClient* client);
    void unlinkClient(KSClient* client);
    bool takesPart(const KSClient& client) const;
    bool adoptKernelClientRate(ULONG sampleRate);
    void pullOutputPeriods(KSClient& client, ULONG frames);
    void keepInStep(KSClient& client, ULONG frames);
    void deliverInputPeriods(KSClient& client);
    void postUserNotification(eClientNotification code);
    // At release of the hardware: every client goes.
    void destroyAllClients();

    KEVENT settingsLock_;
    // Whether the settings record holds what was read at set-up, what replaces nothing stored, or
    // a choice made since: only then may the release of the hardware store it over what the
    // registry holds. Set and taken by interlocked exchange.
    volatile LONG settingsOwned_ = 0;

    void queueUSBAudioReadRequests(ULONG count);
    bool queueUSBAudioWriteRequestFor(tIsocRequest& read);
    void queueUSBAudioFeedbackRequests(ULONG count);
    // The input and the feedback road queue alike; they differ in the pipe and in the frame a
    // request starts at.
    enum eReadRoad { InputRoad, FeedbackRoad };
    void queueReadRoadRequests(eReadRoad road, ULONG count);
    void onUSBAudioReceived(tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params);
    void onUSBAudioSent(tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params);
    void onUSBAudioFeedback(tIsocRequest& slot, PWDF_REQUEST_COMPLETION_PARAMS params);
    // Panic recovery runs only while the engine is in D0: every path out of it disarms the
    // timer and its work item and waits for a run in progress; release forgets the engine.
    void armPanicTimer(LONGLONG due);
    void disarmPanicRecovery();
    void forgetPanicRecovery();
    bool panicRecoveryArmed();
    WDFSPINLOCK recoveryLock_ = nullptr;
    bool recoveryArmed_ = false;  // under recoveryLock_

    static void DispatchUSBAudioPanicRecoveryTimer(WDFTIMER timer);
    static void onPanicRecoveryWorkItem(WDFWORKITEM workItem);
    void panicRecoveryTick();
    void restartAfterPanic();
    void finishPanicStop();
    void waitForPendingRequests();

    bool initPipeQueue(USBAudioPipe& audio, WDFUSBPIPE pipe, ULONG packets, ULONG flags);
    NTSTATUS restartPipe(WDFUSBPIPE pipe);
    void haltPipe(WDFUSBPIPE pipe);
    NTSTATUS startPipes();
    void recycle(USBAudioPipe& audio, tIsocRequest& slot);
    // What broke the stream: the road, what went wrong there, the status it came with and the
    // request it concerned (its USB status and frames), if any.
    struct tPanicCause {
        const char* pipe;
        const char* what;
        NTSTATUS status;
        const tIsocRequest* slot;
    };
    // Sets `panic`; the call that sets it tells the cause in the driver's log, so every panic is
    // told once whatever else fails in it.
    void notePanic(const tPanicCause& cause);
    void enterPanic(const tPanicCause& cause, LONGLONG due = kPanicTimerDue);
    NTSTATUS failStart(const tPanicCause& cause);
    // Panic over a slot that is not in flight: the engine stops before the slot is given back, so
    // a completion on another processor never sees the slot free while the engine still runs.
    void enterPanic(USBAudioPipe& audio, tIsocRequest& slot, const tPanicCause& cause);
    const char* pipeName(const USBAudioPipe& audio) const {
        return &audio == &audioIn ? "audioIn" : &audio == &audioOut ? "audioOut" : "audioFB";
    }
    BOOLEAN send(USBAudioPipe& audio, tIsocRequest& slot);
    ULONG frameBytes() const { return settings.bytesPerSample() * settings.outputChannels; }
    bool setSuspended(bool value);
    void setPanic(bool value) { __atomic_store_n(&panic, UCHAR(value ? 1 : 0), __ATOMIC_RELAXED); }
};

struct tUSBAudioDevicePtr {
    USBAudioDevice* device;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tUSBAudioDevicePtr, getUSBAudioDevicePtr)

// The recovery work item's way to the engine: held while the item runs and while it is
// disarmed or forgotten.
struct tPanicWorkContext {
    USBAudioDevice* device;
    KEVENT lock;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tPanicWorkContext, getPanicWorkContext)

}  // namespace QV::DRV
