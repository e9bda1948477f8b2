// The USB target: descriptors, pipes, the continuous reader, asynchronous writes and control
// transfers.
#include "USBDevice.h"

#include "Lib.h"

#include <cstring>

namespace QV::DRV {
namespace {

constexpr LONGLONG kTransferTimeout = -10000000;  // 1 s

void deleteRequest(WDFREQUEST request, WDFIOTARGET, PWDF_REQUEST_COMPLETION_PARAMS, WDFCONTEXT) {
    WdfObjectDelete(request);
}

WDF_USB_PIPE_TYPE frameworkPipeType(int kind) {
    switch (kind) {
    case USBDevice::eBulk: return WdfUsbPipeTypeBulk;
    case USBDevice::eIsochronous: return WdfUsbPipeTypeIsochronous;
    case USBDevice::eControl: return WdfUsbPipeTypeControl;
    case USBDevice::eInterrupt: return WdfUsbPipeTypeInterrupt;
    default: return WdfUsbPipeTypeInvalid;
    }
}

void oneSecond(WDF_REQUEST_SEND_OPTIONS* options) {
    WDF_REQUEST_SEND_OPTIONS_INIT(options, 0);
    WDF_REQUEST_SEND_OPTIONS_SET_TIMEOUT(options, kTransferTimeout);
}

// Sends a control URB with the 1 s time-out of the driver's control transfers; on success the
// transferred length is the URB's length field after completion.
NTSTATUS sendUrb(WDFUSBDEVICE usbDevice, URB& urb, const ULONG& transferLength, ULONG* transferred) {
    WDF_REQUEST_SEND_OPTIONS options;
    oneSecond(&options);
    NTSTATUS status = WdfUsbTargetDeviceSendUrbSynchronously(usbDevice, nullptr, &options, &urb);
    if (NT_SUCCESS(status) && transferred) *transferred = transferLength;
    return status;
}

}  // namespace

NTSTATUS USBDevice::prepareHardware(PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
    NTSTATUS status = WdfUsbTargetDeviceCreate(device_, WDF_NO_OBJECT_ATTRIBUTES, &usbDevice_);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBDevice::prepareHardware: UsbTargetDeviceCreate() failed with status %X (%s)!\n", status,
               getStatusName(status));
        usbDevice_ = nullptr;
        return status;
    }
    status = readDeviceDescriptor();
    if (!NT_SUCCESS(status))
        report("QV::DRV::USBDevice::prepareHardware: readDeviceDescriptor() failed with status %X (%s)!\n", status,
               getStatusName(status));
    status = getConfigurationDescriptor();
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBDevice::prepareHardware: getConfigurationDescriptor() failed with status %X (%s)!\n",
               status, getStatusName(status));
        return status;
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::readDeviceDescriptor() {
    std::memset(&deviceDescriptor_, 0, sizeof deviceDescriptor_);
    std::memset(serialNumber_, 0, sizeof serialNumber_);
    WdfUsbTargetDeviceGetDeviceDescriptor(usbDevice_, &deviceDescriptor_);
    if (deviceDescriptor_.iSerialNumber == 0) return STATUS_SUCCESS;
    USHORT characters = 0;
    NTSTATUS status = WdfUsbTargetDeviceQueryString(usbDevice_, nullptr, nullptr, nullptr, &characters,
                                                    deviceDescriptor_.iSerialNumber, 0);
    if (!NT_SUCCESS(status) || characters >= 32) return STATUS_SUCCESS;
    USHORT text[32] = {};
    status = WdfUsbTargetDeviceQueryString(usbDevice_, nullptr, nullptr, text, &characters,
                                           deviceDescriptor_.iSerialNumber, 0);
    if (!NT_SUCCESS(status)) return STATUS_SUCCESS;
    text[characters] = 0;
    const auto* wide = reinterpret_cast<PCWSTR>(text);
    const ULONG wideBytes = (characters + 1u) * sizeof(WCHAR);
    ULONG narrowBytes = 0;
    if (!NT_SUCCESS(RtlUnicodeToMultiByteSize(&narrowBytes, wide, wideBytes)) || narrowBytes >= 32)
        return STATUS_SUCCESS;
    RtlUnicodeToMultiByteN(serialNumber_, 31, nullptr, wide, wideBytes);
    setName(serialNumber_);
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::getConfigurationDescriptor() {
    USHORT size = 0;
    NTSTATUS status = WdfUsbTargetDeviceRetrieveConfigDescriptor(usbDevice_, nullptr, &size);
    if (status != STATUS_BUFFER_TOO_SMALL) {
        report("QV::DRV::USBDevice::getConfigurationDescriptor: UsbTargetDeviceRetrieveConfigDescriptor() failed "
               "with status %X (%s)!\n",
               status, getStatusName(status));
        return status;
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = usbDevice_;
    PVOID buffer = nullptr;
    status = WdfMemoryCreate(&attributes, NonPagedPool, kPoolTag, size, &configurationMemory_, &buffer);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBDevice::getConfigurationDescriptor: MemoryCreate() failed with status %X (%s)!\n", status,
               getStatusName(status));
        configurationMemory_ = nullptr;
        return status;
    }
    status = WdfUsbTargetDeviceRetrieveConfigDescriptor(usbDevice_, buffer, &size);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBDevice::getConfigurationDescriptor: UsbTargetDeviceRetrieveConfigDescriptor() failed "
               "with status %X (%s)!\n",
               status, getStatusName(status));
        return status;
    }
    configurationDescriptor_ = static_cast<PUSB_CONFIGURATION_DESCRIPTOR>(buffer);
    configurationLength_ = size;
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::releaseHardware(PCM_RESOURCE_LIST) {
    if (usbDevice_) {
        WdfIoTargetStop(WdfUsbTargetDeviceGetIoTarget(usbDevice_), WdfIoTargetCancelSentIo);
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS deconfigure;
        WDF_USB_DEVICE_SELECT_CONFIG_PARAMS_INIT_DECONFIG(&deconfigure);
        WdfUsbTargetDeviceSelectConfig(usbDevice_, WDF_NO_OBJECT_ATTRIBUTES, &deconfigure);
        usbDevice_ = nullptr;
    }
    return STATUS_SUCCESS;
}

