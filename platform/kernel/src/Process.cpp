// User processes: their handles and memory, references to their objects by handle, and the
// locking and system mapping of their pages.
#include "Process.h"

#include "Verifier.h"

#include "platform/HandleTable.h"
#include "platform/VirtualMemory.h"
#include "platform/kernel/ClientProcess.h"
#include "platform/Waitable.h"
#include "platform/kernel/testing.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <sys/mman.h>
#include <unistd.h>

struct _OBJECT_TYPE {
    const char* name;
};

namespace {
_OBJECT_TYPE eventObjectType{"Event"};
POBJECT_TYPE eventObjectTypePointer = &eventObjectType;
}  // namespace

POBJECT_TYPE* ExEventObjectType = &eventObjectTypePointer;

namespace {

using platform::kernel::ClientProcess;

// An event of a process that shares this one's handle table.
class LocalEventLink : public ClientProcess::EventLink {
public:
    explicit LocalEventLink(std::shared_ptr<platform::Event> event) : event_(std::move(event)) {}
    bool set() override { return event_->set(); }
    bool reset() override { return event_->reset(); }
    bool isSet() override { return event_->isSet(); }

private:
    std::shared_ptr<platform::Event> event_;
};

std::uint32_t linkToEvent(const std::shared_ptr<platform::Object>& object, std::shared_ptr<ClientProcess::EventLink>& out) {
    if (!object) return static_cast<std::uint32_t>(STATUS_INVALID_HANDLE);
    auto event = std::dynamic_pointer_cast<platform::Event>(object);
    if (!event) return static_cast<std::uint32_t>(STATUS_OBJECT_TYPE_MISMATCH);
    out = std::make_shared<LocalEventLink>(std::move(event));
    return STATUS_SUCCESS;
}

// Handles that simulated processes of tests own: not this process's own, though they share its
// handle table.
struct SimulatedHandles {
    std::mutex mutex;
    std::set<std::uintptr_t> handles;
    bool has(std::uintptr_t h) {
        std::lock_guard<std::mutex> g(mutex);
        return handles.count(h) != 0;
    }
};
SimulatedHandles& simulatedHandles() {
    static SimulatedHandles* s = new SimulatedHandles;
    return *s;
}

// This process itself: its own handles, and the memory of VirtualAlloc, which the kernel maps a
// second time as its system address (so the pages stay valid while locked, whatever the process
// frees meanwhile).
class ThisProcess : public ClientProcess {
public:
    std::uint32_t referenceEvent(std::uint64_t handle, std::shared_ptr<EventLink>& out) override {
        if (simulatedHandles().has(handle)) return static_cast<std::uint32_t>(STATUS_INVALID_HANDLE);
        return linkToEvent(platform::HandleTable::instance().lookup(handle), out);
    }
    std::uint32_t lockPages(std::uint64_t address, std::uint64_t length, tPages& out, std::string& why) override {
        platform::VirtualMemory::tShare share;
        if (!platform::VirtualMemory::share(address, length, share)) {
            why = "not committed memory of VirtualAlloc, the memory the kernel can share";
            return static_cast<std::uint32_t>(STATUS_ACCESS_VIOLATION);
        }
        out = ClientProcess::mapShared(share.fd, share.offset, length);
        ::close(share.fd);
        if (!out.address) {
            why = "its pages could not be mapped";
            return static_cast<std::uint32_t>(STATUS_INSUFFICIENT_RESOURCES);
        }
        return STATUS_SUCCESS;
    }
};

ThisProcess thisProcess;
thread_local ClientProcess* currentProcess = nullptr;

ClientProcess& actingProcess() { return currentProcess ? *currentProcess : thisProcess; }

}  // namespace

