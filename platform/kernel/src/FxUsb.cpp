// The framework's USB target device, its interface and pipes, and the continuous reader.
#include "FxDevice.h"
#include "Verifier.h"
#include "Worker.h"

#include <cstring>

namespace platform::kernel::DETAIL {
namespace {

struct AltSetting {
    UCHAR interfaceNumber = 0;
    UCHAR alternate = 0;
    std::vector<USB_ENDPOINT_DESCRIPTOR> endpoints;
};

std::vector<AltSetting> parseSettings(const std::vector<std::uint8_t>& config) {
    std::vector<AltSetting> settings;
    std::size_t at = 0;
    while (at + 2 <= config.size()) {
        const std::uint8_t length = config[at];
        if (length < 2 || at + length > config.size()) break;
        const std::uint8_t type = config[at + 1];
        if (type == USB_INTERFACE_DESCRIPTOR_TYPE && length >= sizeof(USB_INTERFACE_DESCRIPTOR)) {
            AltSetting s;
            s.interfaceNumber = config[at + 2];
            s.alternate = config[at + 3];
            settings.push_back(s);
        } else if (type == USB_ENDPOINT_DESCRIPTOR_TYPE && length >= sizeof(USB_ENDPOINT_DESCRIPTOR) &&
                   !settings.empty()) {
            USB_ENDPOINT_DESCRIPTOR e;
            std::memcpy(&e, &config[at], sizeof e);
            settings.back().endpoints.push_back(e);
        }
        at += length;
    }
    return settings;
}

WDF_USB_PIPE_TYPE pipeType(const USB_ENDPOINT_DESCRIPTOR& e) {
    switch (e.bmAttributes & USB_ENDPOINT_TYPE_MASK) {
    case USB_ENDPOINT_TYPE_CONTROL: return WdfUsbPipeTypeControl;
    case USB_ENDPOINT_TYPE_ISOCHRONOUS: return WdfUsbPipeTypeIsochronous;
    case USB_ENDPOINT_TYPE_BULK: return WdfUsbPipeTypeBulk;
    default: return WdfUsbPipeTypeInterrupt;
    }
}

NTSTATUS bufferOf(PWDF_MEMORY_DESCRIPTOR descriptor, std::uint8_t** buffer, std::uint32_t* length) {
    *buffer = nullptr;
    *length = 0;
    if (!descriptor) return STATUS_SUCCESS;
    switch (descriptor->Type) {
    case WdfMemoryDescriptorTypeBuffer:
        *buffer = static_cast<std::uint8_t*>(descriptor->u.BufferType.Buffer);
        *length = descriptor->u.BufferType.Length;
        return STATUS_SUCCESS;
    case WdfMemoryDescriptorTypeHandle: {
        FxMemory* m = fx<FxMemory>(descriptor->u.HandleType.Memory, "memory descriptor");
        size_t offset = descriptor->u.HandleType.Offsets ? descriptor->u.HandleType.Offsets->BufferOffset : 0;
        size_t size = descriptor->u.HandleType.Offsets && descriptor->u.HandleType.Offsets->BufferLength
                          ? descriptor->u.HandleType.Offsets->BufferLength
                          : m->size() - offset;
        if (offset + size > m->size()) return STATUS_INVALID_PARAMETER;
        *buffer = static_cast<std::uint8_t*>(m->buffer()) + offset;
        *length = static_cast<std::uint32_t>(size);
        return STATUS_SUCCESS;
    }
    default:
        return STATUS_NOT_SUPPORTED;
    }
}

}  // namespace

class FxUsbInterface;

class FxUsbDevice : public FxIoTarget {
public:
    FxUsbDevice(FxDevice* device)
        : FxIoTarget(device, "UsbDevice"), port_(device->init().port) {
        descriptor = port_->deviceDescriptor();
        config = port_->configurationDescriptor();
    }
    UsbDevicePort* port() override { return port_.get(); }
    WDFUSBDEVICE wdf() { return static_cast<WDFUSBDEVICE>(handle()); }

