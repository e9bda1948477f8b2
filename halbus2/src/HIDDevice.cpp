/*
 * The HID device kind: open fetches the preparsed report data and the output report length, and
 * closes and fails when there is no preparsed data. Identity comes from the HID attributes and
 * strings, and no driver version is offered. The read thread reads one input report at a time,
 * overlapped, into a record behind a 4-byte prefix, writes the length into that prefix and hands
 * the record to onReport with the current time. close stops the thread before freeing the
 * preparsed data the thread reads its caps from.
 */
#include "QV/Halbus2/HIDDevice.h"

#include "QV/GP/StopWatch.h"
#include "TimeStamp.h"
#include "USBDeviceOSImpl.h"

#include <hidsdi.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace QV::Halbus2 {
namespace {

constexpr ULONG kStringBufferSize = 1024;
constexpr std::size_t kMinimumRecordSize = 72;

void readHidString(BOOLEAN(WINAPI* read)(HANDLE, PVOID, ULONG), HANDLE device, GP::String& text) {
    // One unit more than the 1024 bytes offered to the read, all zero, so the text ends in a
    // terminator even when the read fills its whole space.
    std::vector<char16_t> buffer(kStringBufferSize / sizeof(char16_t) + 1, 0);
    if (read(device, buffer.data(), kStringBufferSize))
        text = buffer.data();
    else
        text.clear();
}

}  // namespace

class HIDDevice::OSImpl : public USBDevice::OSImpl {
public:
    explicit OSImpl(HIDDevice* owner) : USBDevice::OSImpl(owner), hid_(owner) {}
    // This class's close runs here, so the thread is stopped and the preparsed data freed before
    // the base destructor closes the remaining handles.
    ~OSImpl() override { close(); }

    bool open(const GP::String& path) override {
        if (!USBDevice::OSImpl::open(path)) return false;
        PHIDP_PREPARSED_DATA data = nullptr;
        // Without preparsed data the handle is of no use here, so it is closed again and open
        // fails.
        if (!HidD_GetPreparsedData(device_, &data) || !data) {
            preparsed_ = nullptr;
            USBDevice::OSImpl::close();
            return false;
        }
        preparsed_ = data;
        HIDP_CAPS caps{};
        if (HidP_GetCaps(preparsed_, &caps) == HIDP_STATUS_SUCCESS) {
            outputLength_ = caps.OutputReportByteLength;
            // The output buffer exists only when the device reports a nonzero output length.
            if (outputLength_) output_.assign(outputLength_, 0);
        }
        return true;
    }

    void close() override {
        stopThread();
        if (preparsed_) HidD_FreePreparsedData(preparsed_);
        preparsed_ = nullptr;
        output_.clear();
        outputLength_ = 0;
        USBDevice::OSImpl::close();
    }

    bool readDeviceInfo(USBDeviceInfo& info) override { return readHIDIdentity(device_, info, true); }
    bool getDriverVersion(std::uint32_t&) override { return false; }

    void run() override {
        HIDP_CAPS caps{};
        // A device without input reports gets no read loop; finished_ is still set so that
        // stopThread does not wait in vain.
        if (HidP_GetCaps(preparsed_, &caps) == HIDP_STATUS_SUCCESS && caps.InputReportByteLength != 0) loop(caps);
        finished_.set();
    }

private:
    void loop(const HIDP_CAPS& caps) {
        // The report goes at offset 4, behind room for its length, and the record is at least 72
        // bytes; e.g. an 8-byte report still gets 72.
        std::vector<std::uint8_t> record(std::max<std::size_t>(caps.InputReportByteLength + 4u, kMinimumRecordSize), 0);
        // A manual-reset event of the thread's own, cleared before each read.
        HANDLE own = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (!own) return;
        OVERLAPPED overlapped{};
        overlapped.hEvent = own;
        while (!stopRequested()) {
            if (!ResetEvent(own)) break;
            DWORD bytes = 0;
            if (ReadFile(device_, record.data() + 4, caps.InputReportByteLength, &bytes, &overlapped)) {
                deliver(record, bytes);
                continue;
            }
            const DWORD error = GetLastError();
            // Any other failure of ReadFile is retried at once.
            if (error != ERROR_IO_PENDING && error != ERROR_DEVICE_NOT_CONNECTED) continue;
            const HANDLE events[2] = {own, abortEvent_};
            const DWORD wait = WaitForMultipleObjects(2, events, FALSE, INFINITE);
            // Abort: the pending read is cancelled and waited for, so it cannot write the record
            // afterwards; the loop then tests the stop request.
            if (wait == WAIT_OBJECT_0 + 1) {
                CancelIo(device_);
                GetOverlappedResult(device_, &overlapped, &bytes, TRUE);  // the read has ended
                continue;
            }
            if (wait != WAIT_OBJECT_0) continue;
            if (error == ERROR_DEVICE_NOT_CONNECTED) {
                GP::sleep(500);
                continue;
            }
            // The overlapped read has completed; bytes now holds the report length.
            if (GetOverlappedResult(device_, &overlapped, &bytes, TRUE)) deliver(record, bytes);
        }
        CloseHandle(own);
    }

    void deliver(std::vector<std::uint8_t>& record, DWORD bytes) {
        if (!hid_->onReport || bytes == 0) return;
        // The prefix counts one byte less than was read; e.g. 9 bytes read are stored as 8.
        const std::uint32_t length = bytes - 1;
        std::memcpy(record.data(), &length, 4);
        // The stamp is the time of delivery, taken after the read has completed.
        hid_->onReport(*reinterpret_cast<const tHIDReport*>(record.data()), DETAIL::nowInNanoseconds());
    }

    HIDDevice* hid_;
    PHIDP_PREPARSED_DATA preparsed_ = nullptr;
    std::uint32_t outputLength_ = 0;
    std::vector<std::uint8_t> output_;
};

HIDDevice::HIDDevice() : USBDevice(new OSImpl(this), USBDeviceFilter::HID) {}

HIDDevice::~HIDDevice() = default;

bool readHIDIdentity(HANDLE device, USBDeviceInfo& info, bool withStrings) {
    if (device == INVALID_HANDLE_VALUE) return false;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(device, &attributes)) return false;
    info.vendorId = attributes.VendorID;
    info.productId = attributes.ProductID;
    // The attributes give the ids without any descriptor request; strings are read only when asked
    // for, and an unreadable one is left empty.
    info.release = attributes.VersionNumber;
    if (withStrings) {
        readHidString(HidD_GetManufacturerString, device, info.manufacturer);
        readHidString(HidD_GetProductString, device, info.product);
        readHidString(HidD_GetSerialNumberString, device, info.serialNumber);
    }
    return true;
}

bool readHIDPathIdentity(const GP::String& path, USBDeviceInfo& info, bool withStrings) {
    // Opened only for the identity and closed again before returning.
    HANDLE device = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (device == INVALID_HANDLE_VALUE) return false;
    const bool read = readHIDIdentity(device, info, withStrings);
    CloseHandle(device);
    return read;
}

}  // namespace QV::Halbus2
