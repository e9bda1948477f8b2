#pragma once
// The help ids: the keys of the tool-tip texts, given to the widgets they explain. Ids 9 to 18
// and 33 belong to no widget of this program.
#include <cstdint>

namespace QV::DRV::GUI {

enum eHelpId : std::int32_t {
    HelpSampleRate = 1,
    HelpProcessBuffer = 2,
    HelpUsbBuffer = 3,
    HelpProcessingState = 4,
    HelpOutputLatency = 5,
    HelpSyncSource = 6,
    HelpMonitorStatus = 7,
    HelpMonitorChannel = 8,
    HelpInfoPanel = 9,
    HelpCurrentConfiguration = 10,
    HelpStartupConfiguration = 11,
    HelpDirectThru = 12,
    HelpMulticoreCable = 13,
    HelpPhonoSensitivity = 14,
    HelpLineSensitivity = 15,
    HelpEmpty16 = 16,
    HelpEmpty17 = 17,
    HelpEmpty18 = 18,
    HelpUSBIOErrors = 19,
    HelpUnderruns = 20,
    HelpResetDetection = 21,
    HelpNumClients = 22,
    HelpUSBDataErrors = 23,
    HelpResetMonitor = 24,
    HelpCurrentLatency = 25,
    HelpMaxLatency = 26,
    HelpResetTest = 27,
    HelpStartTest = 28,
    HelpLatencyGraph = 29,
    HelpDriverVersion = 30,
    HelpFirmwareVersion = 31,
    HelpTroubleshootingGuide = 32,
    HelpFirmwareUpdate = 33,
};

}  // namespace QV::DRV::GUI
