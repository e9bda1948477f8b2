#pragma once
// Framework handles, object attributes and typed contexts.
#include "ntddk.h"

#define WDFAPI
#define WDF_NO_OBJECT_ATTRIBUTES nullptr
#define WDF_NO_HANDLE nullptr
#define WDF_NO_SEND_OPTIONS nullptr
#define WDF_NO_CONTEXT nullptr
#define WDF_TIMEOUT_TO_SEC ((LONGLONG)1 * 10 * 1000 * 1000)

typedef void* WDFOBJECT;
#define ZT_WDF_HANDLE(name) typedef struct name##__* name
ZT_WDF_HANDLE(WDFDRIVER);
ZT_WDF_HANDLE(WDFDEVICE);
ZT_WDF_HANDLE(WDFQUEUE);
ZT_WDF_HANDLE(WDFREQUEST);
ZT_WDF_HANDLE(WDFFILEOBJECT);
ZT_WDF_HANDLE(WDFMEMORY);
ZT_WDF_HANDLE(WDFTIMER);
ZT_WDF_HANDLE(WDFWORKITEM);
ZT_WDF_HANDLE(WDFSPINLOCK);
ZT_WDF_HANDLE(WDFIOTARGET);
ZT_WDF_HANDLE(WDFKEY);
ZT_WDF_HANDLE(WDFUSBDEVICE);
ZT_WDF_HANDLE(WDFUSBINTERFACE);
ZT_WDF_HANDLE(WDFUSBPIPE);
#undef ZT_WDF_HANDLE
typedef PVOID WDFCONTEXT;

typedef enum _WDF_TRI_STATE { WdfFalse = FALSE, WdfTrue = TRUE, WdfUseDefault = 2 } WDF_TRI_STATE;

typedef enum _WDF_EXECUTION_LEVEL {
    WdfExecutionLevelInvalid = 0,
    WdfExecutionLevelInheritFromParent,
    WdfExecutionLevelPassive,
    WdfExecutionLevelDispatch
} WDF_EXECUTION_LEVEL;

typedef enum _WDF_SYNCHRONIZATION_SCOPE {
    WdfSynchronizationScopeInvalid = 0,
    WdfSynchronizationScopeInheritFromParent,
    WdfSynchronizationScopeDevice,
    WdfSynchronizationScopeQueue,
    WdfSynchronizationScopeNone
} WDF_SYNCHRONIZATION_SCOPE;

typedef struct _WDF_OBJECT_CONTEXT_TYPE_INFO {
    ULONG Size;
    PCSTR ContextName;
    size_t ContextSize;
    const struct _WDF_OBJECT_CONTEXT_TYPE_INFO* UniqueType;
    PVOID EvtDriverGetUniqueContextType;
} WDF_OBJECT_CONTEXT_TYPE_INFO, *PWDF_OBJECT_CONTEXT_TYPE_INFO;
typedef const WDF_OBJECT_CONTEXT_TYPE_INFO* PCWDF_OBJECT_CONTEXT_TYPE_INFO;

typedef void EVT_WDF_OBJECT_CONTEXT_CLEANUP(WDFOBJECT Object);
typedef EVT_WDF_OBJECT_CONTEXT_CLEANUP* PFN_WDF_OBJECT_CONTEXT_CLEANUP;
typedef void EVT_WDF_OBJECT_CONTEXT_DESTROY(WDFOBJECT Object);
typedef EVT_WDF_OBJECT_CONTEXT_DESTROY* PFN_WDF_OBJECT_CONTEXT_DESTROY;

typedef struct _WDF_OBJECT_ATTRIBUTES {
    ULONG Size;
    PFN_WDF_OBJECT_CONTEXT_CLEANUP EvtCleanupCallback;
    PFN_WDF_OBJECT_CONTEXT_DESTROY EvtDestroyCallback;
    WDF_EXECUTION_LEVEL ExecutionLevel;
    WDF_SYNCHRONIZATION_SCOPE SynchronizationScope;
    WDFOBJECT ParentObject;
    size_t ContextSizeOverride;
    PCWDF_OBJECT_CONTEXT_TYPE_INFO ContextTypeInfo;
} WDF_OBJECT_ATTRIBUTES, *PWDF_OBJECT_ATTRIBUTES;

