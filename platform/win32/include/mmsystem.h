#pragma once
// winmm: the millisecond clock (the same clock as GetTickCount).
#include "windef.h"

DWORD WINAPI timeGetTime();
