#pragma once
// NTSTATUS values, from the table both stand-ins share.
#include "ntdef.h"

#define ZT_NTSTATUS(name, value, win32) constexpr NTSTATUS STATUS_##name = static_cast<NTSTATUS>(value##u);
#include "platform/NtStatusTable.h"
#undef ZT_NTSTATUS
