#pragma once
// The handle table shared by the user-mode and kernel-mode stand-ins, so that a kernel
// reference to a user event handle finds the same object.
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace platform {

class Object {
public:
    virtual ~Object() = default;
    virtual const char* typeName() const = 0;
};

using HandleValue = std::uintptr_t;

class HandleTable {
public:
    static HandleTable& instance();

    // Handle values are multiples of 4 and never reused within a process, so a stale handle
    // is reported instead of reaching another object.
    HandleValue insert(std::shared_ptr<Object> object);
    std::shared_ptr<Object> lookup(HandleValue handle) const;
    template <class T>
    std::shared_ptr<T> lookupAs(HandleValue handle) const {
        return std::dynamic_pointer_cast<T>(lookup(handle));
    }
    // False when the handle is not open.
    bool close(HandleValue handle);
    // A new handle to the same object, or 0 when the handle is not open.
    HandleValue duplicate(HandleValue handle);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<HandleValue, std::shared_ptr<Object>> objects_;
    HandleValue next_ = 0x1000;
};

}  // namespace platform
