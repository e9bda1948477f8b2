/*
 * Opens device interfaces and sends control requests to the devices behind them. openWithAccess
 * walks the devices the PnP manager hands out with a reference each. It asks the first device
 * whose interface path matches to create a file, blocks until the create reports a status, and
 * wraps the device and file in a Connection. A Connection's control turns each call into a
 * framework request with a shared system buffer. It tracks the request in a pending map until its
 * completion copies the output back and calls the caller's completion, and cancel finds requests
 * through that map. Listeners are copied out under the lock and called by notify without it.
 */
#include "IoManager.h"

#include "FxDevice.h"
#include "PnpManager.h"
#include "Process.h"
#include "Verifier.h"

#include "platform/Dispatcher.h"

#include <algorithm>
#include <cstring>

namespace platform::kernel::DETAIL {
namespace {

class Connection : public DeviceConnection, public std::enable_shared_from_this<Connection> {
public:
    // The connection keeps its device and file object alive: a handle may outlive both.
    Connection(FxDevice* device, FxFileObject* file) : device_(device), file_(file) {
        device_->addRef();
        file_->addRef();
    }

    std::uint64_t control(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                          std::uint32_t outputLength, Completion done) override {
        const std::uint64_t id = nextId_++;
        // A closed connection or a file deleted with its driver is refused at once with an
        // invalid-handle status and zero bytes, before any request exists.
        if (closed_ || file_->isDeleted()) {
            done(static_cast<std::uint32_t>(STATUS_INVALID_HANDLE), 0);
            return id;
        }
        auto* request = new FxRequest(nullptr, FxRequest::eOrigin::IoManager);
        const WDFDEVICE_INIT& init = device_->init();
        if (init.hasRequestAttributes) request->applyAttributes(&init.requestAttributes);
        request->requestType = WdfRequestTypeDeviceControl;
        request->ioControlCode = code;
        request->inputLength = inputLength;
        request->outputLength = outputLength;
        // One zero-filled buffer serves both directions, sized to the larger length. For example,
        // input 4 and output 16 give 16 bytes, the first 4 copied from input.
        request->systemBuffer.assign(std::max(inputLength, outputLength), 0);
        if (inputLength) std::memcpy(request->systemBuffer.data(), input, inputLength);
        request->file = file_;
        request->from32BitProcess = currentProcessIs32Bit();
        // The lambda holds a shared pointer to the connection, so the pending map and mutex it
        // touches outlive a caller that drops its handle first.
        request->onComplete = [self = shared_from_this(), id, request, output, outputLength,
                               done = std::move(done)](NTSTATUS status, ULONG_PTR information) {
            std::uint32_t bytes = 0;
            if (NT_SUCCESS(status) || status == STATUS_BUFFER_OVERFLOW) {
                // Output is copied only on success or buffer overflow, capped at outputLength. For
                // example, information 32 with outputLength 16 copies 16 bytes.
                bytes = static_cast<std::uint32_t>(std::min<ULONG_PTR>(information, outputLength));
                if (bytes) std::memcpy(output, request->systemBuffer.data(), bytes);
            }
            {
                std::lock_guard<std::mutex> g(self->mutex_);
                // Erased before the connection's reference is dropped, so a later cancel of this
                // id finds nothing and returns.
                self->pending_.erase(id);
            }
            request->release();  // the connection's reference, taken when it was sent
            done(static_cast<std::uint32_t>(status), bytes);
        };
        {
            FxLock lock(frameworkMutex());
            ++file_->outstanding;
        }
        {
            std::lock_guard<std::mutex> g(mutex_);
            request->addRef();  // so that a cancel racing with the completion finds it still there
            pending_[id] = request;
        }
        FxQueue* queue = device_->defaultQueue();
        // These requests are completed here, which runs onComplete at once. A removed or failed
        // device with a queue gives an invalid-device-state status, and a device without a default
        // queue gives an invalid-device-request status.
        if (!queue || device_->state() == Kernel::eDeviceState::Removed ||
            device_->state() == Kernel::eDeviceState::Failed) {
            request->complete(queue ? STATUS_INVALID_DEVICE_STATE : STATUS_INVALID_DEVICE_REQUEST, 0);
        } else if (EVT_WDF_IO_IN_CALLER_CONTEXT* inCaller = init.ioInCallerContext) {
            // In the sender's thread, so in its process, before any queue sees the request.
            PassiveScope passive;
            // On this path the request goes only to the driver's in-caller callback; present is
            // not called here.
            inCaller(device_->wdf(), request->wdf());
        } else {
            queue->present(request);
        }
        return id;
    }

    // The extra reference is taken under the connection lock, so the request cannot be freed
    // between the lookup and the cancel. An unknown or already completed id returns without
    // effect.
    void cancel(std::uint64_t requestId) override {
        FxRequest* request = nullptr;
        {
            std::lock_guard<std::mutex> g(mutex_);
            auto it = pending_.find(requestId);
            if (it == pending_.end()) return;
            request = it->second;
            request->addRef();
        }
        FxQueue* queue = nullptr;
        {
            FxLock lock(frameworkMutex());
            // Checked under the framework mutex so a request that completes concurrently is not
            // marked. cancelWaiting runs after that lock is let go.
            if (!request->completed) {
                request->cancelRequested = true;
                queue = request->queue;
            }
        }
        if (queue) queue->cancelWaiting(request);
        request->release();
    }

