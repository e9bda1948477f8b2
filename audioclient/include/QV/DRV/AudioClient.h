#pragma once
// The control panel's client of the driver.
#include "QV/DRV/AudioClient/Device.h"
