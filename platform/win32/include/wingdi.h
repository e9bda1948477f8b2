#pragma once
#include "windef.h"
#include "winerror.h"
// gdi32: device-independent bitmap output.
