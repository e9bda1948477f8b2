/*
 * Lists the interfaces of a filter's interface class through SetupAPI, reports each one that
 * passes the filter to the owner's arrival callback, then follows arrivals and removals through
 * device notifications. USBDeviceFactory hands start and stop to its OSImpl, which keeps the
 * filter, the class GUID and a map from lower-cased paths to whether they were reported. Removals
 * are reported only for reported paths. Callbacks set after start miss the interfaces present at
 * start, because those are already marked as reported.
 */
#include "QV/Halbus2/USBDeviceFactory.h"

#include "QV/GP/DeviceNotification.h"
#include "QV/GP/TextEditing.h"
#include "QV/Halbus2/HIDDevice.h"
#include "QV/Halbus2/USBDeviceInfo.h"

#include <windows.h>
#include <setupapi.h>

#include <cstring>
#include <map>
#include <vector>

namespace QV::Halbus2 {

// Listener for interface changes; it is registered at most once, guarded by listening_.
class USBDeviceFactory::OSImpl final : public GP::DeviceNotificationListener {
public:
    explicit OSImpl(USBDeviceFactory* owner) : owner_(owner) {}
    ~OSImpl() { stop(); }

    bool enumerate(const USBDeviceFilter& filter, bool notifications);
    void stop();
    void onDeviceArrived(const char16_t* path);
    void onDeviceRemoved(const char16_t* path);
    void onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* record) override;

private:
    bool matches(const GP::String& path, const GP::String& lowerPath);

    USBDeviceFactory* owner_;
    USBDeviceFilter filter_;
    GUID interfaceGuid_{};
    // True only for a marker filter with a nonzero id; otherwise an interface matches when it
    // opens.
    bool checkIds_ = false;
    bool listening_ = false;
    std::map<GP::String, bool> knownPaths_;  // lower-case path -> matched and reported
};

bool USBDeviceFactory::OSImpl::enumerate(const USBDeviceFilter& filter, bool notifications) {
    // A text that is no GUID lists nothing.
    if (!filter.getInterfaceGuid(interfaceGuid_)) return false;
    // Decided by the text, not the resulting GUID.
    const bool marker = filter.interfaceGuid == "usb-guid-magic" || filter.interfaceGuid == "hid-guid-magic";
    // A marker filter with both ids zero falls back to the open test.
    checkIds_ = marker && (filter.vendorId != 0 || filter.productId != 0);
    HDEVINFO list = SetupDiGetClassDevsW(&interfaceGuid_, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (list == INVALID_HANDLE_VALUE) return false;
    filter_ = filter;
    // The listener is added before listing so that arrivals during the listing are not lost;
    // knownPaths_ absorbs the duplicates.
    if (notifications && !listening_) {
        listening_ = true;
        GP::DeviceNotification::addListener(this);
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        // Fails at the end of the list, which ends the loop.
        if (!SetupDiEnumDeviceInterfaces(list, nullptr, &interfaceGuid_, index, &data)) break;
        DWORD required = 0;
        // The first call only asks for the size and must fail with ERROR_INSUFFICIENT_BUFFER; any
        // other outcome skips this interface.
        if (SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &required, nullptr) ||
            GetLastError() != ERROR_INSUFFICIENT_BUFFER || required == 0)
            continue;
        // Rounds up to whole 8-byte words: a required size of 13 gives 2 words, 16 bytes.
        std::vector<std::uint64_t> buffer((required + 7) / 8, 0);  // aligned for the record
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        // cbSize is the size of the fixed record, not the required size.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (SetupDiGetDeviceInterfaceDetailW(list, &data, detail, required, nullptr, nullptr))
            onDeviceArrived(detail->DevicePath);
    }
    // Only the list is released; notifications continue.
    SetupDiDestroyDeviceInfoList(list);
    return true;
}

