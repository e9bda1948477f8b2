#pragma once
#include "windef.h"
#include "winerror.h"
// advapi32: the registry and process tokens.