namespace platform::kernel {

ClientProcess::Scope::Scope(ClientProcess& process) : previous_(currentProcess) { currentProcess = &process; }
ClientProcess::Scope::~Scope() { currentProcess = previous_; }

ClientProcess::tPages ClientProcess::mapShared(int fd, std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t page = offset & ~std::uint64_t(4095);
    const std::size_t span = static_cast<std::size_t>(offset - page + length);
    void* mapped = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(page));
    if (mapped == MAP_FAILED) return {};
    ClientProcess::tPages pages;
    pages.address = static_cast<unsigned char*>(mapped) + (offset - page);
    pages.keep = std::shared_ptr<void>(mapped, [span](void* p) { ::munmap(p, span); });
    return pages;
}

}  // namespace platform::kernel

namespace platform::kernel::testing {

struct UserProcess::Record : ClientProcess {
    std::uint32_t id = 0;
    bool is32BitProcess = false;
    mutable std::mutex mutex;
    std::set<std::uintptr_t> handles;
    struct Unmap {
        std::size_t bytes;
        void operator()(unsigned char* p) const { munmap(p, bytes); }
    };
    std::map<std::uintptr_t, std::pair<std::unique_ptr<unsigned char, Unmap>, std::size_t>> memory;

    bool is32Bit() const override { return is32BitProcess; }
    bool owns(std::uintptr_t handle) const {
        std::lock_guard<std::mutex> g(mutex);
        return handles.count(handle) != 0;
    }
    bool holds(std::uintptr_t address, std::size_t length) const {
        std::lock_guard<std::mutex> g(mutex);
        auto it = memory.upper_bound(address);
        if (it == memory.begin()) return false;
        --it;
        return address - it->first <= it->second.second && length <= it->second.second - (address - it->first);
    }
    void own(std::uintptr_t handle) {
        {
            std::lock_guard<std::mutex> g(mutex);
            handles.insert(handle);
        }
        std::lock_guard<std::mutex> g(simulatedHandles().mutex);
        simulatedHandles().handles.insert(handle);
    }
    std::uint32_t referenceEvent(std::uint64_t handle, std::shared_ptr<EventLink>& out) override {
        if (!owns(handle)) return static_cast<std::uint32_t>(STATUS_INVALID_HANDLE);
        return linkToEvent(platform::HandleTable::instance().lookup(handle), out);
    }
    // Its memory is this process's: the system address is the same.
    std::uint32_t lockPages(std::uint64_t address, std::uint64_t length, tPages& out, std::string& why) override {
        if (!holds(address, length)) {
            why = "not memory of the process";
            return static_cast<std::uint32_t>(STATUS_ACCESS_VIOLATION);
        }
        out.address = reinterpret_cast<void*>(address);
        return STATUS_SUCCESS;
    }
};

}  // namespace platform::kernel::testing

namespace {

std::atomic<std::uint32_t> nextProcessId{0x100};
std::atomic<std::int64_t> lockedRanges{0};
std::atomic<std::int64_t> mappings{0};
std::atomic<std::int64_t> references{0};

// The kernel body of a user event: a KEVENT header that drivers pass to Ke* calls, marked so
// that those calls reach the process's event.
constexpr UCHAR kUserEventMarker = 0xE5;
struct UserEventBody {
    KEVENT header{};
    std::shared_ptr<ClientProcess::EventLink> event;
    std::atomic<LONG_PTR> count{1};
};
static_assert(offsetof(UserEventBody, header) == 0, "the body starts with its header");

UserEventBody* bodyOf(PVOID object, const char* api) {
    auto* event = static_cast<PRKEVENT>(object);
    if (!event || event->Header.Reserved1 != kUserEventMarker)
        platform::kernel::DETAIL::verifierFault(std::string(api) + ": no object referenced by handle");
    return reinterpret_cast<UserEventBody*>(event);
}

// User pages locked by MmProbeAndLockPages, kept in the MDL until MmUnlockPages.
struct LockedUserPages {
    ClientProcess::tPages pages;
};

}  // namespace

