/*
 * The plain USB device and the shared implementation the device kinds extend. USBDevice keeps the
 * open state, path and identity and forwards requests to its OSImpl, which owns the overlapped
 * file handle, a per-thread table of OVERLAPPED records, the abort event and the finished event of
 * an optional read thread. OSImpl::deviceIoControl waits with a time-out and the abort event and
 * lets a cancelled request end before it returns. close and the destructor end a read thread
 * through stopThread before the handle is closed.
 */
#include "QV/Halbus2/USBDevice.h"

#include "QV/GP/FormatString.h"
#include "QV/GP/Log.h"
#include "QV/GP/StopWatch.h"
#include "USBDeviceOSImpl.h"

#include "zt1usb.h"

namespace QV::Halbus2 {
namespace {

const char kChannel[] = "Halbus.USBDevice";
constexpr DWORD kDefaultTimeoutMs = 500;

}  // namespace

USBDevice::USBDevice() : impl_(new OSImpl(this)), type_(USBDeviceFilter::USB) {}

USBDevice::USBDevice(OSImpl* impl, USBDeviceFilter::eDeviceType type) : impl_(impl), type_(type) {}

// Deleting the implementation stops its thread and closes its handles.
USBDevice::~USBDevice() { delete impl_; }

bool USBDevice::open(const GP::String& path) {
    open_ = impl_->open(path);
    if (!open_) return false;
    // Stored before the identity is read, since the plain USB fallback parses the ids from
    // owner_->path().
    path_ = path;
    if (!impl_->readDeviceInfo(info_)) {
        impl_->close();
        open_ = false;
        return false;
    }
    // Runs only once the handle and the identity are both in place.
    onOpened();
    return open_;
}

void USBDevice::close() {
    path_.clear();
    open_ = false;
    impl_->close();
}

DWORD USBDevice::deviceIoControl(DWORD code, const void* input, DWORD inputSize, void* output, DWORD outputSize,
                                 DWORD* bytesReturned, DWORD timeoutMs, HANDLE* abortEvent) {
    return impl_->deviceIoControl(code, input, inputSize, output, outputSize, bytesReturned, timeoutMs, abortEvent);
}

bool USBDevice::getDriverVersionString(GP::String& text) {
    std::uint32_t version = 0;
    if (!impl_->getDriverVersion(version)) return false;
    text = GP::formatString(u"%d.%d.%d", static_cast<int>(version >> 24), static_cast<int>((version >> 16) & 0xFF),
                            static_cast<int>((version >> 8) & 0xFF));
    return true;
}

USBDevice::OSImpl::OSImpl(USBDevice* owner) : owner_(owner) {
    finished_.create();
    // Manual-reset, so once set it stays set for every waiter until stopThread resets it.
    abortEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

USBDevice::OSImpl::~OSImpl() {
    stopThread();
    if (device_) CloseHandle(device_);
    if (abortEvent_) CloseHandle(abortEvent_);
    finished_.close();
}

// The base kind has no read loop; setting finished_ keeps stopThread from waiting on it.
void USBDevice::OSImpl::run() { finished_.set(); }

bool USBDevice::OSImpl::open(const GP::String& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        device_ = nullptr;
        return false;
    }
    device_ = h;
    return true;
}

void USBDevice::OSImpl::close() {
    stopThread();
    if (device_) {
        CloseHandle(device_);
        device_ = nullptr;
    }
}

bool USBDevice::OSImpl::readDeviceInfo(USBDeviceInfo& info) {
    // The descriptors first; only the plain USB kind falls back to the ids in its path, which
    // never fails, a missing field staying 0.
    if (readDescriptorIdentity(device_ ? device_ : INVALID_HANDLE_VALUE, info, true)) return true;
    if (owner_->type() != USBDeviceFilter::USB) return false;
    return parsePathIdentity(owner_->path(), info);
}

bool USBDevice::OSImpl::getDriverVersion(std::uint32_t& version) {
    // Zero means not yet read; later calls answer the kept value without a request.
    if (driverVersion_ != 0) {
        version = driverVersion_;
        return true;
    }
    std::uint8_t block[kDriverVersionBlockSize] = {};
    DWORD bytes = 0;
    // The driver completes this request in its dispatch, so it is sent without OVERLAPPED.
    if (!DeviceIoControl(device_, IOCTL_USB_GET_DRIVER_VERSION, nullptr, 0, block, sizeof block, &bytes, nullptr) ||
        bytes < sizeof block)
        return false;
    // Bytes 2 and 3 give major and minor, bytes 4 to 7 a little-endian build number.
    const std::uint32_t build = block[4] | block[5] << 8 | block[6] << 16 | std::uint32_t(block[7]) << 24;
    driverVersion_ = std::uint32_t(block[2]) << 24 | std::uint32_t(block[3]) << 16 | build << 8;
    version = driverVersion_;
    return true;
}

DWORD USBDevice::OSImpl::deviceIoControl(DWORD code, const void* input, DWORD inputSize, void* output,
                                         DWORD outputSize, DWORD* bytesReturned, DWORD timeoutMs,
                                         HANDLE* abortEvent) {
    const DWORD timeout = timeoutMs ? timeoutMs : kDefaultTimeoutMs;
    // Each thread has its own record and event, so requests from different threads never share an
    // OVERLAPPED.
    ThreadOverlappedSlots& slots = overlapped_.get(GetCurrentThreadId());
    OVERLAPPED& record = slots.second;
    // The event is manual-reset and may still be set from this thread's last request, so it is
    // cleared before the request is issued.
    if (!ResetEvent(slots.secondEvent)) return GetLastError();
    DWORD local = 0;
    DWORD* count = bytesReturned ? bytesReturned : &local;
    if (DeviceIoControl(device_, code, const_cast<void*>(input), inputSize, output, outputSize, count, &record))
        return 0;
    const DWORD error = GetLastError();
    // For IOCTL_USB_INJECT_MIDI a general failure counts as success; for any other code it is
    // returned as is.
    if (error == ERROR_GEN_FAILURE) return code == IOCTL_USB_INJECT_MIDI ? 0 : error;
    if (error != ERROR_IO_PENDING) return error;

    DWORD wait;
    if (abortEvent) {
        const HANDLE events[2] = {slots.secondEvent, *abortEvent};
        // The abort event is only waited on here, never reset.
        wait = WaitForMultipleObjects(2, events, FALSE, timeout);
    } else {
        wait = WaitForSingleObject(slots.secondEvent, timeout);
    }
    if (wait == WAIT_OBJECT_0) return GetOverlappedResult(device_, &record, count, FALSE) ? 0 : GetLastError();

    DWORD answer;
    if (wait == WAIT_OBJECT_0 + 1) {
        answer = ERROR_CANCELLED;
    } else {
        if (GP::Log::isChannelEnabled(kChannel))
            GP::Log::write(kChannel, GP::formatString(u"deviceIoControl timed out after %1% ms)", timeout));
        // WAIT_TIMEOUT, or WAIT_FAILED when the wait itself failed.
        answer = wait;
    }
    if (!CancelIo(device_)) {
        const DWORD cancelError = GetLastError();
        if (GP::Log::isChannelEnabled(kChannel))
            GP::Log::write(kChannel,
                           GP::formatString(u"CancelIo (deviceIoControl) failed (GetLastError() == %1%L)", cancelError));
    }
    // The cancelled request may still be finishing in the driver: wait for its end, so that it
    // writes neither the caller's buffers nor this thread's record once the call has returned.
    DWORD ignored = 0;
    GetOverlappedResult(device_, &record, &ignored, TRUE);
    return answer;
}

void USBDevice::OSImpl::stopThread() {
    if (handle_) {
        // Set before the abort event, so the loop, woken by its cancelled read, sees the request
        // and leaves.
        stop_ = true;
        SetEvent(abortEvent_);
        finished_.wait();
        GP::sleep(20);
        closeHandle();
        id_ = 0;
        // Cleared so that requests after the stop are not cancelled by the old signal.
        ResetEvent(abortEvent_);
    }
    // Cleared also when no thread was running.
    stop_ = false;
}

}  // namespace QV::Halbus2
