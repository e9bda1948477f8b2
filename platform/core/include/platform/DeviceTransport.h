#pragma once
// The device I/O transport: how user mode reaches a device interface that a driver serves. The
// kernel stand-in provides it in the same process; a client of the kernel host provides it
// across processes. Statuses are NTSTATUS values; user mode maps them to Win32 errors.
#include "platform/Guid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct DeviceInterfaceInfo {
    Guid classGuid;
    std::u16string path;  // the symbolic link name, as SetupDi* report it
};

class DeviceConnection {
public:
    virtual ~DeviceConnection() = default;

    using Completion = std::function<void(std::uint32_t ntStatus, std::uint32_t bytesReturned)>;

    // Sends a control request. The buffers stay the caller's until done runs, which may happen
    // before control returns. Returns an id for cancel().
    virtual std::uint64_t control(std::uint32_t code, const void* input, std::uint32_t inputLength,
                                  void* output, std::uint32_t outputLength, Completion done) = 0;
    // The same for a caller that waits for the completion at once, as a synchronous
    // DeviceIoControl does: it then calls awaitCompletion(), where a transport that can reads the
    // completion on the calling thread rather than handing it over from a thread of its own.
    virtual std::uint64_t controlAwaited(std::uint32_t code, const void* input, std::uint32_t inputLength,
                                         void* output, std::uint32_t outputLength, Completion done) {
        return control(code, input, inputLength, output, outputLength, std::move(done));
    }
    // Returns once the request sent by controlAwaited() has completed, or when this transport
    // completes it elsewhere (then the caller waits for done as after control()).
    virtual void awaitCompletion(std::uint64_t requestId) { (void)requestId; }
    // Cancels a pending request: its completion runs with STATUS_CANCELLED unless the request
    // completed first.
    virtual void cancel(std::uint64_t requestId) = 0;
    // Clean-up and close of the handle: pending requests are cancelled first.
    virtual void close() = 0;
};

class DeviceTransport {
public:
    virtual ~DeviceTransport() = default;

    virtual std::vector<DeviceInterfaceInfo> interfaces() = 0;
    // Opens an enabled interface; null with ntStatus set when it cannot be opened.
    virtual std::shared_ptr<DeviceConnection> open(const std::u16string& path, std::uint32_t& ntStatus) = 0;
    // The same with the access rights the opener asks for (CreateFileW's desired access); the
    // driver sees them on its create and may refuse requests the handle has no right to. A
    // transport that cannot carry them opens as above.
    virtual std::shared_ptr<DeviceConnection> openWithAccess(const std::u16string& path, std::uint32_t desiredAccess,
                                                             std::uint32_t& ntStatus) {
        (void)desiredAccess;
        return open(path, ntStatus);
    }
    static constexpr std::uint32_t kGenericRead = 0x80000000u;
    static constexpr std::uint32_t kGenericWrite = 0x40000000u;
    static constexpr std::uint32_t kGenericExecute = 0x20000000u;
    static constexpr std::uint32_t kGenericAll = 0x10000000u;

    using Listener = std::function<void(const DeviceInterfaceInfo& info, bool arrived)>;
    virtual int addListener(Listener listener) = 0;
    virtual void removeListener(int id) = 0;

    // The transports user mode searches, in registration order.
    static void registerTransport(DeviceTransport* transport);
    static void unregisterTransport(DeviceTransport* transport);
    static std::vector<DeviceTransport*> transports();

    // Calls watcher(transport, true) for every registered transport now and for each one
    // registered later, and watcher(transport, false) before a transport leaves the list; so
    // that user mode can follow the interfaces of transports that join after it started.
    using Watcher = std::function<void(DeviceTransport* transport, bool registered)>;
    static int addWatcher(Watcher watcher);
    static void removeWatcher(int id);
};

}  // namespace platform