NTSTATUS USBDevice::selectAlternateSetting(WDFUSBINTERFACE usbInterface, UCHAR settingIndex) {
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS params;
    WDF_USB_INTERFACE_SELECT_SETTING_PARAMS_INIT_SETTING(&params, settingIndex);
    NTSTATUS status = WdfUsbInterfaceSelectSetting(usbInterface, WDF_NO_OBJECT_ATTRIBUTES, &params);
    if (!NT_SUCCESS(status))
        report("QV::DRV::USBDevice::selectAlternateSetting: UsbInterfaceSelectSetting() failed with status %X (%s)!\n",
               status, getStatusName(status));
    return status;
}

WDFUSBPIPE USBDevice::findPipe(WDFUSBINTERFACE usbInterface, UCHAR endpointAddress, int kind) {
    const WDF_USB_PIPE_TYPE type = frameworkPipeType(kind);
    if (type == WdfUsbPipeTypeInvalid) return nullptr;
    const UCHAR pipes = WdfUsbInterfaceGetNumConfiguredPipes(usbInterface);
    for (UCHAR i = 0; i < pipes; ++i) {
        WDF_USB_PIPE_INFORMATION info;
        WDF_USB_PIPE_INFORMATION_INIT(&info);
        WDFUSBPIPE pipe = WdfUsbInterfaceGetConfiguredPipe(usbInterface, i, &info);
        if (pipe && info.EndpointAddress == endpointAddress && info.PipeType == type) return pipe;
    }
    return nullptr;
}

NTSTATUS USBDevice::preparePipeAsContinuousReader(WDFUSBPIPE pipe) {
    WDF_USB_PIPE_INFORMATION info;
    WDF_USB_PIPE_INFORMATION_INIT(&info);
    WdfUsbTargetPipeGetInformation(pipe, &info);
    WDF_USB_CONTINUOUS_READER_CONFIG config;
    WDF_USB_CONTINUOUS_READER_CONFIG_INIT(&config, onReadComplete, this, info.MaximumPacketSize);
    config.HeaderLength = 0;
    config.TrailerLength = 0;
    config.NumPendingReads = 1;
    NTSTATUS status = WdfUsbTargetPipeConfigContinuousReader(pipe, &config);
    if (!NT_SUCCESS(status))
        report("QV::DRV::USBDevice::preparePipeAsContinuousReader: UsbTargetPipeConfigContinuousReader() failed with "
               "status %X (%s)!\n",
               status, getStatusName(status));
    return status;
}

void USBDevice::onReadComplete(WDFUSBPIPE pipe, WDFMEMORY memory, size_t bytes, WDFCONTEXT context) {
    const LONGLONG stamp = KeQueryPerformanceCounter(nullptr).QuadPart;
    static_cast<USBDevice*>(context)->onControlInData(pipe, memory, bytes, stamp);
}

