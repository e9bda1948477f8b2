// User processes as drivers meet them: references by handle in the calling process, user memory
// locked and mapped, and requests seen first in their sender's context.
#include "KernelFixture.h"

#include "platform/VirtualMemory.h"
#include "platform/Waitable.h"

#include <cstring>

namespace {

using platform::kernel::testing::UserProcess;

struct tCallerContext {
    PKEVENT event;
    NTSTATUS status;
};
WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(tCallerContext, callerContext)

int cleanedUp = 0;
bool from32Bit = false;

}  // namespace

TEST(UserProcessTest, AHandleIsReferencedOnlyInItsProcessAndOnlyAsItsType) {
    UserProcess process, other;
    const std::uintptr_t event = process.createEvent(false, false);
    const std::uintptr_t semaphore = process.createSemaphore();
    PVOID object = nullptr;
    auto reference = [&](std::uintptr_t h, KPROCESSOR_MODE mode) {
        return ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(h), EVENT_ALL_ACCESS, *ExEventObjectType, mode, &object,
                                         nullptr);
    };
    EXPECT_EQ(reference(event, UserMode), STATUS_INVALID_HANDLE);  // not a handle of this process itself
    {
        UserProcess::Scope scope(other);
        EXPECT_EQ(reference(event, UserMode), STATUS_INVALID_HANDLE);
    }
    UserProcess::Scope scope(process);
    EXPECT_EQ(reference(semaphore, UserMode), STATUS_OBJECT_TYPE_MISMATCH);
    EXPECT_EQ(reference(0x7FF0, UserMode), STATUS_INVALID_HANDLE);
    ASSERT_EQ(reference(event, UserMode), STATUS_SUCCESS);
    EXPECT_EQ(platform::kernel::testing::objectReferences(), 1);

    // The kernel's event is the user's: setting it wakes the process; the reference outlives
    // the handle.
    process.closeHandle(event);
    EXPECT_EQ(KeSetEvent(static_cast<PKEVENT>(object), 1, FALSE), 0);
    EXPECT_EQ(KeReadStateEvent(static_cast<PKEVENT>(object)), 1);
    ObReferenceObject(object);
    ObDereferenceObject(object);
    ObDereferenceObject(object);
    EXPECT_EQ(platform::kernel::testing::objectReferences(), 0);
}

TEST(UserProcessTest, UserMemoryIsLockedOnlyInItsProcessThenMappedAndReleased) {
    UserProcess process, small(true);
    auto* buffer = static_cast<unsigned char*>(process.allocate(64));
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(small.allocate(64)), std::uintptr_t(1) << 32);
    auto probe = [](PMDL mdl) {
        __try {
            MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
        } __except (EXCEPTION_EXECUTE_HANDLER) {
            return GetExceptionCode();
        }
        return STATUS_SUCCESS;
    };
    PMDL mdl = IoAllocateMdl(buffer, 64, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(probe(mdl), STATUS_ACCESS_VIOLATION);  // not in the process the thread acts in
    UserProcess::Scope scope(process);
    PMDL beyond = IoAllocateMdl(buffer + 32, 64, FALSE, FALSE, nullptr);
    EXPECT_EQ(probe(beyond), STATUS_ACCESS_VIOLATION);  // runs past the allocation
    IoFreeMdl(beyond);
    ASSERT_EQ(probe(mdl), STATUS_SUCCESS);
    auto* system = static_cast<unsigned char*>(MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority));
    ASSERT_NE(system, nullptr);
    system[5] = 42;
    EXPECT_EQ(buffer[5], 42);
    EXPECT_EQ(platform::kernel::testing::lockedUserRanges(), 1);
    EXPECT_EQ(platform::kernel::testing::systemMappings(), 1);
    MmUnmapLockedPages(system, mdl);
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    EXPECT_EQ(platform::kernel::testing::lockedUserRanges(), 0);
    EXPECT_EQ(platform::kernel::testing::systemMappings(), 0);
}

using CallerContextTest = KernelTest;

