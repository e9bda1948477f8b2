#pragma once
// What the user-mode and kernel-mode stand-ins share.
#include "platform/Clock.h"
#include "platform/DeviceTransport.h"
#include "platform/Dispatcher.h"
#include "platform/Guid.h"
#include "platform/HandleTable.h"
#include "platform/NtStatus.h"
#include "platform/PlatformRoot.h"
#include "platform/RegistryStore.h"
#include "platform/ThreadObject.h"
#include "platform/Waitable.h"