    NTSTATUS control(const UsbSetupPacket& setup, std::uint8_t* buffer, std::uint32_t length,
                     const WDF_REQUEST_SEND_OPTIONS* options, const char* api, std::uint32_t* transferred) {
        // The setup packet's length field has 16 bits: the stack refuses a longer buffer rather
        // than sending a wrapped length.
        if (length > 0xFFFF) {
            if (transferred) *transferred = 0;
            return STATUS_INVALID_PARAMETER;
        }
        auto t = std::make_shared<UsbTransfer>();
        t->kind = UsbTransfer::eKind::Control;
        t->setup = setup;
        t->setup.wLength = static_cast<std::uint16_t>(length);
        t->buffer = buffer;
        t->length = length;
        NTSTATUS status = sendSynchronously(t, options, api);
        if (transferred) *transferred = t->actualLength;
        return status;
    }

    USB_DEVICE_DESCRIPTOR descriptor;
    std::vector<std::uint8_t> config;
    FxUsbInterface* configured = nullptr;

protected:
    std::shared_ptr<UsbTransfer> transferFor(FxRequest*) override { return nullptr; }

private:
    std::shared_ptr<UsbDevicePort> port_;
};

class FxUsbPipe : public FxIoTarget {
public:
    FxUsbPipe(FxObject* parent, FxUsbDevice* usb, const USB_ENDPOINT_DESCRIPTOR& endpoint, UCHAR settingIndex)
        : FxIoTarget(parent, "UsbPipe"), usb_(usb), endpoint_(endpoint), settingIndex_(settingIndex) {}
    UsbDevicePort* port() override { return usb_->port(); }
    WDFUSBPIPE wdf() { return static_cast<WDFUSBPIPE>(handle()); }
    FxUsbDevice* usb() const { return usb_; }

    void information(PWDF_USB_PIPE_INFORMATION info) const {
        info->MaximumPacketSize = endpoint_.wMaxPacketSize & 0x7FF;
        info->EndpointAddress = endpoint_.bEndpointAddress;
        info->Interval = endpoint_.bInterval;
        info->SettingIndex = settingIndex_;
        info->PipeType = pipeType(endpoint_);
        info->MaximumTransferSize = 0x400000;
    }

    std::shared_ptr<UsbTransfer> newTransfer(std::uint8_t* buffer, std::uint32_t length) const {
        auto t = std::make_shared<UsbTransfer>();
        t->kind = pipeType(endpoint_) == WdfUsbPipeTypeIsochronous ? UsbTransfer::eKind::Isochronous
                                                                    : UsbTransfer::eKind::Bulk;
        t->endpoint = endpoint_.bEndpointAddress;
        t->buffer = buffer;
        t->length = length;
        return t;
    }

    NTSTATUS configReader(const WDF_USB_CONTINUOUS_READER_CONFIG& config) {
        if (reader_) return STATUS_INVALID_DEVICE_STATE;
        if (!USB_ENDPOINT_DIRECTION_IN(endpoint_.bEndpointAddress) || !config.EvtUsbTargetPipeReadComplete)
            return STATUS_INVALID_PARAMETER;
        auto reader = std::make_unique<Reader>();
        reader->config = config;
        const int reads = config.NumPendingReads ? config.NumPendingReads : 2;
        const size_t size = config.HeaderLength + config.TransferLength + config.TrailerLength;
        for (int i = 0; i < reads; ++i) {
            void* block = ExAllocatePoolWithTag(NonPagedPool, size, 0x64527846);  // "FxRd"
            if (!block) return STATUS_INSUFFICIENT_RESOURCES;
            reader->buffers.push_back(new FxMemory(this, block, size, 0x64527846));
        }
        reader_ = std::move(reader);  // reads begin with the next WdfIoTargetStart
        return STATUS_SUCCESS;
    }

    void startTarget() override {
        FxIoTarget::startTarget();
        startReads();
    }