void USBDevice::onControlInData(WDFUSBPIPE, WDFMEMORY, size_t, LONGLONG) {}

NTSTATUS USBDevice::startPipe(WDFUSBPIPE pipe) { return WdfIoTargetStart(WdfUsbTargetPipeGetIoTarget(pipe)); }

void USBDevice::stopPipe(WDFUSBPIPE pipe) {
    WdfIoTargetStop(WdfUsbTargetPipeGetIoTarget(pipe), WdfIoTargetCancelSentIo);
}

NTSTATUS USBDevice::writePipeAsync(WDFUSBPIPE pipe, const void* data, ULONG length,
                                   PFN_WDF_REQUEST_COMPLETION_ROUTINE completion, WDFCONTEXT context) {
    if (!data || length == 0) return STATUS_INVALID_PARAMETER;
    WDFREQUEST request;
    NTSTATUS status = WdfRequestCreate(WDF_NO_OBJECT_ATTRIBUTES, nullptr, &request);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBDevice::writePipeAsync: ::WdfRequestCreate() failed with status %X (%s)!\n", status,
               getStatusName(status));
        return status;
    }
    WDF_OBJECT_ATTRIBUTES attributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&attributes);
    attributes.ParentObject = request;
    WDFMEMORY memory;
    PVOID buffer;
    status = WdfMemoryCreate(&attributes, NonPagedPool, kPoolTag, length, &memory, &buffer);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBDevice::writePipeAsync: ::WdfMemoryCreate() failed with status %X (%s)!\n", status,
               getStatusName(status));
        WdfObjectDelete(request);
        return status;
    }
    std::memcpy(buffer, data, length);
    status = WdfUsbTargetPipeFormatRequestForWrite(pipe, request, memory, nullptr);
    if (!NT_SUCCESS(status)) {
        report("QV::DRV::USBDevice::writePipeAsync: ::WdfUsbTargetPipeFormatRequestForWrite() failed with status %X "
               "(%s)!\n",
               status, getStatusName(status));
        WdfObjectDelete(request);
        return status;
    }
    WdfRequestSetCompletionRoutine(request, completion ? completion : deleteRequest, context);
    if (WdfRequestSend(request, WdfUsbTargetPipeGetIoTarget(pipe), WDF_NO_SEND_OPTIONS)) return STATUS_SUCCESS;
    status = WdfRequestGetStatus(request);
    WdfObjectDelete(request);
    return status;
}

NTSTATUS USBDevice::getDeviceStatus(USHORT* deviceStatus) {
    WDF_USB_CONTROL_SETUP_PACKET setup;
    std::memset(&setup, 0, sizeof setup);
    setup.Packet.bm.Byte = 0x80;
    setup.Packet.bRequest = USB_REQUEST_GET_STATUS;
    setup.Packet.wLength = sizeof(USHORT);
    WDF_MEMORY_DESCRIPTOR memory;
    WDF_MEMORY_DESCRIPTOR_INIT_BUFFER(&memory, deviceStatus, sizeof(USHORT));
    WDF_REQUEST_SEND_OPTIONS options;
    oneSecond(&options);
    return WdfUsbTargetDeviceSendControlTransferSynchronously(usbDevice_, nullptr, &options, &setup, &memory, nullptr);
}

NTSTATUS USBDevice::sendControlTransfer(const ControlTransferBlock& block, void* data, ULONG* transferred) {
    static const USHORT functions[2][4] = {
        {URB_FUNCTION_CLASS_DEVICE, URB_FUNCTION_CLASS_INTERFACE, URB_FUNCTION_CLASS_ENDPOINT, URB_FUNCTION_CLASS_OTHER},
        {URB_FUNCTION_VENDOR_DEVICE, URB_FUNCTION_VENDOR_INTERFACE, URB_FUNCTION_VENDOR_ENDPOINT,
         URB_FUNCTION_VENDOR_OTHER},
    };
    if (block.requestType < 1 || block.requestType > 2 || block.recipient > 3) return STATUS_INVALID_PARAMETER;
    URB urb;
    std::memset(&urb, 0, sizeof urb);
    auto& r = urb.UrbControlVendorClassRequest;
    r.Hdr.Length = sizeof r;
    r.Hdr.Function = functions[block.requestType - 1][block.recipient];
    r.TransferFlags = block.direction ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_SHORT_TRANSFER_OK;
    r.TransferBufferLength = block.wLength;
    r.TransferBuffer = data;
    r.Request = block.bRequest;
    r.Value = block.wValue;
    r.Index = block.wIndex;
    return sendUrb(usbDevice_, urb, r.TransferBufferLength, transferred);
}

