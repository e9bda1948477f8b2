#pragma once
// The hardware-access library: device filters, discovery, devices and the audio device.
#include "QV/Halbus2/AudioDevice.h"
#include "QV/Halbus2/FX2Device.h"
#include "QV/Halbus2/HIDDevice.h"
#include "QV/Halbus2/ThreadOverlappedMap.h"
#include "QV/Halbus2/USBDevice.h"
#include "QV/Halbus2/USBDeviceFactory.h"
#include "QV/Halbus2/USBDeviceFilter.h"
#include "QV/Halbus2/USBDeviceInfo.h"
#include "QV/Halbus2/XMOSDevice.h"
