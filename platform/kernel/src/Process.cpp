// User processes: their handles and memory, references to their objects by handle, and the
// locking and system mapping of their pages.
#include "Process.h"

#include "Verifier.h"

#include "platform/HandleTable.h"
#include "platform/Waitable.h"
#include "platform/kernel/testing.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <sys/mman.h>

struct _OBJECT_TYPE {
    const char* name;
};

namespace {
_OBJECT_TYPE eventObjectType{"Event"};
POBJECT_TYPE eventObjectTypePointer = &eventObjectType;
}  // namespace

POBJECT_TYPE* ExEventObjectType = &eventObjectTypePointer;

namespace platform::kernel::testing {

struct UserProcess::Record {
    std::uint32_t id = 0;
    bool is32Bit = false;
    mutable std::mutex mutex;
    std::set<std::uintptr_t> handles;
    struct Unmap {
        std::size_t bytes;
        void operator()(unsigned char* p) const { munmap(p, bytes); }
    };
    std::map<std::uintptr_t, std::pair<std::unique_ptr<unsigned char, Unmap>, std::size_t>> memory;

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
};

}  // namespace platform::kernel::testing

namespace {

using Record = platform::kernel::testing::UserProcess::Record;

thread_local const Record* currentRecord = nullptr;
std::atomic<std::uint32_t> nextProcessId{0x100};
std::atomic<std::int64_t> lockedRanges{0};
std::atomic<std::int64_t> mappings{0};
std::atomic<std::int64_t> references{0};

// The kernel body of a user event: a KEVENT header that drivers pass to Ke* calls, marked so
// that those calls reach the event in the handle table.
constexpr UCHAR kUserEventMarker = 0xE5;
struct UserEventBody {
    KEVENT header{};
    std::shared_ptr<platform::Event> event;
    std::atomic<LONG_PTR> count{1};
};
static_assert(offsetof(UserEventBody, header) == 0, "the body starts with its header");

UserEventBody* bodyOf(PVOID object, const char* api) {
    auto* event = static_cast<PRKEVENT>(object);
    if (!event || event->Header.Reserved1 != kUserEventMarker)
        platform::kernel::DETAIL::verifierFault(std::string(api) + ": no object referenced by handle");
    return reinterpret_cast<UserEventBody*>(event);
}

}  // namespace

namespace platform::kernel::DETAIL {

bool currentProcessIs32Bit() { return currentRecord && currentRecord->is32Bit; }

platform::Event* userEventOf(PRKEVENT event) {
    if (!event || event->Header.Reserved1 != kUserEventMarker) return nullptr;
    return reinterpret_cast<UserEventBody*>(event)->event.get();
}

}  // namespace platform::kernel::DETAIL

NTSTATUS ObReferenceObjectByHandle(HANDLE handle, ACCESS_MASK, POBJECT_TYPE type, KPROCESSOR_MODE mode, PVOID* object,
                                   POBJECT_HANDLE_INFORMATION information) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    if (mode == UserMode && (!currentRecord || !currentRecord->owns(value))) return STATUS_INVALID_HANDLE;
    std::shared_ptr<platform::Object> target = platform::HandleTable::instance().lookup(value);
    if (!target) return STATUS_INVALID_HANDLE;
    auto event = std::dynamic_pointer_cast<platform::Event>(target);
    if (!event || (type && type != *ExEventObjectType)) return STATUS_OBJECT_TYPE_MISMATCH;
    auto* body = new UserEventBody;
    body->header.Header.Type = NotificationEvent;
    body->header.Header.Reserved1 = kUserEventMarker;
    body->event = std::move(event);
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
        if (!currentRecord || !currentRecord->holds(address, mdl->ByteCount)) ExRaiseStatus(STATUS_ACCESS_VIOLATION);
        mdl->Process = const_cast<Record*>(currentRecord);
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
    --lockedRanges;
}

PVOID MmMapLockedPagesSpecifyCache(PMDL mdl, KPROCESSOR_MODE mode, MEMORY_CACHING_TYPE, PVOID, ULONG, ULONG) {
    using platform::kernel::DETAIL::verifierFault;
    if (!mdl || !(mdl->MdlFlags & MDL_PAGES_LOCKED)) verifierFault("MmMapLockedPagesSpecifyCache of pages that are not locked");
    if (mode != KernelMode) verifierFault("MmMapLockedPagesSpecifyCache into user space is not emulated");
    if (mdl->MdlFlags & MDL_MAPPED_TO_SYSTEM_VA) verifierFault("MmMapLockedPagesSpecifyCache of pages mapped already");
    mdl->MappedSystemVa = MmGetMdlVirtualAddress(mdl);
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
    record_->is32Bit = is32Bit;
}

UserProcess::~UserProcess() {
    std::set<std::uintptr_t> handles;
    {
        std::lock_guard<std::mutex> g(record_->mutex);
        handles.swap(record_->handles);
    }
    for (std::uintptr_t h : handles) platform::HandleTable::instance().close(h);
}

std::uint32_t UserProcess::id() const { return record_->id; }
bool UserProcess::is32Bit() const { return record_->is32Bit; }

std::uintptr_t UserProcess::createEvent(bool manualReset, bool initialState) {
    const std::uintptr_t h = platform::HandleTable::instance().insert(
        std::make_shared<platform::Event>(manualReset ? platform::EventReset::Manual : platform::EventReset::Auto, initialState));
    std::lock_guard<std::mutex> g(record_->mutex);
    record_->handles.insert(h);
    return h;
}

std::shared_ptr<platform::Event> UserProcess::event(std::uintptr_t handle) const {
    return record_->owns(handle) ? platform::HandleTable::instance().lookupAs<platform::Event>(handle) : nullptr;
}

std::uintptr_t UserProcess::createSemaphore() {
    const std::uintptr_t h = platform::HandleTable::instance().insert(std::make_shared<platform::Semaphore>(0, 1));
    std::lock_guard<std::mutex> g(record_->mutex);
    record_->handles.insert(h);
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
    void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | (record_->is32Bit ? MAP_32BIT : 0),
                        -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    std::unique_ptr<unsigned char, Record::Unmap> block(static_cast<unsigned char*>(mapped), Record::Unmap{length});
    void* address = block.get();
    std::lock_guard<std::mutex> g(record_->mutex);
    record_->memory[reinterpret_cast<std::uintptr_t>(address)] = {std::move(block), bytes};
    return address;
}

UserProcess::Scope::Scope(const UserProcess& process) : previous_(const_cast<Record*>(currentRecord)) {
    currentRecord = process.record_.get();
}

UserProcess::Scope::~Scope() { currentRecord = static_cast<const Record*>(previous_); }

std::int64_t lockedUserRanges() { return lockedRanges.load(); }
std::int64_t systemMappings() { return mappings.load(); }
std::int64_t objectReferences() { return references.load(); }

}  // namespace platform::kernel::testing