    void stopTarget(WDF_IO_TARGET_SENT_IO_ACTION action) override {
        FxIoTarget::stopTarget(action);
        FxLock lock(frameworkMutex());
        if (reader_) reader_->active = false;
    }

protected:
    std::shared_ptr<UsbTransfer> transferFor(FxRequest* request) override {
        const FxRequestFormat& f = request->format;
        if (f.target != this || !f.memory) return nullptr;
        auto* base = static_cast<std::uint8_t*>(f.memory->buffer());
        if (f.kind == FxRequestFormat::eKind::PipeUrb)
            return isochronousTransfer(*static_cast<PURB>(f.memory->buffer()), f.memory->size());
        return newTransfer(base + f.offset, static_cast<std::uint32_t>(f.length));
    }

    void afterTransfer(FxRequest* request, const UsbTransfer& t) override {
        if (request->format.kind != FxRequestFormat::eKind::PipeUrb) return;
        auto& urb = static_cast<PURB>(request->format.memory->buffer())->UrbIsochronousTransfer;
        urb.Hdr.Status = t.status;
        urb.TransferBufferLength = t.actualLength;
        urb.StartFrame = t.startFrame;
        urb.ErrorCount = 0;
        for (std::size_t i = 0; i < t.packets.size() && i < urb.NumberOfPackets; ++i) {
            urb.IsoPacket[i].Length = t.packets[i].length;
            urb.IsoPacket[i].Status = t.packets[i].status;
            if (!USBD_SUCCESS(t.packets[i].status)) ++urb.ErrorCount;
        }
    }

private:
    static constexpr ULONG kMaxIsoPackets = 1024;

    struct Reader {
        WDF_USB_CONTINUOUS_READER_CONFIG config{};
        std::vector<FxMemory*> buffers;
        bool active = false;
    };

    // The transfer of an isochronous request block: its buffer (given directly or by a memory
    // descriptor list) and its packets, whose lengths follow from their offsets.
    std::shared_ptr<UsbTransfer> isochronousTransfer(const URB& urb, size_t blockSize) {
        const auto& iso = urb.UrbIsochronousTransfer;
        if (blockSize < sizeof iso || iso.Hdr.Function != URB_FUNCTION_ISOCH_TRANSFER) return nullptr;
        if (iso.NumberOfPackets == 0 || iso.NumberOfPackets > kMaxIsoPackets ||
            blockSize < GET_ISO_URB_SIZE(iso.NumberOfPackets) || iso.Hdr.Length < GET_ISO_URB_SIZE(iso.NumberOfPackets))
            return nullptr;
        if (iso.PipeHandle != WdfUsbTargetPipeWdmGetPipeHandle(wdf())) return nullptr;
        auto* buffer = static_cast<std::uint8_t*>(iso.TransferBuffer);
        if (!buffer && iso.TransferBufferMDL) {
            buffer = static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(iso.TransferBufferMDL, NormalPagePriority));
            if (!buffer) verifierFault("an isochronous request's MDL describes no mapped buffer");
            if (iso.TransferBufferLength > MmGetMdlByteCount(iso.TransferBufferMDL))
                verifierFault("an isochronous request's transfer length exceeds its MDL");
        }
        if (!buffer) return nullptr;
        auto t = newTransfer(buffer, iso.TransferBufferLength);
        t->startFrame = iso.StartFrame;
        t->startAsap = (iso.TransferFlags & USBD_START_ISO_TRANSFER_ASAP) != 0;
        const ULONG total = iso.TransferBufferLength;
        for (ULONG i = 0; i < iso.NumberOfPackets; ++i) {
            UsbIsoPacket p;
            p.offset = std::min<ULONG>(iso.IsoPacket[i].Offset, total);
            const ULONG end = i + 1 < iso.NumberOfPackets ? std::min<ULONG>(iso.IsoPacket[i + 1].Offset, total) : total;
            p.length = end > p.offset ? end - p.offset : 0;
            t->packets.push_back(p);
        }
        return t;
    }

