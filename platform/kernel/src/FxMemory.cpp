#include "FxDevice.h"

using namespace platform::kernel::DETAIL;

NTSTATUS WdfMemoryCreate(PWDF_OBJECT_ATTRIBUTES attributes, POOL_TYPE poolType, ULONG tag, size_t size,
                         WDFMEMORY* memory, PVOID* buffer) {
    if (size == 0) return STATUS_INVALID_PARAMETER;
    FxObject* parent = attributes && attributes->ParentObject ? fxObject(attributes->ParentObject, "WdfMemoryCreate")
                                                              : FxDriver::current();
    if (tag == 0) tag = 0x6d447846;  // "FxDm"
    void* block = ExAllocatePoolWithTag(poolType, size, tag);
    if (!block) return STATUS_INSUFFICIENT_RESOURCES;
    auto* m = new FxMemory(parent, block, size, tag);
    NTSTATUS status = m->applyAttributes(attributes);
    if (!NT_SUCCESS(status)) {
        m->deleteObject();
        return status;
    }
    *memory = static_cast<WDFMEMORY>(m->handle());
    if (buffer) *buffer = block;
    return STATUS_SUCCESS;
}

PVOID WdfMemoryGetBuffer(WDFMEMORY memory, size_t* size) {
    FxMemory* m = fx<FxMemory>(memory, "WdfMemoryGetBuffer");
    if (size) *size = m->size();
    return m->buffer();
}
