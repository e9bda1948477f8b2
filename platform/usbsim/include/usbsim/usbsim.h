#pragma once
// The virtual USB bus and its device models.
#include "usbsim/Bus.h"
#include "usbsim/DeviceModel.h"
#include "usbsim/Zentrel.h"
#include "usbsim/ZentrelAudio.h"
#include "usbsim/ZentrelFirmwareLayout.h"