    // Each start of the target submits every buffer once; a buffer is read again only in the run
    // it was first submitted in, so that a stop ends its reads and a later start does not find
    // a buffer still on its way back.
    void startReads() {
        std::vector<FxMemory*> buffers;
        {
            FxLock lock(frameworkMutex());
            if (!reader_ || reader_->active) return;
            reader_->active = true;
            buffers = reader_->buffers;
        }
        const std::uint32_t run = currentRun();
        for (FxMemory* m : buffers) submitRead(m, run);
    }

    // Refused (nothing sent) once the target was stopped: the stop that deletes the pipe waits
    // for every read it did not refuse, so a read never outlives its buffer.
    void submitRead(FxMemory* memory, std::uint32_t run) {
        const size_t header = reader_->config.HeaderLength;
        auto t = newTransfer(static_cast<std::uint8_t*>(memory->buffer()) + header,
                             static_cast<std::uint32_t>(reader_->config.TransferLength));
        submitTracked(t, 0, [this, memory, t, run](bool) { readDone(memory, *t, run); }, run);
    }

    void readDone(FxMemory* memory, const UsbTransfer& t, std::uint32_t run) {
        const NTSTATUS status = statusOfTransfer(t.status, false);
        if (NT_SUCCESS(status)) {
            reader_->config.EvtUsbTargetPipeReadComplete(wdf(), static_cast<WDFMEMORY>(memory->handle()),
                                                         t.actualLength,
                                                         reader_->config.EvtUsbTargetPipeReadCompleteContext);
            submitRead(memory, run);
            return;
        }
        if (!inRun(run) || isDeleted()) return;
        bool restart = true;
        if (reader_->config.EvtUsbTargetPipeReadersFailed)
            restart = reader_->config.EvtUsbTargetPipeReadersFailed(wdf(), status, t.status) != FALSE;
        if (!restart) return;
        // Without a readers-failed callback the framework resets the pipe and reads on. The reset
        // waits for no stop, so it holds the pipe and the buffer: the pipe may be stopped and
        // deleted (its buffers with it) before or while the reset runs.
        addRef();
        memory->addRef();
        queuePassive([this, memory, run] {
            if (inRun(run) && !isDeleted()) {
                resetSynchronously(nullptr);
                submitRead(memory, run);
            }
            memory->release();
            release();
        });
    }

public:
    NTSTATUS resetSynchronously(const WDF_REQUEST_SEND_OPTIONS* options) {
        UsbSetupPacket clearHalt;
        clearHalt.bmRequestType = 0x02;
        clearHalt.bRequest = USB_REQUEST_CLEAR_FEATURE;
        clearHalt.wIndex = endpoint_.bEndpointAddress;
        return usb_->control(clearHalt, nullptr, 0, options, "WdfUsbTargetPipeResetSynchronously", nullptr);
    }

private:
    FxUsbDevice* usb_;
    USB_ENDPOINT_DESCRIPTOR endpoint_;
    UCHAR settingIndex_;
    std::unique_ptr<Reader> reader_;
};

class FxUsbInterface : public FxObject {
public:
    FxUsbInterface(FxUsbDevice* usb, std::vector<AltSetting> settings)
        : FxObject(usb, "UsbInterface"), usb_(usb), settings_(std::move(settings)) {}
    WDFUSBINTERFACE wdf() { return static_cast<WDFUSBINTERFACE>(handle()); }

    NTSTATUS selectSetting(UCHAR index) {
        requirePassive("WdfUsbInterfaceSelectSetting");
        if (index >= settings_.size()) return STATUS_INVALID_PARAMETER;
        UsbSetupPacket setInterface;
        setInterface.bmRequestType = 0x01;
        setInterface.bRequest = USB_REQUEST_SET_INTERFACE;
        setInterface.wValue = settings_[index].alternate;
        setInterface.wIndex = settings_[index].interfaceNumber;
        NTSTATUS status = usb_->control(setInterface, nullptr, 0, nullptr, "WdfUsbInterfaceSelectSetting", nullptr);
        if (!NT_SUCCESS(status)) return status;
        configurePipes(index);
        return STATUS_SUCCESS;
    }