inline void WDF_OBJECT_ATTRIBUTES_INIT(PWDF_OBJECT_ATTRIBUTES Attributes) {
    RtlZeroMemory(Attributes, sizeof(WDF_OBJECT_ATTRIBUTES));
    Attributes->Size = sizeof(WDF_OBJECT_ATTRIBUTES);
    Attributes->ExecutionLevel = WdfExecutionLevelInheritFromParent;
    Attributes->SynchronizationScope = WdfSynchronizationScopeInheritFromParent;
}

#define WDF_TYPE_NAME_TO_TYPE_INFO(_contexttype) WDF_##_contexttype##_TYPE_INFO
#define WDF_GET_CONTEXT_TYPE_INFO(_contexttype) (&WDF_TYPE_NAME_TO_TYPE_INFO(_contexttype))

PVOID WdfObjectGetTypedContextWorker(WDFOBJECT Handle, PCWDF_OBJECT_CONTEXT_TYPE_INFO TypeInfo);

#define WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(_contexttype, _castingfunction)                              \
    inline const WDF_OBJECT_CONTEXT_TYPE_INFO WDF_TYPE_NAME_TO_TYPE_INFO(_contexttype) = {             \
        sizeof(WDF_OBJECT_CONTEXT_TYPE_INFO), #_contexttype, sizeof(_contexttype),                      \
        &WDF_TYPE_NAME_TO_TYPE_INFO(_contexttype), nullptr};                                            \
    inline _contexttype* _castingfunction(WDFOBJECT Handle) {                                           \
        return static_cast<_contexttype*>(                                                              \
            WdfObjectGetTypedContextWorker(Handle, WDF_GET_CONTEXT_TYPE_INFO(_contexttype)));            \
    }
#define WDF_DECLARE_CONTEXT_TYPE(_contexttype) \
    WDF_DECLARE_CONTEXT_TYPE_WITH_NAME(_contexttype, WdfObjectGet_##_contexttype)

#define WdfObjectGetTypedContext(handle, type) \
    static_cast<type*>(WdfObjectGetTypedContextWorker((WDFOBJECT)(handle), WDF_GET_CONTEXT_TYPE_INFO(type)))

#define WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(_attributes, _contexttype) \
    (_attributes)->ContextTypeInfo = WDF_GET_CONTEXT_TYPE_INFO(_contexttype)->UniqueType

#define WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(_attributes, _contexttype) \
    do {                                                                    \
        WDF_OBJECT_ATTRIBUTES_INIT(_attributes);                            \
        WDF_OBJECT_ATTRIBUTES_SET_CONTEXT_TYPE(_attributes, _contexttype);  \
    } while (0)

// Attaches one more context type to an object (zeroed).
NTSTATUS WdfObjectAllocateContext(WDFOBJECT Handle, PWDF_OBJECT_ATTRIBUTES ContextAttributes, PVOID* Context);
void WdfObjectDelete(WDFOBJECT Object);
void WdfObjectReferenceActual(WDFOBJECT Handle, PVOID Tag, LONG Line, PCSTR File);
void WdfObjectDereferenceActual(WDFOBJECT Handle, PVOID Tag, LONG Line, PCSTR File);
#define WdfObjectReference(H) WdfObjectReferenceActual((H), nullptr, __LINE__, __FILE__)
#define WdfObjectDereference(H) WdfObjectDereferenceActual((H), nullptr, __LINE__, __FILE__)
#define WdfObjectReferenceWithTag(H, T) WdfObjectReferenceActual((H), (T), __LINE__, __FILE__)
#define WdfObjectDereferenceWithTag(H, T) WdfObjectDereferenceActual((H), (T), __LINE__, __FILE__)

// Relative time-outs are negative, in 100 ns units.
inline LONGLONG WDF_REL_TIMEOUT_IN_MS(ULONGLONG Time) { return -static_cast<LONGLONG>(Time) * 10000; }
inline LONGLONG WDF_REL_TIMEOUT_IN_US(ULONGLONG Time) { return -static_cast<LONGLONG>(Time) * 10; }
inline LONGLONG WDF_REL_TIMEOUT_IN_SEC(ULONGLONG Time) { return -static_cast<LONGLONG>(Time) * WDF_TIMEOUT_TO_SEC; }