namespace platform::kernel::DETAIL {

bool currentProcessIs32Bit() { return actingProcess().is32Bit(); }

ClientProcess::EventLink* userEventOf(PRKEVENT event) {
    if (!event || event->Header.Reserved1 != kUserEventMarker) return nullptr;
    return reinterpret_cast<UserEventBody*>(event)->event.get();
}

}  // namespace platform::kernel::DETAIL

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE type, KPROCESSOR_MODE mode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION information) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (type && type != *ExEventObjectType) return STATUS_OBJECT_TYPE_MISMATCH;
    std::shared_ptr<ClientProcess::EventLink> link;
    const auto status = static_cast<NTSTATUS>(mode == UserMode ? actingProcess().referenceEvent(value, link)
                                                               : linkToEvent(platform::HandleTable::instance().lookup(value), link));
    if (!NT_SUCCESS(status)) return status;
    auto* body = new UserEventBody;
    body->header.Header.Type = NotificationEvent;
    body->header.Header.Reserved1 = kUserEventMarker;
    body->event = std::move(link);
    ++references;
    *object = &body->header;
    if (information) *information = OBJECT_HANDLE_INFORMATION{0, EVENT_ALL_ACCESS};
    return STATUS_SUCCESS;
}

LONG_PTR ObfReferenceObject(PVOID object) {
    UserEventBody* body = bodyOf(object, "ObReferenceObject");
    ++references;
    return ++body->count;
}

LONG_PTR ObfDereferenceObject(PVOID object) {
    UserEventBody* body = bodyOf(object, "ObDereferenceObject");
    --references;
    const LONG_PTR left = --body->count;
    if (left == 0) {
        body->header.Header.Reserved1 = 0;
        delete body;
    }
    return left;
}

void ExRaiseStatus(NTSTATUS status) { throw KernelException{status}; }

void MmProbeAndLockPages(PMDL mdl, KPROCESSOR_MODE mode, LOCK_OPERATION) {
    using platform::kernel::DETAIL::verifierFault;
    if (!mdl) verifierFault("MmProbeAndLockPages of a null MDL");
    if (mdl->MdlFlags & MDL_PAGES_LOCKED) verifierFault("MmProbeAndLockPages of pages locked already");
    const auto address = reinterpret_cast<std::uintptr_t>(MmGetMdlVirtualAddress(mdl));
    if (mode == UserMode) {
        auto locked = std::make_unique<LockedUserPages>();
        std::string why;
        const auto status = static_cast<NTSTATUS>(actingProcess().lockPages(address, mdl->ByteCount, locked->pages, why));
        if (!NT_SUCCESS(status)) {
            DbgPrintEx(0, 0, "MmProbeAndLockPages: %p (%lu bytes) refused with status %X: %s\n", MmGetMdlVirtualAddress(mdl),
                       static_cast<unsigned long>(mdl->ByteCount), static_cast<unsigned>(status), why.c_str());
            ExRaiseStatus(status);
        }
        mdl->Process = locked.release();
    }
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
    ++lockedRanges;
}

void MmUnlockPages(PMDL mdl) {
    using platform::kernel::DETAIL::verifierFault;
    if (!mdl || !(mdl->MdlFlags & MDL_PAGES_LOCKED)) verifierFault("MmUnlockPages of pages that are not locked");
    if ((mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) && !(mdl->MdlFlags & MDL_SOURCE_IS_NONPAGED_POOL))
        verifierFault("MmUnlockPages of pages still mapped into system space");
    mdl->MdlFlags &= ~MDL_PAGES_LOCKED;
    delete static_cast<LockedUserPages*>(mdl->Process);
    mdl->Process = nullptr;
    --lockedRanges;
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE, PVOID, ULONG, ULONG) {
    using platform::kernel::DETAIL::verifierFault;
    if (!mdl || !(mdl->MdlFlags & MDL_PAGES_LOCKED)) verifierFault("MmMapLockedPagesSpecifyCache of pages that are not locked");
    if (mode != KernelMode) verifierFault("MmMapLockedPagesSpecifyCache into user space is not emulated");
    if (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) verifierFault("MmMapLockedPagesSpecifyCache of pages mapped already");
    const auto* locked = static_cast<LockedUserPages*>(mdl->Process);
    mdl->MappedSystemVa = locked ? locked->pages.address : MmGetMdlVirtualAddress(mdl);
    mdl->MdlFlags |= MDL_MAPPED_TO_SYSTEM_VA;
    ++mappings;
    return mdl->MappedSystemVa;
}