    void configurePipes(UCHAR index) {
        for (FxUsbPipe* p : pipes_) p->deleteObject();
        pipes_.clear();
        current_ = index;
        for (const USB_ENDPOINT_DESCRIPTOR& e : settings_[index].endpoints)
            pipes_.push_back(new FxUsbPipe(this, usb_, e, index));
    }

    const std::vector<FxUsbPipe*>& pipes() const { return pipes_; }

private:
    FxUsbDevice* usb_;
    std::vector<AltSetting> settings_;
    std::vector<FxUsbPipe*> pipes_;
    UCHAR current_ = 0;
};

}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;
using platform::kernel::UsbSetupPacket;

NTSTATUS WdfUsbTargetDeviceCreate(WDFDEVICE device, PWDF_OBJECT_ATTRIBUTES attributes, WDFUSBDEVICE* usbDevice) {
    requirePassive("WdfUsbTargetDeviceCreate");
    FxDevice* d = fx<FxDevice>(device, "WdfUsbTargetDeviceCreate");
    if (!d->port()) return STATUS_INVALID_DEVICE_STATE;
    auto* u = new FxUsbDevice(d);
    NTSTATUS status = u->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        u->deleteObject();
        return status;
    }
    *usbDevice = u->wdf();
    return STATUS_SUCCESS;
}

void WdfUsbTargetDeviceGetDeviceDescriptor(WDFUSBDEVICE usbDevice, PUSB_DEVICE_DESCRIPTOR descriptor) {
    *descriptor = fx<FxUsbDevice>(usbDevice, "WdfUsbTargetDeviceGetDeviceDescriptor")->descriptor;
}