NTSTATUS USBDevice::getDescriptor(const DescriptorRequestBlock& block, void* buffer, ULONG length, ULONG* transferred) {
    static const USHORT functions[3] = {URB_FUNCTION_GET_DESCRIPTOR_FROM_DEVICE,
                                        URB_FUNCTION_GET_DESCRIPTOR_FROM_INTERFACE,
                                        URB_FUNCTION_GET_DESCRIPTOR_FROM_ENDPOINT};
    if (block.recipient > 2) return STATUS_INVALID_PARAMETER;
    URB urb;
    std::memset(&urb, 0, sizeof urb);
    auto& r = urb.UrbControlDescriptorRequest;
    r.Hdr.Length = sizeof r;
    r.Hdr.Function = functions[block.recipient];
    r.TransferBufferLength = length;
    r.TransferBuffer = buffer;
    r.Index = block.descriptorIndex;
    r.DescriptorType = block.descriptorType;
    r.LanguageId = block.languageId;
    return sendUrb(usbDevice_, urb, r.TransferBufferLength, transferred);
}

void USBDevice::ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                                ULONG code) {
    PVOID output;
    switch (code) {
    case IOCTL_USB_GET_DESCRIPTOR:
        ioctlGetDescriptor(request);
        return;
    case IOCTL_USB_CONTROL_TRANSFER:
        ioctlControlTransfer(request);
        return;
    case IOCTL_USB_GET_DRIVER_VERSION: {
        NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, kDriverVersionBlockSize, &output, nullptr);
        if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
        static const UCHAR version[kDriverVersionBlockSize] = {2, 0, 3, 1};
        std::memcpy(output, version, sizeof version);
        return WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof version);
    }
    case IOCTL_USB_GET_RESERVED_WORD: {
        NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, sizeof reservedWord_, &output, nullptr);
        if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
        std::memcpy(output, &reservedWord_, sizeof reservedWord_);
        return WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof reservedWord_);
    }
    default:
        Device::ioDeviceControl(queue, request, outputLength, inputLength, code);
    }
}

void USBDevice::ioctlGetDescriptor(WDFREQUEST request) {
    PVOID output, input;
    size_t outputLength;
    NTSTATUS status = WdfRequestRetrieveOutputBuffer(request, 0, &output, &outputLength);
    if (NT_SUCCESS(status)) status = WdfRequestRetrieveInputBuffer(request, sizeof(DescriptorRequestBlock), &input, nullptr);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    DescriptorRequestBlock block;
    std::memcpy(&block, input, sizeof block);  // the output shares the request's one buffer
    if (block.recipient == 0 && block.descriptorType == USB_DEVICE_DESCRIPTOR_TYPE) {
        const size_t n = outputLength < sizeof deviceDescriptor_ ? outputLength : sizeof deviceDescriptor_;
        std::memcpy(output, &deviceDescriptor_, n);
        return WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, n);
    }
    ULONG transferred = 0;
    status = getDescriptor(block, output, static_cast<ULONG>(outputLength), &transferred);
    WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? transferred : 0);
}

void USBDevice::ioctlControlTransfer(WDFREQUEST request) {
    PVOID input, output = nullptr;
    size_t inputLength;
    NTSTATUS status = WdfRequestRetrieveInputBuffer(request, sizeof(ControlTransferBlock), &input, &inputLength);
    if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
    ControlTransferBlock block;
    std::memcpy(&block, input, sizeof block);
    // The firmware-load request reaches the microcontroller's RAM and CPU: only the driver's own
    // download may send it.
    if (block.requestType == 2 && block.bRequest == 0xA0) return WdfRequestComplete(request, STATUS_ACCESS_DENIED);
    void* data;
    if (block.direction) {
        status = WdfRequestRetrieveOutputBuffer(request, block.wLength, &output, nullptr);
        if (!NT_SUCCESS(status)) return WdfRequestComplete(request, status);
        data = output;
    } else {
        if (inputLength < sizeof block + block.wLength) return WdfRequestComplete(request, STATUS_INVALID_BUFFER_SIZE);
        data = static_cast<UCHAR*>(input) + sizeof block;
    }
    ULONG transferred = 0;
    status = sendControlTransfer(block, block.wLength ? data : nullptr, &transferred);
    WdfRequestCompleteWithInformation(request, status, NT_SUCCESS(status) ? transferred : 0);
}

}  // namespace QV::DRV
