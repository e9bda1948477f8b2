#pragma once
#include "wdftypes.h"

typedef enum _WDF_IO_TARGET_SENT_IO_ACTION {
    WdfIoTargetSentIoUndefined = 0,
    WdfIoTargetCancelSentIo,
    WdfIoTargetWaitForSentIoToComplete,
    WdfIoTargetLeaveSentIoPending,
} WDF_IO_TARGET_SENT_IO_ACTION;

NTSTATUS WdfIoTargetStart(WDFIOTARGET IoTarget);
// Passive level: with WdfIoTargetCancelSentIo it cancels every sent request and returns once
// all their completion routines have run.
void WdfIoTargetStop(WDFIOTARGET IoTarget, WDF_IO_TARGET_SENT_IO_ACTION Action);