NTSTATUS WdfUsbTargetDeviceQueryString(WDFUSBDEVICE usbDevice, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS options,
                                       PUSHORT string, PUSHORT numCharacters, UCHAR index, USHORT langId) {
    FxUsbDevice* u = fx<FxUsbDevice>(usbDevice, "WdfUsbTargetDeviceQueryString");
    if (!numCharacters) return STATUS_INVALID_PARAMETER;
    std::uint8_t descriptor[255] = {};
    UsbSetupPacket get;
    get.bmRequestType = 0x80;
    get.bRequest = USB_REQUEST_GET_DESCRIPTOR;
    get.wValue = static_cast<std::uint16_t>((USB_STRING_DESCRIPTOR_TYPE << 8) | index);
    get.wIndex = langId;
    std::uint32_t transferred = 0;
    NTSTATUS status = u->control(get, descriptor, sizeof descriptor, options, "WdfUsbTargetDeviceQueryString", &transferred);
    if (!NT_SUCCESS(status)) return status;
    if (transferred < 2 || descriptor[1] != USB_STRING_DESCRIPTOR_TYPE) return STATUS_UNSUCCESSFUL;
    const std::uint32_t length = std::min<std::uint32_t>(descriptor[0], transferred);
    const USHORT chars = static_cast<USHORT>((length - 2) / 2);
    if (!string) {
        *numCharacters = chars;
        return STATUS_SUCCESS;
    }
    const USHORT copied = std::min(*numCharacters, chars);
    std::memcpy(string, descriptor + 2, copied * 2u);
    *numCharacters = copied;
    return copied < chars ? STATUS_BUFFER_OVERFLOW : STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceRetrieveConfigDescriptor(WDFUSBDEVICE usbDevice, PVOID buffer, PUSHORT length) {
    FxUsbDevice* u = fx<FxUsbDevice>(usbDevice, "WdfUsbTargetDeviceRetrieveConfigDescriptor");
    const USHORT total = static_cast<USHORT>(u->config.size());
    if (!buffer || *length < total) {
        *length = total;
        return STATUS_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, u->config.data(), total);
    *length = total;
    return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceSelectConfig(WDFUSBDEVICE usbDevice, PWDF_OBJECT_ATTRIBUTES,
                                        PWDF_USB_DEVICE_SELECT_CONFIG_PARAMS params) {
    requirePassive("WdfUsbTargetDeviceSelectConfig");
    FxUsbDevice* u = fx<FxUsbDevice>(usbDevice, "WdfUsbTargetDeviceSelectConfig");
    UsbSetupPacket setConfiguration;
    setConfiguration.bRequest = USB_REQUEST_SET_CONFIGURATION;
    if (params->Type == WdfUsbTargetDeviceSelectConfigTypeDeconfig) {
        if (u->configured) u->configured->deleteObject();
        u->configured = nullptr;
        return u->control(setConfiguration, nullptr, 0, nullptr, "WdfUsbTargetDeviceSelectConfig", nullptr);
    }
    if (params->Type != WdfUsbTargetDeviceSelectConfigTypeSingleInterface) return STATUS_NOT_SUPPORTED;
    if (u->config.size() < sizeof(USB_CONFIGURATION_DESCRIPTOR)) return STATUS_INVALID_PARAMETER;
    USB_CONFIGURATION_DESCRIPTOR c;
    std::memcpy(&c, u->config.data(), sizeof c);
    std::vector<AltSetting> settings = parseSettings(u->config);
    if (c.bNumInterfaces != 1 || settings.empty()) return STATUS_INVALID_PARAMETER;
    setConfiguration.wValue = c.bConfigurationValue;
    NTSTATUS status = u->control(setConfiguration, nullptr, 0, nullptr, "WdfUsbTargetDeviceSelectConfig", nullptr);
    if (!NT_SUCCESS(status)) return status;
    if (u->configured) u->configured->deleteObject();
    u->configured = new FxUsbInterface(u, settings);
    u->configured->configurePipes(0);
    params->Types.SingleInterface.ConfiguredUsbInterface = u->configured->wdf();
    params->Types.SingleInterface.NumberConfiguredPipes = static_cast<UCHAR>(u->configured->pipes().size());
    return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceRetrieveCurrentFrameNumber(WDFUSBDEVICE usbDevice, PULONG frame) {
    *frame = fx<FxUsbDevice>(usbDevice, "WdfUsbTargetDeviceRetrieveCurrentFrameNumber")->port()->currentFrame();
    return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetDeviceSendControlTransferSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST,
                                                            PWDF_REQUEST_SEND_OPTIONS options,
                                                            PWDF_USB_CONTROL_SETUP_PACKET setup,
                                                            PWDF_MEMORY_DESCRIPTOR memory, PULONG transferred) {
    FxUsbDevice* u = fx<FxUsbDevice>(usbDevice, "WdfUsbTargetDeviceSendControlTransferSynchronously");
    std::uint8_t* buffer;
    std::uint32_t length;
    NTSTATUS status = bufferOf(memory, &buffer, &length);
    if (!NT_SUCCESS(status)) return status;
    UsbSetupPacket packet;
    packet.bmRequestType = setup->Packet.bm.Byte;
    packet.bRequest = setup->Packet.bRequest;
    packet.wValue = setup->Packet.wValue.Value;
    packet.wIndex = setup->Packet.wIndex.Value;
    std::uint32_t done = 0;
    status = u->control(packet, buffer, length, options, "WdfUsbTargetDeviceSendControlTransferSynchronously", &done);
    if (transferred) *transferred = done;
    return status;
}

NTSTATUS WdfUsbTargetDeviceSendUrbSynchronously(WDFUSBDEVICE usbDevice, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS options,
                                                PURB urb) {
    FxUsbDevice* u = fx<FxUsbDevice>(usbDevice, "WdfUsbTargetDeviceSendUrbSynchronously");
    UsbSetupPacket setup;
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    const USHORT function = urb->UrbHeader.Function;
    if (function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE || function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ||
        function == URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT) {
        auto& r = urb->UrbControlDescriptorRequest;
        const std::uint8_t recipient = function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE ? 0
                                       : function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ? 1 : 2;
        setup.bmRequestType = static_cast<std::uint8_t>(0x80 | recipient);
        setup.bRequest = USB_REQUEST_GET_DESCRIPTOR;
        setup.wValue = static_cast<std::uint16_t>((r.DescriptorType << 8) | r.Index);
        setup.wIndex = r.LanguageId;
        buffer = static_cast<std::uint8_t*>(r.TransferBuffer);
        length = r.TransferBufferLength;
    } else {
        std::uint8_t type, recipient;
        switch (function) {
        case URB_FUNCTION_VENDOR_DEVICE: type = 2; recipient = 0; break;
        case URB_FUNCTION_VENDOR_INTERFACE: type = 2; recipient = 1; break;
        case URB_FUNCTION_VENDOR_ENDPOINT: type = 2; recipient = 2; break;
        case URB_FUNCTION_VENDOR_OTHER: type = 2; recipient = 3; break;
        case URB_FUNCTION_CLASS_DEVICE: type = 1; recipient = 0; break;
        case URB_FUNCTION_CLASS_INTERFACE: type = 1; recipient = 1; break;
        case URB_FUNCTION_CLASS_ENDPOINT: type = 1; recipient = 2; break;
        case URB_FUNCTION_CLASS_OTHER: type = 1; recipient = 3; break;
        default: return STATUS_INVALID_PARAMETER;
        }
        auto& r = urb->UrbControlVendorClassRequest;
        const bool in = (r.TransferFlags & USBD_TRANSFER_DIRECTION_IN) != 0;
        setup.bmRequestType = static_cast<std::uint8_t>((in ? 0x80 : 0) | (type << 5) | recipient);
        setup.bRequest = r.Request;
        setup.wValue = r.Value;
        setup.wIndex = r.Index;
        buffer = static_cast<std::uint8_t*>(r.TransferBuffer);
        length = r.TransferBufferLength;
    }
    std::uint32_t transferred = 0;
    NTSTATUS status = u->control(setup, buffer, length, options, "WdfUsbTargetDeviceSendUrbSynchronously", &transferred);
    urb->UrbHeader.Status = NT_SUCCESS(status) ? USBD_STATUS_SUCCESS : USBD_STATUS_STALL_PID;
    if (function == URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE || function == URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE ||
        function == URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT)
        urb->UrbControlDescriptorRequest.TransferBufferLength = transferred;
    else
        urb->UrbControlVendorClassRequest.TransferBufferLength = transferred;
    return status;
}

WDFIOTARGET WdfUsbTargetDeviceGetIoTarget(WDFUSBDEVICE usbDevice) {
    return static_cast<WDFIOTARGET>(fx<FxUsbDevice>(usbDevice, "WdfUsbTargetDeviceGetIoTarget")->handle());
}

NTSTATUS WdfUsbInterfaceSelectSetting(WDFUSBINTERFACE usbInterface, PWDF_OBJECT_ATTRIBUTES,
                                      PWDF_USB_INTERFACE_SELECT_SETTING_PARAMS params) {
    if (!params || params->Type != WdfUsbInterfaceSelectSettingTypeSetting) return STATUS_NOT_SUPPORTED;
    return fx<FxUsbInterface>(usbInterface, "WdfUsbInterfaceSelectSetting")
        ->selectSetting(params->Types.Interface.SettingIndex);
}

UCHAR WdfUsbInterfaceGetNumConfiguredPipes(WDFUSBINTERFACE usbInterface) {
    return static_cast<UCHAR>(fx<FxUsbInterface>(usbInterface, "WdfUsbInterfaceGetNumConfiguredPipes")->pipes().size());
}

WDFUSBPIPE WdfUsbInterfaceGetConfiguredPipe(WDFUSBINTERFACE usbInterface, UCHAR index, PWDF_USB_PIPE_INFORMATION info) {
    const auto& pipes = fx<FxUsbInterface>(usbInterface, "WdfUsbInterfaceGetConfiguredPipe")->pipes();
    if (index >= pipes.size()) return nullptr;
    if (info) pipes[index]->information(info);
    return pipes[index]->wdf();
}

void WdfUsbTargetPipeGetInformation(WDFUSBPIPE pipe, PWDF_USB_PIPE_INFORMATION info) {
    fx<FxUsbPipe>(pipe, "WdfUsbTargetPipeGetInformation")->information(info);
}

WDFIOTARGET WdfUsbTargetPipeGetIoTarget(WDFUSBPIPE pipe) {
    return static_cast<WDFIOTARGET>(fx<FxUsbPipe>(pipe, "WdfUsbTargetPipeGetIoTarget")->handle());
}

NTSTATUS WdfUsbTargetPipeResetSynchronously(WDFUSBPIPE pipe, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS options) {
    return fx<FxUsbPipe>(pipe, "WdfUsbTargetPipeResetSynchronously")->resetSynchronously(options);
}

NTSTATUS WdfUsbTargetPipeConfigContinuousReader(WDFUSBPIPE pipe, PWDF_USB_CONTINUOUS_READER_CONFIG config) {
    if (!config || config->TransferLength == 0) return STATUS_INVALID_PARAMETER;
    return fx<FxUsbPipe>(pipe, "WdfUsbTargetPipeConfigContinuousReader")->configReader(*config);
}

NTSTATUS WdfUsbTargetPipeWriteSynchronously(WDFUSBPIPE pipe, WDFREQUEST, PWDF_REQUEST_SEND_OPTIONS options,
                                            PWDF_MEMORY_DESCRIPTOR memory, PULONG written) {
    FxUsbPipe* p = fx<FxUsbPipe>(pipe, "WdfUsbTargetPipeWriteSynchronously");
    std::uint8_t* buffer;
    std::uint32_t length;
    NTSTATUS status = bufferOf(memory, &buffer, &length);
    if (!NT_SUCCESS(status)) return status;
    auto t = p->newTransfer(buffer, length);
    status = p->sendSynchronously(t, options, "WdfUsbTargetPipeWriteSynchronously");
    if (written) *written = t->actualLength;
    return status;
}

NTSTATUS WdfUsbTargetPipeFormatRequestForWrite(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY memory,
                                               PWDFMEMORY_OFFSET offset) {
    FxUsbPipe* p = fx<FxUsbPipe>(pipe, "WdfUsbTargetPipeFormatRequestForWrite");
    FxRequest* r = liveRequest(request, "WdfUsbTargetPipeFormatRequestForWrite");
    FxMemory* m = fx<FxMemory>(memory, "WdfUsbTargetPipeFormatRequestForWrite");
    FxRequestFormat f;
    f.kind = FxRequestFormat::eKind::PipeWrite;
    f.target = p;
    f.memory = m;
    f.offset = offset ? offset->BufferOffset : 0;
    f.length = offset && offset->BufferLength ? offset->BufferLength : m->size() - f.offset;
    if (f.offset + f.length > m->size()) return STATUS_INVALID_PARAMETER;
    r->format = f;
    return STATUS_SUCCESS;
}

NTSTATUS WdfUsbTargetPipeFormatRequestForUrb(WDFUSBPIPE pipe, WDFREQUEST request, WDFMEMORY urbMemory,
                                             PWDFMEMORY_OFFSET) {
    FxUsbPipe* p = fx<FxUsbPipe>(pipe, "WdfUsbTargetPipeFormatRequestForUrb");
    FxRequest* r = liveRequest(request, "WdfUsbTargetPipeFormatRequestForUrb");
    FxMemory* m = fx<FxMemory>(urbMemory, "WdfUsbTargetPipeFormatRequestForUrb");
    if (m->size() < sizeof(_URB_HEADER)) return STATUS_INVALID_PARAMETER;
    FxRequestFormat f;
    f.kind = FxRequestFormat::eKind::PipeUrb;
    f.target = p;
    f.memory = m;
    r->format = f;
    return STATUS_SUCCESS;
}

USBD_PIPE_HANDLE WdfUsbTargetPipeWdmGetPipeHandle(WDFUSBPIPE pipe) {
    return fx<FxUsbPipe>(pipe, "WdfUsbTargetPipeWdmGetPipeHandle")->handle();
}
