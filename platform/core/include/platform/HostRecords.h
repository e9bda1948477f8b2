#pragma once
// zt-kernel's records. A connection starts with one of Hello (a session: the interface list, then
// arrivals and removals), Open (a device handle: control requests, cancels and their
// completions) or Command (a control command of the host, answered once). Request buffers travel
// as opaque bytes; nothing here knows a driver's request codes. While the driver sees a request
// in its sender's context, the host asks the client about the handles and the memory the request
// names (ResolveHandle, ResolveMemory); the client answers at once, with a descriptor passed
// beside a successful answer (for an event the memory file of its signal word, for memory the
// memory's file).
#include "platform/DeviceTransport.h"
#include "platform/HostWire.h"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform::wire {

enum class eHostType : std::uint16_t {
    Hello = 1,
    InterfaceList = 2,
    Arrival = 3,
    Removal = 4,
    Open = 5,
    OpenResult = 6,
    Control = 7,
    Completed = 8,
    Cancel = 9,
    Command = 10,
    CommandResult = 11,
    // The desktop broker's records take the numbers from 12 on: the wire has one number space.
    ResolveHandle = 64,
    HandleResolved = 65,
    ResolveMemory = 66,
    MemoryResolved = 67
};

// Client: start a session.
struct Hello {
    static constexpr eHostType kType = eHostType::Hello;
    template <class F>
    auto fields(F&& f) {
        return f();
    }
};

// Host: the interfaces present now.
struct InterfaceList {
    static constexpr eHostType kType = eHostType::InterfaceList;
    std::vector<DeviceInterfaceInfo> interfaces;
    template <class F>
    auto fields(F&& f) {
        return f(interfaces);
    }
};

// Host: one interface arrived.
struct Arrival {
    static constexpr eHostType kType = eHostType::Arrival;
    DeviceInterfaceInfo interface;
    template <class F>
    auto fields(F&& f) {
        return f(interface);
    }
};

// Host: one interface left.
struct Removal {
    static constexpr eHostType kType = eHostType::Removal;
    DeviceInterfaceInfo interface;
    template <class F>
    auto fields(F&& f) {
        return f(interface);
    }
};

// Client: open this interface on this connection, with the rights CreateFileW asked for.
struct Open {
    static constexpr eHostType kType = eHostType::Open;
    DeviceInterfaceInfo interface;  // the path names it
    std::uint32_t access = 0;
    template <class F>
    auto fields(F&& f) {
        return f(interface, access);
    }
};

// Host: the status of the open.
struct OpenResult {
    static constexpr eHostType kType = eHostType::OpenResult;
    std::uint32_t status = 0;
    template <class F>
    auto fields(F&& f) {
        return f(status);
    }
};

// Client: a control request, its caller's output buffer length and its input bytes.
struct Control {
    static constexpr eHostType kType = eHostType::Control;
    std::uint64_t id = 0;
    std::uint32_t code = 0;
    std::uint32_t outputLength = 0;
    std::vector<std::uint8_t> input;
    template <class F>
    auto fields(F&& f) {
        return f(id, code, outputLength, input);
    }
    bool valid() const { return outputLength <= kMaxPayload; }
};

// Host: a control request completed, with the bytes it returned.
struct Completed {
    static constexpr eHostType kType = eHostType::Completed;
    std::uint64_t id = 0;
    std::uint32_t status = 0;
    std::uint32_t bytesReturned = 0;
    std::vector<std::uint8_t> output;  // bytesReturned of them at most
    template <class F>
    auto fields(F&& f) {
        return f(id, status, bytesReturned, output);
    }
    bool valid() const { return output.size() <= bytesReturned; }
};

// Client: cancel the control request id.
struct Cancel {
    static constexpr eHostType kType = eHostType::Cancel;
    std::uint64_t id = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id);
    }
};

// Client: a control command of the host.
struct Command {
    static constexpr eHostType kType = eHostType::Command;
    std::string text;
    template <class F>
    auto fields(F&& f) {
        return f(text);
    }
};

// Host: the command's status (0 for success) and answer.
struct CommandResult {
    static constexpr eHostType kType = eHostType::CommandResult;
    std::uint32_t status = 0;
    std::string text;
    template <class F>
    auto fields(F&& f) {
        return f(status, text);
    }
};

// Host: which event is the client's handle? Asked while the request that names it is pending.
struct ResolveHandle {
    static constexpr eHostType kType = eHostType::ResolveHandle;
    std::uint64_t id = 0;
    std::uint64_t handle = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, handle);
    }
};

// Client: the NTSTATUS of a ResolveHandle; on success a memory file travels with it, sealed at its
// size, and setting the signal word at its start (SignalWord.h) sets the event in the client.
struct HandleResolved {
    static constexpr eHostType kType = eHostType::HandleResolved;
    std::uint64_t id = 0;
    std::uint32_t status = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, status);
    }
};

// Host: which memory lies at the client's address, length bytes of it?
struct ResolveMemory {
    static constexpr eHostType kType = eHostType::ResolveMemory;
    std::uint64_t id = 0;
    std::uint64_t address = 0;
    std::uint64_t length = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, address, length);
    }
};

// Client: the NTSTATUS of a ResolveMemory; on success the memory file travels with it, the
// address at offset in it.
struct MemoryResolved {
    static constexpr eHostType kType = eHostType::MemoryResolved;
    std::uint64_t id = 0;
    std::uint32_t status = 0;
    std::uint64_t offset = 0;
    template <class F>
    auto fields(F&& f) {
        return f(id, status, offset);
    }
};

using HostRecord = std::variant<Hello, InterfaceList, Arrival, Removal, Open, OpenResult, Control, Completed, Cancel,
                                Command, CommandResult, ResolveHandle, HandleResolved, ResolveMemory, MemoryResolved>;

}  // namespace platform::wire
