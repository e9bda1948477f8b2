#include "FxObject.h"

#include "Verifier.h"
#include "platform/kernel/testing.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace platform::kernel::DETAIL {
namespace {

// Live objects, and why the most recent deleted ones went: both looked up by address, so that
// neither a creation nor a lookup costs more after thousands of objects have come and gone.
struct Registry {
    struct Gone {
        std::string why;
        std::uint64_t sequence;
    };
    std::mutex mutex;
    std::unordered_set<const FxObject*> live;
    std::unordered_map<const void*, Gone> gone;
    // Oldest first; an entry whose sequence no longer matches was revived or noted again since.
    std::deque<std::pair<const void*, std::uint64_t>> goneOrder;
    std::uint64_t nextSequence = 0;
};

constexpr std::size_t kGoneRemembered = 4096;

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
    const std::uint64_t sequence = r.nextSequence++;
    r.gone[address] = {why, sequence};
    r.goneOrder.emplace_back(address, sequence);
    while (r.goneOrder.size() > kGoneRemembered) {
        const auto [oldest, oldestSequence] = r.goneOrder.front();
        r.goneOrder.pop_front();
        auto it = r.gone.find(oldest);
        if (it != r.gone.end() && it->second.sequence == oldestSequence) r.gone.erase(it);
    }
}

FxObject::FxObject(FxObject* parent, const char* typeName) : typeName_(typeName), parent_(parent) {
    if (parent_) {
        FxLock lock(frameworkMutex());
        parent_->children_.push_back(this);
        sibling_ = std::prev(parent_->children_.end());
        listed_ = true;
        parent_->addRef();
    }
    Registry& r = registry();
    std::lock_guard<std::mutex> g(r.mutex);
    r.live.insert(this);
    r.gone.erase(this);  // its address is a live object again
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

NTSTATUS FxObject::addContext(PCWDF_OBJECT_CONTEXT_TYPE_INFO type, size_t sizeOverride, void** context,
                              PFN_WDF_OBJECT_CONTEXT_CLEANUP contextCleanup) {
    type = type->UniqueType ? type->UniqueType : type;
    FxLock lock(frameworkMutex());
    for (const Context& c : contexts_)
        if (c.type == type) return STATUS_OBJECT_NAME_EXISTS;
    size_t size = sizeOverride > type->ContextSize ? sizeOverride : type->ContextSize;
    Context c{type, std::unique_ptr<unsigned char[]>(new unsigned char[size ? size : 1])};
    std::memset(c.data.get(), 0, size ? size : 1);
    if (context) *context = c.data.get();
    contexts_.push_back(std::move(c));
    if (contextCleanup) contextCleanups_.push_back(contextCleanup);
    return STATUS_SUCCESS;
}

void* FxObject::context(PCWDF_OBJECT_CONTEXT_TYPE_INFO type) {
    type = type->UniqueType ? type->UniqueType : type;
    FxLock lock(frameworkMutex());
    for (const Context& c : contexts_)
        if (c.type == type) return c.data.get();
    return nullptr;
}

// References need no lock (they are taken under the Plug and Play manager's lock, which comes
// after the framework mutex in the lock order).
void FxObject::addRef() { references_.fetch_add(1); }

void FxObject::release() {
    if (references_.fetch_sub(1) > 1) return;
    FxObject* parent = parent_;
    if (destroy_) destroy_(handle());
    delete this;
    if (parent) parent->release();
}

void FxObject::deleteObject() {
    {
        FxLock lock(frameworkMutex());
        if (deleted_.exchange(true)) return;
    }
    onDelete();
    for (;;) {
        FxObject* child = nullptr;
        {
            // Held while it is deleted: a child deleting itself on another thread (a file whose
            // handle closes as its device goes) finds itself off the list, and its last release
            // there must not free it under this one.
            FxLock lock(frameworkMutex());
            if (children_.empty()) break;
            child = children_.back();
            children_.pop_back();
            child->listed_ = false;
            child->addRef();
        }
        child->deleteObject();
        child->release();
    }
    if (cleanup_) cleanup_(handle());
    for (PFN_WDF_OBJECT_CONTEXT_CLEANUP c : contextCleanups_) c(handle());
    if (parent_) {
        FxLock lock(frameworkMutex());
        if (listed_) parent_->children_.erase(sibling_);  // no walk through the siblings
        listed_ = false;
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
    auto it = r.gone.find(handle);
    if (it != r.gone.end()) verifierFault(std::string(api) + ": the handle is a " + it->second.why);
    verifierFault(std::string(api) + ": the handle is no framework object");
}
}  // namespace

FxObject* fxObject(WDFOBJECT handle, const char* api) { return lookup(handle, api, false); }
FxObject* fxReferencedObject(WDFOBJECT handle, const char* api) { return lookup(handle, api, true); }

void verifierFaultWrongType(const char* api, const char* typeName) {
    verifierFault(std::string(api) + ": the handle is a " + typeName + ", not the kind this call takes");
}

}  // namespace platform::kernel::DETAIL

namespace platform::kernel::testing {

std::map<std::string, int> liveFrameworkObjects() {
    auto& r = DETAIL::registry();
    std::lock_guard<std::mutex> g(r.mutex);
    std::map<std::string, int> counts;
    for (const DETAIL::FxObject* object : r.live) ++counts[object->typeName()];
    return counts;
}

}  // namespace platform::kernel::testing

using namespace platform::kernel::DETAIL;

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO type) {
    // Contexts stay reachable in the clean-up callback of an object being deleted.
    return fxReferencedObject(handle, "WdfObjectGetTypedContext")->context(type);
}

NTSTATUS WdfObjectAllocateContext(WDFOBJECT handle, PWDF_OBJECT_ATTRIBUTES attributes, PVOID* context) {
    if (!attributes || !attributes->ContextTypeInfo) return STATUS_INVALID_PARAMETER;
    return fxObject(handle, "WdfObjectAllocateContext")
        ->addContext(attributes->ContextTypeInfo, attributes->ContextSizeOverride, context, attributes->EvtCleanupCallback);
}

void WdfObjectDelete(WDFOBJECT handle) { fxObject(handle, "WdfObjectDelete")->deleteObject(); }

void WdfObjectReferenceActual(WDFOBJECT handle, PVOID, LONG, PCSTR) {
    fxObject(handle, "WdfObjectReference")->addRef();
}

void WdfObjectDereferenceActual(WDFOBJECT handle, PVOID, LONG, PCSTR) {
    fxReferencedObject(handle, "WdfObjectDereference")->release();
}
