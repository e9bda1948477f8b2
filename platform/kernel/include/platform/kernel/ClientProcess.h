#pragma once
// A user process as the kernel knows it: the process whose handles and memory a request names.
// A thread that sends a request for a process acts in it while a Scope lasts, so that a driver's
// ObReferenceObjectByHandle and MmProbeAndLockPages in the request's caller context resolve
// against that process. A thread outside any Scope acts in this process itself (its handle
// table and its VirtualAlloc memory). zt-kernel gives each connection of another process one.
#include <cstdint>
#include <memory>
#include <string>

namespace platform::kernel {

class ClientProcess {
public:
    // An event of the process as the kernel holds it while referenced; it stays valid when the
    // process closes its handle.
    class EventLink {
    public:
        virtual ~EventLink() = default;
        // Each returns the event's previous state, as KeSetEvent and KeResetEvent do.
        virtual bool set() = 0;
        virtual bool reset() = 0;
        virtual bool isSet() = 0;
    };
    // Pages of the process locked for the kernel: their address in this process (the system
    // address) and what keeps them mapped until they are unlocked.
    struct tPages {
        void* address = nullptr;
        std::shared_ptr<void> keep;
    };

    virtual ~ClientProcess() = default;
    virtual bool is32Bit() const { return false; }
    // NTSTATUS values: STATUS_INVALID_HANDLE for a handle the process has not, or
    // STATUS_OBJECT_TYPE_MISMATCH for one that is no event.
    virtual std::uint32_t referenceEvent(std::uint64_t handle, std::shared_ptr<EventLink>& out) = 0;
    // STATUS_ACCESS_VIOLATION for memory that is not the process's or that cannot be shared;
    // why is said in why.
    virtual std::uint32_t lockPages(std::uint64_t address, std::uint64_t length, tPages& out, std::string& why) = 0;

    // Maps length bytes of a memory file from offset (of any alignment) into this process:
    // null address when it cannot.
    static tPages mapShared(int fd, std::uint64_t offset, std::uint64_t length);

    class Scope {
    public:
        explicit Scope(ClientProcess& process);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ClientProcess* previous_;
    };
};

}  // namespace platform::kernel