void USBDeviceFactory::OSImpl::stop() {
    // Cleared so that a later start reports the present interfaces again.
    knownPaths_.clear();
    if (listening_) {
        GP::DeviceNotification::removeListener(this);
        listening_ = false;
    }
}

bool USBDeviceFactory::OSImpl::matches(const GP::String& path, const GP::String& lowerPath) {
    if (!checkIds_) {
        // A driver's own interface class: the path only has to open.
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }
    USBDeviceInfo info;
    bool read = false;
    // FX2 and XMOS read the identity the same way.
    switch (filter_.type) {
    case USBDeviceFilter::USB: read = readUSBPathIdentity(lowerPath, info, false); break;
    case USBDeviceFilter::FX2:
    case USBDeviceFilter::XMOS: read = readPathIdentity(lowerPath, info, false); break;
    case USBDeviceFilter::HID: read = readHIDPathIdentity(lowerPath, info, false); break;
    }
    if (!read) return false;
    // A zero id in the filter accepts any value.
    if (filter_.vendorId != 0 && filter_.vendorId != info.vendorId) return false;
    // Filter 0x1100 accepts device 0x1101, but filter 0x1101 does not accept device 0x1100.
    if (filter_.productId != 0 && filter_.productId != info.productId &&
        !(filter_.productId == 0x1100 && info.productId == 0x1101))
        return false;
    return true;
}

void USBDeviceFactory::OSImpl::onDeviceArrived(const char16_t* path) {
    if (!path) return;
    const GP::String original = path;
    GP::String lower = original;
    // Letter case is folded so that every spelling of a path is one key.
    GP::toLowerInPlace(lower);
    // An interface is announced twice when it is listed as the search starts and its arrival
    // reaches the window after: it was checked and reported then. A second look adds nothing and
    // can fail (its host stopped answering meanwhile), which would leave it open but counted as
    // never reported, so that its removal went unnoticed.
    if (auto known = knownPaths_.find(lower); known != knownPaths_.end() && known->second) return;
    // Recorded before the check, so an interface that fails stays known and its removal is dropped
    // quietly.
    knownPaths_[lower] = false;
    if (!matches(original, lower)) return;
    // Marked before the callback, so a repeat arriving through the callback returns early.
    knownPaths_[lower] = true;
    if (owner_->arrival_) owner_->arrival_(USBDeviceOSHandle{lower}, filter_);
}

void USBDeviceFactory::OSImpl::onDeviceRemoved(const char16_t* path) {
    if (!path) return;
    GP::String lower = path;
    GP::toLowerInPlace(lower);
    auto it = knownPaths_.find(lower);
    // Paths that never arrived are ignored.
    if (it == knownPaths_.end()) return;
    const bool reported = it->second;
    knownPaths_.erase(it);
    if (reported && owner_->removal_) owner_->removal_(USBDeviceOSHandle{lower}, filter_);
}

void USBDeviceFactory::OSImpl::onDeviceInterfaceChange(bool removed, const DEV_BROADCAST_DEVICEINTERFACE_W* record) {
    // Records of other interface classes are ignored.
    if (std::memcmp(&record->dbcc_classguid, &interfaceGuid_, sizeof interfaceGuid_) != 0) return;
    if (removed)
        onDeviceRemoved(record->dbcc_name);
    else
        onDeviceArrived(record->dbcc_name);
}

USBDeviceFactory::USBDeviceFactory() : impl_(new OSImpl(this)) {}

USBDeviceFactory::~USBDeviceFactory() { delete impl_; }

void USBDeviceFactory::setCallbacks(Callback arrival, Callback removal) {
    arrival_ = std::move(arrival);
    removal_ = std::move(removal);
}

bool USBDeviceFactory::start(const USBDeviceFilter& filter, bool notifications) {
    started_ = impl_->enumerate(filter, notifications);
    return started_;
}

void USBDeviceFactory::stop() {
    started_ = false;
    impl_->stop();
}

}  // namespace QV::Halbus2
