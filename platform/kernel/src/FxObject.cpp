#include "FxObject.h"

#include "Verifier.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>

namespace platform::kernel::DETAIL {
namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_set<const FxObject*> live;
    std::deque<std::pair<const void*, std::string>> gone;  // most recent last
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

}  // namespace

std::recursive_mutex& frameworkMutex() {
    static std::recursive_mutex* m = new std::recursive_mutex;
    return *m;
}

void noteGone(const void* address, const std::string& why) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.gone.emplace_back(address, why);
    if (r.gone.size() > 4096) r.gone.pop_front();
}

FxObject::FxObject(FxObject* parent, const char* typeName) : typeName_(typeName), parent_(parent) {
    if (parent_) {
        FxLock lock(frameworkMutex());
        parent_->children_.push_back(this);
        parent_->addRef();
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.live.insert(this);
    r.gone.erase(std::remove_if(r.gone.begin(), r.gone.end(), [this](const auto& e) { return e.first == this; }),
                 r.gone.end());
}

FxObject::~FxObject() {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.live.erase(this);
}

NTSTATUS FxObject::applyAttributes(const WDF_OBJECT_ATTRIBUTES* attributes) {
    if (!attributes) return STATUS_SUCCESS;
    cleanup_ = attributes->EvtCleanupCallback;
    destroy_ = attributes->EvtDestroyCallback;
    if (!attributes->ContextTypeInfo) return STATUS_SUCCESS;
    return addContext(attributes->ContextTypeInfo, attributes->ContextSizeOverride, nullptr);
}

NTSTATUS FxObject::addContext(PCWDF_OBJECT_CONTEXT_TYPE_INFO type, size_t sizeOverride, void** context) {
    type = type->UniqueType ? type->UniqueType : type;
    FxLock lock(frameworkMutex());
    for (const Context& c : contexts_)
        if (c.type == type) return STATUS_OBJECT_NAME_EXISTS;
    size_t size = sizeOverride > type->ContextSize ? sizeOverride : type->ContextSize;
    Context c{type, std::unique_ptr<unsigned char[]>(new unsigned char[size ? size : 1])};
    std::memset(c.data.get(), 0, size ? size : 1);
    if (context) *context = c.data.get();
    contexts_.push_back(std::move(c));
    return STATUS_SUCCESS;
}

void* FxObject::context(PCWDF_OBJECT_CONTEXT_TYPE_INFO type) {
    type = type->UniqueType ? type->UniqueType : type;
    FxLock lock(frameworkMutex());
    for (const Context& c : contexts_)
        if (c.type == type) return c.data.get();
    return nullptr;
}

void FxObject::addRef() {
    FxLock lock(frameworkMutex());
    ++references_;
}

void FxObject::release() {
    FxObject* parent = nullptr;
    {
        FxLock lock(frameworkMutex());
        if (--references_ > 0) return;
        parent = parent_;
    }
    if (destroy_) destroy_(handle());
    delete this;
    if (parent) parent->release();
}

void FxObject::deleteObject() {
    {
        FxLock lock(frameworkMutex());
        if (deleted_) return;
        deleted_ = true;
    }
    onDelete();
    for (;;) {
        FxObject* child = nullptr;
        {
            FxLock lock(frameworkMutex());
            if (children_.empty()) break;
            child = children_.back();
            children_.pop_back();
        }
        child->deleteObject();
    }
    if (cleanup_) cleanup_(handle());
    if (parent_) {
        FxLock lock(frameworkMutex());
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    noteGone(this, goneReason());
    release();
}

namespace {
FxObject* lookup(WDFOBJECT handle, const char* api, bool acceptDeleted) {
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    auto* object = static_cast<FxObject*>(handle);
    if (r.live.count(object) && (acceptDeleted || !object->isDeleted())) return object;
    for (auto it = r.gone.rbegin(); it != r.gone.rend(); ++it)
        if (it->first == handle) verifierFault(std::string(api) + ": the handle is a " + it->second);
    verifierFault(std::string(api) + ": the handle is no framework object");
}
}  // namespace

FxObject* fxObject(WDFOBJECT handle, const char* api) { return lookup(handle, api, false); }
FxObject* fxReferencedObject(WDFOBJECT handle, const char* api) { return lookup(handle, api, true); }

void verifierFaultWrongType(const char* api, const char* typeName) {
    verifierFault(std::string(api) + ": the handle is a " + typeName + ", not the kind this call takes");
}

}  // namespace platform::kernel::DETAIL

using namespace platform::kernel::DETAIL;

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO type) {
    // Contexts stay reachable in the clean-up callback of an object being deleted.
    return fxReferencedObject(handle, "WdfObjectGetTypedContext")->context(type);
}

NTSTATUS WdfObjectAllocateContext(WDFOBJECT handle, PWDF_OBJECT_ATTRIBUTES attributes, PVOID* context) {
    if (!attributes || !attributes->ContextTypeInfo) return STATUS_INVALID_PARAMETER;
    return fxObject(handle, "WdfObjectAllocateContext")
        ->addContext(attributes->ContextTypeInfo, attributes->ContextSizeOverride, context);
}

void WdfObjectDelete(WDFOBJECT handle) { fxObject(handle, "WdfObjectDelete")->deleteObject(); }

void WdfObjectReferenceActual(WDFOBJECT handle, PVOID, LONG, PCSTR) {
    fxObject(handle, "WdfObjectReference")->addRef();
}

void WdfObjectDereferenceActual(WDFOBJECT handle, PVOID, LONG, PCSTR) {
    fxReferencedObject(handle, "WdfObjectDereference")->release();
}
