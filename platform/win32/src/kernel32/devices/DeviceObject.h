#pragma once
// The kernel object behind a handle opened on a device interface: a connection of a device
// transport, and the requests of the handle that have not completed yet (for CancelIo).
#include "kernel32/Handles.h"

#include <windows.h>

#include "platform/DeviceTransport.h"
#include "platform/Waitable.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::win32 {

class DeviceObject : public platform::Object {
public:
    DeviceObject(std::shared_ptr<DeviceConnection> connection, bool overlapped);
    // The last handle is gone: clean-up and close, which cancels what is still queued.
    ~DeviceObject() override;
    const char* typeName() const override { return "Device"; }

    // DeviceIoControl on this handle. A request on a handle opened for overlapped I/O and given
    // an OVERLAPPED record may answer ERROR_IO_PENDING; every other request waits for its end.
    // Buffers the caller cannot read or write whole fail the call (ERROR_NOACCESS) unsent.
    BOOL control(DWORD code, LPVOID input, DWORD inputLength, LPVOID output, DWORD outputLength,
                 LPDWORD bytesReturned, LPOVERLAPPED overlapped);
    // Cancels the requests that the thread sent on this handle.
    void cancelThreadRequests(DWORD threadId);

private:
    struct Request;
    // Shared with the completions, which may run after the last handle is closed.
    struct Requests {
        std::mutex mutex;
        std::vector<std::shared_ptr<Request>> pending;
        void remove(const Request* request);
    };

    std::shared_ptr<DeviceConnection> connection_;
    const bool overlapped_;
    std::shared_ptr<Requests> requests_ = std::make_shared<Requests>();
};

}  // namespace platform::win32
