#pragma once
// The USB layer of the device object: the framework's USB target, the descriptors, the serial
// number, pipes, the continuous reader and control transfers.
#include "Device.h"
#include "zt1usb.h"

#include <wdfusb.h>

namespace QV::DRV {

class USBDevice : public Device {
public:
    enum ePipeKind { eBulk = 0, eIsochronous = 1, eControl = 2, eInterrupt = 3 };

    NTSTATUS prepareHardware(PCM_RESOURCE_LIST raw, PCM_RESOURCE_LIST translated) override;
    NTSTATUS releaseHardware(PCM_RESOURCE_LIST translated) override;
    void ioDeviceControl(WDFQUEUE queue, WDFREQUEST request, size_t outputLength, size_t inputLength,
                         ULONG code) override;

    NTSTATUS readDeviceDescriptor();
    NTSTATUS getConfigurationDescriptor();
    NTSTATUS selectAlternateSetting(WDFUSBINTERFACE usbInterface, UCHAR settingIndex);
    WDFUSBPIPE findPipe(WDFUSBINTERFACE usbInterface, UCHAR endpointAddress, int kind);
    NTSTATUS preparePipeAsContinuousReader(WDFUSBPIPE pipe);
    NTSTATUS startPipe(WDFUSBPIPE pipe);
    void stopPipe(WDFUSBPIPE pipe);
    // The data are copied before the call returns; without a routine the request deletes itself.
    NTSTATUS writePipeAsync(WDFUSBPIPE pipe, const void* data, ULONG length,
                            PFN_WDF_REQUEST_COMPLETION_ROUTINE completion, WDFCONTEXT context);
    NTSTATUS getDeviceStatus(USHORT* status);
    NTSTATUS sendControlTransfer(const ControlTransferBlock& block, void* data, ULONG* transferred);
    NTSTATUS getDescriptor(const DescriptorRequestBlock& block, void* buffer, ULONG length, ULONG* transferred);

    // Slot 19: every completed read of a continuous reader, with its performance-counter stamp.
    virtual void onControlInData(WDFUSBPIPE pipe, WDFMEMORY memory, size_t bytes, LONGLONG timeStamp);

    const USB_DEVICE_DESCRIPTOR& deviceDescriptor() const { return deviceDescriptor_; }
    const char* serialNumber() const { return serialNumber_; }

protected:
    WDFUSBDEVICE usbDevice_ = nullptr;
    USB_DEVICE_DESCRIPTOR deviceDescriptor_ = {};
    WDFMEMORY configurationMemory_ = nullptr;
    PUSB_CONFIGURATION_DESCRIPTOR configurationDescriptor_ = nullptr;
    USHORT configurationLength_ = 0;
    char serialNumber_[32] = {};
    ULONG reservedWord_ = 0;

private:
    void ioctlGetDescriptor(WDFREQUEST request);
    void ioctlControlTransfer(WDFREQUEST request);
    static void onReadComplete(WDFUSBPIPE pipe, WDFMEMORY memory, size_t bytes, WDFCONTEXT context);
};

}  // namespace QV::DRV
