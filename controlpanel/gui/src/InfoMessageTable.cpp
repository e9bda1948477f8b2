#include "QV/DRV/GUI/InfoMessageTable.h"

#include "QV/GP/FormatString.h"

namespace QV::DRV::GUI {

const char16_t* const kProductName = u"Zentrel";

const std::map<std::int32_t, GP::String> InfoMessageTable = {
    {0, u"Interface connected."},
    {1, GP::formatString(u"No %1% found. Please make sure that the interface is plugged in.", kProductName)},
    {2, u"Synchronization to external digital device established."},
    {3, u"Synchronization to external digital device could not be established. Device switched back to internal "
        u"sync.\nPlease try again after making sure that the digital input is connected and the external device is "
        u"running."},
    {4, u"Here you can change the Input Sensitivity and Direct Thru settings. Note that changes made on this tab will "
        u"be lost\nafter restarting the device. Please use the Startup tab to set up the default startup "
        u"configuration."},
    {5, u"Click the lock to make changes."},
    {6, u"Confirm your new default startup configuration."},
    {7, u"Audio dropouts have been detected. This computer can not process all audio in real time.\nTry increasing "
        u"the USB Buffer Size to the next higher setting and check the Troubleshooting Guide."},
    {8, u"Audio dropouts have been detected. This computer can not process all audio in real time.\nThis computer is "
        u"most likely not suitable for realtime Audio."},
    {9, u"Process Buffer was adapted to meet the USB Buffer. Increase Process Buffer if you still encounter audio "
        u"problems."},
    {10, u"USB connection error detected. This could be caused by a defective or very long USB cable."},
    {11, u"No critical audio problems detected so far."},
    {12, u"Audio performance problems detected. This is most likely caused by your computer configuration.\nTry "
         u"increasing the USB Buffer Size to the next higher setting and check the Troubleshooting Guide."},
    {13, u"Audio performance problems detected. This is most likely caused by your computer configuration.\nThis "
         u"computer is most likely not suitable for realtime Audio."},
    {14, u"No streaming possible. Please try to disconnect and reconnect the device or reboot your computer."},
};

}  // namespace QV::DRV::GUI
