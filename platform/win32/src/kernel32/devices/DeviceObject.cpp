#include "kernel32/devices/DeviceObject.h"
#include "kernel32/devices/UserBuffer.h"

#include "platform/Dispatcher.h"
#include "platform/NtStatus.h"

#include <algorithm>
#include <thread>

namespace platform::win32 {

namespace {
constexpr std::uint32_t kStatusPending = 0x00000103;
constexpr std::uint32_t kStatusAccessViolation = 0xC0000005;
}

// One request in flight. Its fields are written under the dispatcher lock, so that a waiting
// thread sees the completion.
struct DeviceObject::Request {
    DWORD thread = 0;
    std::thread::id waiter;  // the thread that sent it
    std::uint64_t id = 0;
    bool sent = false;  // id is known
    bool done = false;
    std::uint32_t status = 0;
    std::uint32_t bytes = 0;
    // The request's own copies of the caller's buffers: the input as it was read, then the
    // output the transport fills; what it returns reaches the caller's output at the completion.
    std::vector<std::uint8_t> buffers;
};

void DeviceObject::Requests::remove(const Request* request) {
    std::lock_guard<std::mutex> g(mutex);
    auto it = std::find_if(pending.begin(), pending.end(), [request](auto& r) { return r.get() == request; });
    if (it != pending.end()) pending.erase(it);
}

DeviceObject::DeviceObject(std::shared_ptr<DeviceConnection> connection, bool overlapped)
    : connection_(std::move(connection)), overlapped_(overlapped) {}

DeviceObject::~DeviceObject() { connection_->close(); }

BOOL DeviceObject::control(DWORD code, LPVOID input, DWORD inputLength, LPVOID output, DWORD outputLength,
                           LPDWORD bytesReturned, LPOVERLAPPED overlapped) {
    if (bytesReturned) *bytesReturned = 0;
    // An input the caller cannot read whole, or an output with pages it cannot reach, is refused
    // before the driver sees the request. An output the caller may read but not write fails the
    // request at its completion, when the bytes it returns cannot be written.
    if (!UserBuffer::wellFormed(input, inputLength, output, outputLength) ||
        !UserBuffer::reachable(input, inputLength, false) || !UserBuffer::reachable(output, outputLength, true)) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    auto request = std::make_shared<Request>();
    request->buffers.resize(std::size_t(inputLength) + outputLength);
    if (!UserBuffer::read(request->buffers.data(), input, inputLength)) {
        SetLastError(ERROR_NOACCESS);
        return FALSE;
    }
    std::uint8_t* const ownInput = inputLength ? request->buffers.data() : nullptr;
    std::uint8_t* const ownOutput = outputLength ? request->buffers.data() + inputLength : nullptr;
    std::shared_ptr<platform::Event> event;
    if (overlapped) {
        if (overlapped->hEvent) {
            event = lookupHandle<platform::Event>(overlapped->hEvent);
            if (!event) return FALSE;
            event->reset();
        }
        auto lock = Dispatcher::lock();
        overlapped->Internal = kStatusPending;
        overlapped->InternalHigh = 0;
    }
    request->thread = GetCurrentThreadId();
    request->waiter = std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> g(requests_->mutex);
        requests_->pending.push_back(request);
    }
    std::weak_ptr<Requests> requests = requests_;
    // A caller that waits lets the transport complete the request on this thread where it can.
    const bool waits = !overlapped_ || !overlapped;
    const auto send = waits ? &DeviceConnection::controlAwaited : &DeviceConnection::control;
    const std::uint64_t id = ((*connection_).*send)(
        code, ownInput, inputLength, ownOutput, outputLength,
        [requests, request, overlapped, event, output, ownOutput, outputLength](std::uint32_t status, std::uint32_t bytes) {
            bytes = std::min(bytes, outputLength);
            if (!UserBuffer::write(output, ownOutput, bytes)) {
                status = kStatusAccessViolation;
                bytes = 0;
            }
            if (auto list = requests.lock()) list->remove(request.get());
            {
                auto lock = Dispatcher::lock();
                request->status = status;
                request->bytes = bytes;
                request->done = true;
                if (overlapped) {
                    overlapped->InternalHigh = bytes;
                    overlapped->Internal = status;
                }
                // The event with the status: a caller that saw the status and started its next
                // request on this record must not find the event set after its start reset it.
                if (event) event->setLocked();
                // Without a record or an event only the sender waits for the request.
                if (overlapped || event)
                    Dispatcher::notifyAll();
                else
                    Dispatcher::notifyThread(request->waiter);
            }
        });

    auto lock = Dispatcher::lock();
    request->id = id;
    request->sent = true;
    if (waits) {
        lock.unlock();
        connection_->awaitCompletion(id);
        lock.lock();
        Dispatcher::waitUntil(lock, [&request] { return request->done; }, kForever);
    }
    if (!request->done) {
        lock.unlock();
        SetLastError(ERROR_IO_PENDING);
        return FALSE;
    }
    if (bytesReturned) *bytesReturned = request->bytes;
    const std::uint32_t status = request->status;
    lock.unlock();
    if (ntSuccess(status)) return TRUE;
    SetLastError(ntStatusToWin32Error(status));
    return FALSE;
}

void DeviceObject::cancelThreadRequests(DWORD threadId) {
    std::vector<std::uint64_t> ids;
    {
        std::lock_guard<std::mutex> g(requests_->mutex);
        auto lock = Dispatcher::lock();
        for (auto& r : requests_->pending)
            if (r->thread == threadId && r->sent && !r->done) ids.push_back(r->id);
    }
    for (std::uint64_t id : ids) connection_->cancel(id);
}

}  // namespace platform::win32
