#pragma once
// The processor-identification intrinsics: cpuInfo receives EAX, EBX, ECX and EDX of the given
// leaf (and sub-leaf; __cpuid uses sub-leaf 0). On a host without CPUID every register is 0.
// Tests can feed the answers through platform/testing/system.h.

void __cpuid(int cpuInfo[4], int function_id);
void __cpuidex(int cpuInfo[4], int function_id, int subfunction_id);