void MmUnmapLockedPages(PVOID base, PMDL mdl) {
    using platform::kernel::DETAIL::verifierFault;
    if (!mdl || !(mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) || base != mdl->MappedSystemVa)
        verifierFault("MmUnmapLockedPages of an address the MDL does not map");
    mdl->MdlFlags &= ~MDL_MAPPED_TO_SYSTEM_VA;
    mdl->MappedSystemVa = nullptr;
    --mappings;
}

namespace platform::kernel::testing {

UserProcess::UserProcess(bool is32Bit) : record_(std::make_shared<Record>()) {
    record_->id = nextProcessId.fetch_add(4);
    record_->is32BitProcess = is32Bit;
}

UserProcess::~UserProcess() {
    std::set<std::uintptr_t> handles;
    {
        std::lock_guard<std::mutex> g(record_->mutex);
        handles.swap(record_->handles);
    }
    for (std::uintptr_t h : handles) platform::HandleTable::instance().close(h);
    std::lock_guard<std::mutex> g(simulatedHandles().mutex);
    for (std::uintptr_t h : handles) simulatedHandles().handles.erase(h);
}

std::uint32_t UserProcess::id() const { return record_->id; }
bool UserProcess::is32Bit() const { return record_->is32BitProcess; }

std::uintptr_t UserProcess::createEvent(bool manualReset, bool initialState) {
    const std::uintptr_t h = platform::HandleTable::instance().insert(
        std::make_shared<platform::Event>(manualReset ? platform::EventReset::Manual : platform::EventReset::Auto, initialState));
    record_->own(h);
    return h;
}

std::shared_ptr<platform::Event> UserProcess::event(std::uintptr_t handle) const {
    return record_->owns(handle) ? platform::HandleTable::instance().lookupAs<platform::Event>(handle) : nullptr;
}

std::uintptr_t UserProcess::createSemaphore() {
    const std::uintptr_t h = platform::HandleTable::instance().insert(std::make_shared<platform::Semaphore>(0, 1));
    record_->own(h);
    return h;
}

void UserProcess::closeHandle(std::uintptr_t handle) {
    {
        std::lock_guard<std::mutex> g(record_->mutex);
        if (!record_->handles.erase(handle)) return;
    }
    platform::HandleTable::instance().close(handle);
}

void* UserProcess::allocate(std::size_t bytes) {
    // A 32-bit process has its memory below 4 GB, where its 32-bit pointers reach it.
    const std::size_t length = bytes ? bytes : 1;
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (record_->is32BitProcess ? MAP_32BIT : 0),
                        -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    std::unique_ptr<unsigned char, Record::Unmap> block(static_cast<unsigned char*>(mapped), Record::Unmap{length});
    void* address = block.get();
    std::lock_guard<std::mutex> g(record_->mutex);
    record_->memory[reinterpret_cast<std::uintptr_t>(address)] = {std::move(block), bytes};
    return address;
}

UserProcess::Scope::Scope(const UserProcess& process) : previous_(currentProcess) { currentProcess = process.record_.get(); }

UserProcess::Scope::~Scope() { currentProcess = static_cast<ClientProcess*>(previous_); }

std::int64_t lockedUserRanges() { return lockedRanges.load(); }
std::int64_t systemMappings() { return mappings.load(); }
std::int64_t objectReferences() { return references.load(); }

}  // namespace platform::kernel::testing
