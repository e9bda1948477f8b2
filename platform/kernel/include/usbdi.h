#pragma once
// USB driver interface: the URBs and pipe types of usb.h.
#include "usb.h"
