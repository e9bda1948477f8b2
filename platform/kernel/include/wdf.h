#pragma once
// The Kernel-Mode Driver Framework of the stand-in.
#include "ntddk.h"
#include "wdfdevice.h"
#include "wdfdriver.h"
#include "wdfio.h"
#include "wdfiotarget.h"
#include "wdfmemory.h"
#include "wdfregistry.h"
#include "wdfrequest.h"
#include "wdfsync.h"
#include "wdftimer.h"
#include "wdftypes.h"
#include "wdfworkitem.h"
