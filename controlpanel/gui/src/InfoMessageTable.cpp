/*
 * Maps the info codes the panel posts to the texts its info bar shows. InfoBar::showMessage looks
 * a code up here and keeps the text already shown when the code has no entry.
 */
#include "QV/DRV/GUI/InfoMessageTable.h"

#include "QV/GP/FormatString.h"

namespace QV::DRV::GUI {

// Passed to formatString to build the no-device text.
const char16_t* const kProductName = u"Zentrel";

// A namespace-scope map, filled during static initialisation, with the no-device text formatted at
// that time; code run by other files' static initialisers cannot count on it being filled yet. The
// embedded line breaks matter because InfoBar::layout counts the shown text's lines and raises the
// bar's height by one line height for each line beyond what its styled height holds. So where the
// styled height holds one line, a two-line text makes the bar one line taller.
const std::map<std::int32_t, GP::String> InfoMessageTable = {
    {InfoConnected, u"Interface connected."},
    {InfoNoDevice,
     GP::formatString(u"No %1% found. Please make sure that the interface is plugged in.", kProductName)},
    {InfoSyncEstablished, u"Synchronization to external digital device established."},
    {InfoSyncFailed,
     u"Synchronization to external digital device could not be established. Device switched back to internal "
     u"sync.\nPlease try again after making sure that the digital input is connected and the external device is "
     u"running."},
    {InfoCurrentConfiguration,
     u"Here you can change the Input Sensitivity and Direct Thru settings. Note that changes made on this tab will "
     u"be lost\nafter restarting the device. Please use the Startup tab to set up the default startup "
     u"configuration."},
    {InfoUnlockToChange, u"Click the lock to make changes."},
    {InfoConfirmStartup, u"Confirm your new default startup configuration."},
    {InfoDropOutsRaiseBuffer,
     u"Audio dropouts have been detected. This computer can not process all audio in real time.\nTry increasing "
     u"the USB Buffer Size to the next higher setting and check the Troubleshooting Guide."},
    {InfoDropOutsUnsuitable,
     u"Audio dropouts have been detected. This computer can not process all audio in real time.\nThis computer is "
     u"most likely not suitable for realtime Audio."},
    {InfoProcessBufferAdapted,
     u"Process Buffer was adapted to meet the USB Buffer. Increase Process Buffer if you still encounter audio "
     u"problems."},
    {InfoUSBConnectionError,
     u"USB connection error detected. This could be caused by a defective or very long USB cable."},
    {InfoNoProblems, u"No critical audio problems detected so far."},
    {InfoPerformanceRaiseBuffer,
     u"Audio performance problems detected. This is most likely caused by your computer configuration.\nTry "
     u"increasing the USB Buffer Size to the next higher setting and check the Troubleshooting Guide."},
    {InfoPerformanceUnsuitable,
     u"Audio performance problems detected. This is most likely caused by your computer configuration.\nThis "
     u"computer is most likely not suitable for realtime Audio."},
    {InfoNoStreaming,
     u"No streaming possible. Please try to disconnect and reconnect the device or reboot your computer."},
    {InfoSettingRefused, u"The setting could not be changed. The interface keeps its previous setting."},
};

}  // namespace QV::DRV::GUI
