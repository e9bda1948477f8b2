/*
 * Prints each device interface's arrival and removal and logs it, and for an arrival opens the
 * interface through the client transport and prints the driver's version and the device's product
 * and serial. The listener only queues the change under mutex_ and wakes run, which takes the
 * changes one at a time on thread_ and prints and asks outside the lock.
 */
#include "Announcer.h"

#include "zt1usb.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace host {
namespace {

// UTF-16 units outside ASCII become '?': a path holding é prints it as ?.
std::string narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// One request through the client, waited for a bounded time; true when it succeeded.
bool request(platform::DeviceConnection& handle, std::uint32_t code, void* out, std::uint32_t length) {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::uint32_t result = 0;
    handle.control(code, nullptr, 0, out, length, [&](std::uint32_t status, std::uint32_t) {
        std::lock_guard<std::mutex> g(m);
        result = status;
        done = true;
        cv.notify_one();
    });
    std::unique_lock<std::mutex> g(m);
    // The bound is two seconds; a status of 0 is success.
    if (!cv.wait_for(g, std::chrono::seconds(2), [&] { return done; })) return false;
    return result == 0;
}

}  // namespace

// thread_ is the last member, so every other member exists when run starts; the listener is added
// only afterwards, and it only queues.
Announcer::Announcer(platform::DeviceTransport& devices, platform::DeviceTransport& client, HostLog& log)
    : devices_(devices), client_(client), log_(log), thread_([this] { run(); }) {
    listener_ = devices_.addListener([this](const platform::DeviceInterfaceInfo& info, bool arrived) {
        std::lock_guard<std::mutex> g(mutex_);
        queue_.emplace_back(info, arrived);
        wake_.notify_one();
    });
}

Announcer::~Announcer() {
    // The listener goes first, so nothing is queued once stopping_ is set; run still drains the
    // queue before it returns.
    devices_.removeListener(listener_);
    {
        std::lock_guard<std::mutex> g(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Announcer::run() {
    for (;;) {
        tChange change;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> g(mutex_);
            wake_.wait(g, [this] { return stopping_ || !queue_.empty(); });
            // An empty queue gets here only when stopping_ is set, so the thread ends only once
            // every queued change was told.
            if (queue_.empty()) return;
            change = queue_.front();
            queue_.pop_front();
            stopping = stopping_;
        }
        tell(change);
        // At a stop the devices are gone already: there is nothing left to ask them.
        if (change.second && !stopping) describe(change.first.path);
        std::fflush(stdout);
    }
}

void Announcer::tell(const tChange& change) {
    const std::string line = std::string(change.second ? "arrived: " : "removed: ") + narrow(change.first.path);
    std::printf("%s\n", line.c_str());
    log_.write("zt-kernel: device " + line + "\n");
}

void Announcer::describe(const std::u16string& path) {
    std::uint32_t status = 0;
    auto handle = client_.open(path, status);
    if (!handle) return;
    std::uint8_t version[kDriverVersionBlockSize] = {};
    std::uint8_t info[kDeviceInfoBlockSize] = {};
    const bool gotVersion = request(*handle, IOCTL_USB_GET_DRIVER_VERSION, version, sizeof version);
    const bool gotInfo = request(*handle, IOCTL_USB_GET_DEVICE_INFO, info, sizeof info);
    handle->close();
    // Bytes 2 to 4 of the version block are printed as the version's three parts.
    if (gotVersion) std::printf("  driver version %u.%u.%u\n", version[2], version[3], version[4]);
    if (gotInfo) {
        std::uint32_t product = 0;
        // The product is the block's first four bytes in host byte order; the serial is the text
        // at offset 44, at most 31 bytes, cut at its first NUL.
        std::memcpy(&product, info, sizeof product);
        std::string serial(reinterpret_cast<const char*>(info + 44), strnlen(reinterpret_cast<const char*>(info + 44), 31));
        std::printf("  product 0x%04X, serial %s\n", product, serial.c_str());
    }
}

}  // namespace host