// The in-caller-context callback runs in the sender's thread, so a handle of the sender's
// process resolves there; the queue's callback of a request held outside D0 runs later on the
// Plug and Play worker, where it would not. A context added there is cleaned up with the request.
TEST_F(CallerContextTest, RequestsAreSeenFirstInTheSendersProcess) {
    attach();
    UserProcess process(true);
    const std::uintptr_t event = process.createEvent(true, false);
    cleanedUp = 0;
    hooks().inCallerContext = [](WDFREQUEST request) {
        WDF_OBJECT_ATTRIBUTES attributes;
        WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&attributes, tCallerContext);
        attributes.EvtCleanupCallback = [](WDFOBJECT) { ++cleanedUp; };
        PVOID context;
        ASSERT_EQ(WdfObjectAllocateContext(request, &attributes, &context), STATUS_SUCCESS);
        PVOID input;
        ASSERT_EQ(WdfRequestRetrieveInputBuffer(request, 8, &input, nullptr), STATUS_SUCCESS);
        std::uint64_t handle;
        std::memcpy(&handle, input, 8);
        auto* c = static_cast<tCallerContext*>(context);
        PVOID object = nullptr;
        c->status = ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(handle), EVENT_ALL_ACCESS, *ExEventObjectType,
                                              WdfRequestGetRequestorMode(request), &object, nullptr);
        c->event = static_cast<PKEVENT>(object);
    };
    hooks().ioctl = [](WDFQUEUE, WDFREQUEST request, size_t, size_t, ULONG) {
        tCallerContext* c = callerContext(request);
        NTSTATUS status = c->status;
        if (c->event) {
            KeSetEvent(c->event, 1, FALSE);
            ObDereferenceObject(c->event);
        }
        from32Bit = WdfRequestIsFrom32BitProcess(request) != FALSE;
        WdfRequestComplete(request, status);
    };
    auto handle = open();
    ASSERT_TRUE(handle);
    platform::kernel::Kernel::setDevicePower(id, PowerDeviceD3);
    settle();
    std::vector<std::uint8_t> input(8);
    std::memcpy(input.data(), &event, 8);
    std::shared_ptr<platform::kernel::testing::IoResult> result;
    {
        UserProcess::Scope scope(process);
        result = control(*handle, 0x222000, input, 0);
    }
    settle();
    EXPECT_FALSE(result->done);
    platform::kernel::Kernel::setDevicePower(id, PowerDeviceD0);
    settle();
    ASSERT_TRUE(result->done);
    EXPECT_EQ(result->status, 0u);
    EXPECT_TRUE(process.event(event)->isSet());
    EXPECT_EQ(cleanedUp, 1);
    EXPECT_TRUE(from32Bit);
    EXPECT_EQ(platform::kernel::testing::objectReferences(), 0);
}

// A thread outside any simulated process acts in this process: its own events (as CreateEventW
// makes them) and its VirtualAlloc memory, mapped a second time for the kernel so that the
// pages stay while locked, whatever the process frees. Heap memory cannot be shared: refused.
TEST(UserProcessTest, ThisProcessesOwnEventsAndVirtualMemoryAreReferencedAndLocked) {
    auto own = std::make_shared<platform::Event>(platform::EventReset::Auto, false);
    const std::uintptr_t event = platform::HandleTable::instance().insert(own);
    UserProcess simulated;
    const std::uintptr_t notOurs = simulated.createEvent(false, false);
    PVOID object = nullptr;
    auto reference = [&](std::uintptr_t h) {
        return ObReferenceObjectByHandle(reinterpret_cast<HANDLE>(h), EVENT_ALL_ACCESS, *ExEventObjectType, UserMode, &object,
                                         nullptr);
    };
    EXPECT_EQ(reference(notOurs), STATUS_INVALID_HANDLE);
    ASSERT_EQ(reference(event), STATUS_SUCCESS);
    platform::HandleTable::instance().close(event);
    KeSetEvent(static_cast<PKEVENT>(object), 1, FALSE);
    EXPECT_TRUE(own->isSet()) << "the reference outlives the handle";
    ObDereferenceObject(object);

    auto probe = [](PMDL mdl) {
        __try {
            MmProbeAndLockPages(mdl, UserMode, IoWriteAccess);
        } __except (EXCEPTION_EXECUTE_HANDLER) {
            return GetExceptionCode();
        }
        return STATUS_SUCCESS;
    };
    std::vector<unsigned char> heap(64);
    PMDL refused = IoAllocateMdl(heap.data(), 64, FALSE, FALSE, nullptr);
    EXPECT_EQ(probe(refused), STATUS_ACCESS_VIOLATION);
    IoFreeMdl(refused);

    void* base = nullptr;
    using platform::VirtualMemory;
    ASSERT_EQ(VirtualMemory::reserve(nullptr, 8192, VirtualMemory::eProtect::ReadWrite, VirtualMemory::eCommit::Commit, &base),
              VirtualMemory::eResult::Done);
    auto* user = static_cast<unsigned char*>(base);
    PMDL mdl = IoAllocateMdl(user + 100, 5000, FALSE, FALSE, nullptr);
    ASSERT_EQ(probe(mdl), STATUS_SUCCESS);
    auto* system = static_cast<unsigned char*>(MmMapLockedPagesSpecifyCache(mdl, KernelMode, MmCached, nullptr, FALSE, NormalPagePriority));
    ASSERT_NE(system, nullptr);
    system[0] = 7;
    EXPECT_EQ(user[100], 7);
    user[5099] = 9;
    EXPECT_EQ(system[4999], 9);
    ASSERT_EQ(VirtualMemory::release(base), VirtualMemory::eResult::Done);
    system[1] = 1;  // still the driver's while locked
    MmUnmapLockedPages(system, mdl);
    MmUnlockPages(mdl);
    IoFreeMdl(mdl);
    EXPECT_EQ(platform::kernel::testing::lockedUserRanges(), 0);
}
