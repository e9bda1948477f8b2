#pragma once
// The framework's object model: handles, parent/child deletion, typed zeroed contexts and
// references. Every framework handle of the stand-in is the address of an FxObject.
#include "wdftypes.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::kernel::DETAIL {

// Guards the framework's structures (object tree, queues, sent requests). Never held while a
// driver callback runs.
std::recursive_mutex& frameworkMutex();
using FxLock = std::unique_lock<std::recursive_mutex>;

class FxObject {
public:
    FxObject(FxObject* parent, const char* typeName);
    virtual ~FxObject();
    FxObject(const FxObject&) = delete;
    FxObject& operator=(const FxObject&) = delete;

    const char* typeName() const { return typeName_; }
    FxObject* parent() const { return parent_; }
    // Read without the framework mutex by completions that run while another thread deletes.
    bool isDeleted() const { return deleted_.load(); }

    // Contexts and the clean-up and destroy callbacks of the attributes.
    NTSTATUS applyAttributes(const WDF_OBJECT_ATTRIBUTES* attributes);
    void* context(PCWDF_OBJECT_CONTEXT_TYPE_INFO type);
    // A context added later may bring a clean-up callback of its own.
    NTSTATUS addContext(PCWDF_OBJECT_CONTEXT_TYPE_INFO type, size_t sizeOverride, void** context,
                        PFN_WDF_OBJECT_CONTEXT_CLEANUP contextCleanup = nullptr);

    void addRef();
    void release();
    // Deletes the children first, then runs this object's clean-up; the memory goes once the
    // last reference is released.
    void deleteObject();

    WDFOBJECT handle() { return static_cast<WDFOBJECT>(this); }

protected:
    // Runs once, when the object is deleted, before its children are deleted.
    virtual void onDelete() {}
    // How the verifier names the handle once the object is deleted.
    virtual std::string goneReason() const { return std::string(typeName_) + " that was deleted"; }

private:
    struct Context {
        PCWDF_OBJECT_CONTEXT_TYPE_INFO type;
        std::unique_ptr<unsigned char[]> data;
    };
    const char* typeName_;
    FxObject* parent_;
    std::list<FxObject*> children_;
    std::list<FxObject*>::iterator sibling_;  // this object in its parent's children_, while listed_
    bool listed_ = false;
    std::vector<Context> contexts_;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP cleanup_ = nullptr;
    std::vector<PFN_WDF_OBJECT_CONTEXT_CLEANUP> contextCleanups_;
    PFN_WDF_OBJECT_CONTEXT_DESTROY destroy_ = nullptr;
    std::atomic<int> references_{1};
    std::atomic<bool> deleted_{false};
};

// The object behind a handle; the verifier fails the test on a handle that is no live object
// of the expected kind.
FxObject* fxObject(WDFOBJECT handle, const char* api);
// Also accepts an object that was deleted but is still referenced (for dereferences).
FxObject* fxReferencedObject(WDFOBJECT handle, const char* api);
[[noreturn]] void verifierFaultWrongType(const char* api, const char* typeName);
template <class T>
T* fx(void* handle, const char* api) {
    FxObject* object = fxObject(static_cast<WDFOBJECT>(handle), api);
    T* typed = dynamic_cast<T*>(object);
    if (!typed) verifierFaultWrongType(api, object->typeName());
    return typed;
}

// Remembers why a handle went away, for the verifier's message when the driver touches it.
void noteGone(const void* address, const std::string& why);

}  // namespace platform::kernel::DETAIL
