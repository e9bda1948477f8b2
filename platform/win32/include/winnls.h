#pragma once
#include "windef.h"
#include "winerror.h"
// Code pages, locales and string comparison.
