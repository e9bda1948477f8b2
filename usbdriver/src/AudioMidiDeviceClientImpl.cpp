// The client interface of the kernel-streaming audio driver: the child device it is loaded on,
// connecting its callbacks, the features notification and the tables it publishes.
#include "AudioMidiDeviceClientImpl.h"

#include "Device.h"
#include "Lib.h"
#include "zt1usb.h"

namespace QV::DRV {
namespace {

// The tables are constant from the start: nothing builds them on first use, so concurrent first
// callers cannot see them half made.
constexpr GUID kDataRangeFormat = {0xad952188, 0x0224, 0x4060, {0x8c, 0x0d, 0x5d, 0xce, 0x69, 0x5d, 0x4a, 0x47}};
constexpr GUID kZero = {};
constexpr ClientDataRange kStreamDataRange = {
    {kDataRangeFormat, GUID_DEVINTERFACE_ZT1, GUID_DEVINTERFACE_ZT1, kZero}, {3, 1}};

constexpr GUID kKindGuids[4] = {
    {0x185fedf9, 0x9905, 0x11d1, {0x95, 0xa9, 0x00, 0xc0, 0x4f, 0xb9, 0x25, 0xd3}},
    {0x185fedff, 0x9905, 0x11d1, {0x95, 0xa9, 0x00, 0xc0, 0x4f, 0xb9, 0x25, 0xd3}},
    {0x185fedf8, 0x9905, 0x11d1, {0x95, 0xa9, 0x00, 0xc0, 0x4f, 0xb9, 0x25, 0xd3}},
    {0x185fedf8, 0x9905, 0x11d1, {0x95, 0xa9, 0x00, 0xc0, 0x4f, 0xb9, 0x25, 0xd3}},
};

// Serves as both the reference and the dereference call, so the interface keeps no count;
// removeClientLocked clears its object pointer instead.
void noReference(PVOID) {}

// Lets UTF-16 literals pass as the 16-bit units that the child-device calls take; char16_t and
// unsigned short are both 16 bits on Windows.
const unsigned short* wide(const char16_t* text) { return reinterpret_cast<const unsigned short*>(text); }

}  // namespace

// Both locks are parented to the device, so the framework deletes them with it; if the first
// fails, the second is not created.
NTSTATUS AudioMidiDeviceClientImpl::initClientLocks(WDFDEVICE device) {
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = device;
    NTSTATUS status = WdfSpinLockCreate(&attributes, &clientLock1_);
    if (NT_SUCCESS(status)) status = WdfSpinLockCreate(&attributes, &clientLock2_);
    return status;
}

NTSTATUS AudioMidiDeviceClientImpl::connectToAudioMIDIDevice(Device& device) {
    // Recorded first, so refusedInCallback can report through the device even when the child
    // cannot be made.
    parentDevice_ = device.frameworkDevice();
    NTSTATUS status = device.createChildDevice(&childDevice_, wide(u"QVUSB_ENUM"), wide(u"QVZT1_AVS"),
                                               wide(u"Zentrel"), wide(u"Zentrel WDM Audio"));
    if (!NT_SUCCESS(status)) {
        device.report("QV::DRV::AudioMidiDeviceClientImpl::connectToAudioMIDIDevice: createChildDevice() failed with status "
               "%X (%s)!\n",
               status, getStatusName(status));
        return status;
    }
    // Set before the interface is published, so a client that queries it at once already finds
    // this object.
    clientInterface_.object = this;
    status = device.registerInterface(childDevice_, &clientInterface_.header, sizeof clientInterface_, kInterfaceVersion,
                                      GUID_ZT1_CLIENT_INTERFACE);
    if (!NT_SUCCESS(status))
        device.report("QV::DRV::AudioMidiDeviceClientImpl::connectToAudioMIDIDevice: registerInterface() failed with status "
               "%X (%s)!\n",
               status, getStatusName(status));
    return status;
}

bool AudioMidiDeviceClientImpl::refusedInCallback(const char* call) const {
    // Above passive level the waits in connect, disconnect and registration cannot run, and the
    // thread inside onDeviceFeatures is refused because notifyDeviceFeatures still holds the
    // features event for it.
    const bool inside = KeGetCurrentIrql() > PASSIVE_LEVEL ||
                        __atomic_load_n(&featuresCaller_, __ATOMIC_ACQUIRE) == KeGetCurrentThread();
    const Device* device = parentDevice_ ? getDevicePtr(parentDevice_)->device : nullptr;
    if (inside && device)
        device->report("QV::DRV::AudioMidiDeviceClientImpl::%s: called from inside a callback (or above passive level), "
                       "ignored\n",
                       call);
    else if (inside)
        report("QV::DRV::AudioMidiDeviceClientImpl::%s: called from inside a callback (or above passive level), "
               "ignored\n",
               call);
    return inside;
}

void AudioMidiDeviceClientImpl::connectClient(KSClientCallbacks* client) {
    if (refusedInCallback("connectClient")) return;
    WdfSpinLockAcquire(clientLock1_);
    WdfSpinLockAcquire(clientLock2_);
    // Read under both client locks, which deviceD0Entry also holds when it sets ready_: either
    // this call sees the device ready and notifies, or connectedWhileReady_ stays 0 and
    // deviceD0Entry notifies once the device is up.
    const bool ready = ReadAcquire(&ready_) != 0;
    connectedWhileReady_ = ready ? 1 : 0;
    client_ = client;
    WdfSpinLockRelease(clientLock2_);
    WdfSpinLockRelease(clientLock1_);
    // Notifies outside the spin locks and at passive level, which the wait in notifyDeviceFeatures
    // needs.
    if (ready) notifyDeviceFeatures();
}

// Once it returns, the client is called no more: a features notification under way has ended.
void AudioMidiDeviceClientImpl::disconnectClient() {
    if (refusedInCallback("disconnectClient")) return;
    WdfSpinLockAcquire(clientLock1_);
    WdfSpinLockAcquire(clientLock2_);
    client_ = nullptr;
    WdfSpinLockRelease(clientLock2_);
    WdfSpinLockRelease(clientLock1_);
    // client_ is already null, so no later notification calls the client; this only waits out one
    // that read client_ before it was cleared.
    waitForFeaturesNotification();
}

void AudioMidiDeviceClientImpl::waitForFeaturesNotification() {
    // The features event works as a lock that is taken and handed straight back, so this returns
    // only when no notification holds it.
    KeWaitForSingleObject(&featuresLock_, Executive, KernelMode, FALSE, nullptr);
    KeSetEvent(&featuresLock_, 0, FALSE);
}

// Kinds 1 to 4 map to table entries 0 to 3, any other kind gives nullptr, and the second argument
// is not used.
const GUID* AudioMidiDeviceClientImpl::getGuid(ULONG kind, ULONG) {
    return kind >= 1 && kind <= 4 ? &kKindGuids[kind - 1] : nullptr;
}

// The two streaming kinds share one data range; every other kind has none.
const ClientDataRange* AudioMidiDeviceClientImpl::getDataRange(ULONG kind) {
    return kind == 1 || kind == 2 ? &kStreamDataRange : nullptr;
}

void AudioMidiDeviceClientImpl::notifyDeviceFeatures() {
    // The call runs at the caller's level without the client locks, as the client expects, but
    // under the features lock that disconnecting and removal wait for.
    KeWaitForSingleObject(&featuresLock_, Executive, KernelMode, FALSE, nullptr);
    WdfSpinLockAcquire(clientLock1_);
    // Read under clientLock1_, which removeClient holds while it sets removing_, so no
    // notification that gets here after that calls the client.
    KSClientCallbacks* client = removing_ ? nullptr : client_;
    WdfSpinLockRelease(clientLock1_);
    if (client) {
        const UCHAR* f = deviceFeatures_;
        DeviceFeaturesNotification notification = {};
        notification.size = sizeof notification;
        notification.kind = 6;
        // Each count is the mean of two feature bytes, rounded down: inputs use bytes 9 and 11 and
        // outputs bytes 8 and 10, so 8 and 9 give 8.
        notification.inputChannels = (ULONG(f[9]) + f[11]) / 2;
        notification.outputChannels = (ULONG(f[8]) + f[10]) / 2;
        notification.midiInputPorts = f[13];
        notification.midiOutputPorts = f[12];
        notification.physicalDevice = parentDevice_ ? WdfDeviceWdmGetPhysicalDevice(parentDevice_) : nullptr;
        // Marks this thread as the one inside the callback, so refusedInCallback turns away any
        // connect, disconnect or registration it makes; the mark is cleared once the client
        // returns.
        __atomic_store_n(&featuresCaller_, KeGetCurrentThread(), __ATOMIC_RELEASE);
        client->onDeviceFeatures(&notification);
        __atomic_store_n(&featuresCaller_, PKTHREAD(nullptr), __ATOMIC_RELEASE);
    }
    // Handed back whether or not a client was called, so that waiters are not left blocked.
    KeSetEvent(&featuresLock_, 0, FALSE);
}

void AudioMidiDeviceClientImpl::removeClient() {
    WdfSpinLockAcquire(clientLock1_);
    WdfSpinLockAcquire(clientLock2_);
    // Set first, so that a notification starting from now on skips the client.
    removing_ = 1;
    WdfSpinLockRelease(clientLock2_);
    WdfSpinLockRelease(clientLock1_);
    // Waits out a notification already calling the client, so that onDeviceRemoved and the
    // clearing below do not overlap it.
    waitForFeaturesNotification();
    WdfSpinLockAcquire(clientLock1_);
    WdfSpinLockAcquire(clientLock2_);
    // Done under both locks, so processKSClient, which holds clientLock1_ across its call, and
    // connect or disconnect cannot interleave with the removal.
    removeClientLocked();
    WdfSpinLockRelease(clientLock2_);
    WdfSpinLockRelease(clientLock1_);
}

void AudioMidiDeviceClientImpl::removeClientLocked() {
    if (!client_) return;
    // Called with both spin locks held, so it runs at raised level.
    client_->onDeviceRemoved();
    client_ = nullptr;
    connectedWhileReady_ = 0;
    // The published interface no longer leads to this object.
    clientInterface_.object = nullptr;
    if (childDevice_) {
        WDF_DEVICE_STATE state;
        WDF_DEVICE_STATE_INIT(&state);
        // Tells the framework that the child device is removed; clearing childDevice_ keeps this
        // to one time.
        state.Removed = WdfTrue;
        WdfDeviceSetDeviceState(childDevice_, &state);
        childDevice_ = nullptr;
    }
}

// ---- the child device of Device

NTSTATUS Device::createChildDevice(WDFDEVICE* child, const unsigned short* enumeratorId, const unsigned short* deviceId,
                                   const unsigned short* location, const unsigned short* description) {
    static constexpr GUID kBusType = {0x1530ea73, 0x086b, 0x11d1, {0xa0, 0x9f, 0x00, 0xc0, 0x4f, 0xc3, 0x40, 0xb1}};
    constexpr LCID kEnglish = 1033;
    PNP_BUS_INFORMATION bus = {kBusType, PNPBus, 0};
    // Children of this device report this bus type, as a PNPBus, with bus number 0.
    WdfDeviceSetBusInformationForChildren(device_, &bus);
    PWDFDEVICE_INIT init = WdfPdoInitAllocate(device_);
    if (!init) {
        report("QV::DRV::Device::createChildDevice: PdoInitAllocate() failed!\n");
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    WdfDeviceInitSetDeviceType(init, FILE_DEVICE_BUS_EXTENDER);

    auto length = [](const unsigned short* text) {
        ULONG n = 0;
        while (text[n]) ++n;
        return n;
    };
    auto counted = [](const unsigned short* text, ULONG characters) {
        UNICODE_STRING s;
        s.Buffer = reinterpret_cast<PWSTR>(const_cast<unsigned short*>(text));
        // Length counts bytes, two per 16-bit unit, and leaves out the terminator that
        // MaximumLength allows for.
        s.Length = static_cast<USHORT>(characters * 2);
        s.MaximumLength = static_cast<USHORT>(s.Length + 2);
        return s;
    };
    StringBase<unsigned short> enumerator;
    // The id is built as enumerator, backslash, device id: QVUSB_ENUM and QVZT1_AVS give a 20-unit
    // id, 10 + 1 + 9.
    enumerator.clone(enumeratorId, length(enumeratorId));
    static const unsigned short kBackslash[1] = {u'\\'};
    StringBase<unsigned short>* prefix = StringBase<unsigned short>::append(enumerator, kBackslash, 1);
    StringBase<unsigned short>* id = prefix ? StringBase<unsigned short>::append(*prefix, deviceId, length(deviceId)) : nullptr;
    // Only the joined id is kept; the intermediate prefix is destroyed here.
    destroy(prefix);
    // The id is whole or the child is not made: a cut id would name another device.
    const ULONG expected = length(enumeratorId) + 1 + length(deviceId);
    NTSTATUS status = id && id->length() == expected ? STATUS_SUCCESS : STATUS_INSUFFICIENT_RESOURCES;
    UNICODE_STRING idString = {};
    if (NT_SUCCESS(status)) {
        idString = counted(id->buffer(), id->length());
        // The same id string also serves as the hardware id and the compatible id below.
        status = WdfPdoInitAssignDeviceID(init, &idString);
    }
    // Names the failed call for the single report below; each step runs only while every step
    // before it succeeded.
    const char* failed = "PdoInitAssignDeviceID";
    // Every child gets the instance id 0.
    static const unsigned short kInstance[1] = {u'0'};
    if (NT_SUCCESS(status)) {
        UNICODE_STRING instance = counted(kInstance, 1);
        failed = "PdoInitAssignInstanceID";
        status = WdfPdoInitAssignInstanceID(init, &instance);
    }
    if (NT_SUCCESS(status)) {
        failed = "PdoInitAddHardwareID";
        status = WdfPdoInitAddHardwareID(init, &idString);
    }
    if (NT_SUCCESS(status)) {
        failed = "PdoInitAddCompatibleID";
        status = WdfPdoInitAddCompatibleID(init, &idString);
    }
    if (NT_SUCCESS(status)) {
        UNICODE_STRING text = counted(description, length(description));
        UNICODE_STRING where = counted(location, length(location));
        failed = "PdoInitAddDeviceText";
        status = WdfPdoInitAddDeviceText(init, &text, &where, kEnglish);
    }
    WDFDEVICE created = nullptr;
    if (NT_SUCCESS(status)) {
        WdfPdoInitSetDefaultLocale(init, kEnglish);
        failed = "DeviceCreate(hChildDevice)";
        status = WdfDeviceCreate(&init, WDF_NO_OBJECT_ATTRIBUTES, &created);
    }
    // The id string is not needed once the child is created or its set-up has failed.
    destroy(id);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::Device::createChildDevice: %s() failed with status %X (%s)!\n", failed, status,
               getStatusName(status));
        // Freed only on failure, because a successful WdfDeviceCreate takes the init structure
        // over.
        WdfDeviceInitFree(init);
        return status;
    }
    status = WdfFdoAddStaticChild(device_, created);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::Device::createChildDevice: FdoAddStaticChild(hChildDevice) failed with status %X (%s)!\n",
               status, getStatusName(status));
        // A child that cannot be added to the static list is deleted, and *child is left unset.
        WdfObjectDelete(created);
        return status;
    }
    *child = created;
    return STATUS_SUCCESS;
}

NTSTATUS Device::registerInterface(WDFDEVICE child, PINTERFACE header, USHORT size, USHORT version, const GUID& guid) {
    // The header gets a null context and the do-nothing reference calls before the query interface
    // is added.
    header->Size = size;
    header->Version = version;
    header->Context = nullptr;
    header->InterfaceReference = noReference;
    header->InterfaceDereference = noReference;
    WDF_QUERY_INTERFACE_CONFIG config;
    WDF_QUERY_INTERFACE_CONFIG_INIT(&config, header, &guid, nullptr);
    NTSTATUS status = WdfDeviceAddQueryInterface(child, &config);
    if (!NT_SUCCESS(status))
        report("QV::DRV::Device::registerInterface: AddQueryInterface() failed with status %X (%s)!\n", status,
               getStatusName(status));
    return status;
}

}  // namespace QV::DRV