    void close() override {
        // closed_ makes a second close, including the one from the destructor, do nothing.
        if (closed_) return;
        closed_ = true;
        if (file_->isDeleted()) return;  // its driver went away
        PassiveScope passive;
        device_->cleanupFile(file_);
    }

    // Drops the references the constructor took, after closing so the file's cleanup runs first.
    ~Connection() override {
        close();
        file_->release();
        device_->release();
    }

private:
    FxDevice* device_;
    FxFileObject* file_;
    bool closed_ = false;
    std::mutex mutex_;
    std::map<std::uint64_t, FxRequest*> pending_;
    std::uint64_t nextId_ = 1;
};

}  // namespace

IoManager& IoManager::instance() {
    // Created on first use and never destroyed, so it stays valid during static destruction.
    static IoManager* manager = new IoManager;
    return *manager;
}

std::vector<DeviceInterfaceInfo> IoManager::interfaces() {
    std::vector<DeviceInterfaceInfo> list;
    for (FxDevice* d : PnpManager::instance().referencedDevices()) {
        for (auto& info : d->interfaces()) list.push_back(info);
        // Each device from referencedDevices carries a reference, dropped once its interfaces are
        // copied.
        d->release();
    }
    return list;
}

std::shared_ptr<DeviceConnection> IoManager::open(const std::u16string& path, std::uint32_t& ntStatus) {
    return openWithAccess(path, kGenericRead | kGenericWrite, ntStatus);
}

namespace {

// The generic rights of a file object mapped to its specific rights, as the object manager
// does before the create reaches the driver.
ACCESS_MASK mapGenericFileRights(std::uint32_t access) {
    ACCESS_MASK mapped = access & 0x0FFFFFFF;
    if (access & DeviceTransport::kGenericRead) mapped |= 0x120089;
    if (access & DeviceTransport::kGenericWrite) mapped |= 0x120116;
    if (access & DeviceTransport::kGenericExecute) mapped |= 0x1200A0;
    if (access & DeviceTransport::kGenericAll) mapped |= 0x1F01FF;
    return mapped;
}

}  // namespace

std::shared_ptr<DeviceConnection> IoManager::openWithAccess(const std::u16string& path, std::uint32_t desiredAccess,
                                                            std::uint32_t& ntStatus) {
    PassiveScope passive;
    const std::vector<FxDevice*> devices = PnpManager::instance().referencedDevices();
    // Drops every device's reference on each return path. The device handed to a Connection is
    // safe because the Connection's constructor takes its own reference before this runs.
    struct Release {
        const std::vector<FxDevice*>& devices;
        ~Release() {
            for (FxDevice* d : devices) d->release();
        }
    } release{devices};
    for (FxDevice* device : devices) {
        std::u16string fileName;
        if (!device->hasInterfacePath(path, fileName)) continue;
        // done and status live in this frame. The create callback sets them under the dispatcher
        // lock, and the wait below returns only after that, so the references it captured stay
        // valid.
        bool done = false;
        NTSTATUS status = STATUS_SUCCESS;
        FxFileObject* file = device->createFile(fileName, mapGenericFileRights(desiredAccess),
                                                [&done, &status](NTSTATUS result) {
            auto lock = Dispatcher::lock();
            status = result;
            done = true;
            Dispatcher::notifyAll();
        });
        {
            auto lock = Dispatcher::lock();
            Dispatcher::waitUntil(lock, [&done] { return done; }, kForever);
        }
        ntStatus = static_cast<std::uint32_t>(status);
        if (!NT_SUCCESS(status)) return nullptr;
        // A match ends the search whatever the status, so later devices with the same path are
        // never tried.
        return std::make_shared<Connection>(device, file);
    }
    // Reached only when no device claims the path.
    ntStatus = static_cast<std::uint32_t>(STATUS_OBJECT_NAME_NOT_FOUND);
    return nullptr;
}

int IoManager::addListener(Listener listener) {
    std::lock_guard<std::mutex> g(mutex_);
    // Ids start at 1 and only grow, so a removed id is not handed out again.
    listeners_[nextListener_] = std::move(listener);
    return nextListener_++;
}

void IoManager::removeListener(int id) {
    std::lock_guard<std::mutex> g(mutex_);
    listeners_.erase(id);
}

void IoManager::notify(const DeviceInterfaceInfo& info, bool arrived) {
    std::vector<Listener> listeners;
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Called after the lock is let go, so a listener may add or remove listeners. A listener
        // removed during this loop may still get this one call.
        for (auto& [id, l] : listeners_) listeners.push_back(l);
    }
    for (auto& l : listeners) l(info, arrived);
}

// The transport list tells its watchers, which add or remove listeners here: so the manager's
// own lock is not held while it joins or leaves the list.
void IoManager::registerTransport() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        // A second register does nothing until unregisterTransport clears the flag, and the same
        // holds the other way round.
        if (registered_) return;
        registered_ = true;
    }
    DeviceTransport::registerTransport(this);
}

void IoManager::unregisterTransport() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (!registered_) return;
        registered_ = false;
    }
    DeviceTransport::unregisterTransport(this);
}

}  // namespace platform::kernel::DETAIL
