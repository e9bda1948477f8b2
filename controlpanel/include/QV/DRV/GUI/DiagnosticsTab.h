#pragma once
// The "Diagnostics" page: the driver's error counters with their resets, the latency test with
// its graph, the driver and firmware versions, and a health state derived from the counters'
// recent changes and the test, posted to the info bar while the page is shown.
#include "QV/DRV/GUI/CounterDeltas.h"
#include "QV/GP/String.h"
#include "QV/Tessel/Bar.h"

#include <cstdint>

namespace QV::Tessel {
class Button;
class Label;
}  // namespace QV::Tessel

namespace QV::DRV::GUI {

class ControlPanel;
class LatencyDisplay;

class DiagnosticsTab : public Tessel::Bar {
public:
    enum eHealthState : std::int32_t {
        None = 0,
        Ok = 1,
        BufferUnderruns = 2,
        USBIOErrors = 3,
        USBDataErrors = 4,
        HighLatency = 5,
    };
    // Whether resetDiagnostics also resets the driver's four counters.
    enum class eCounters { Reset, Keep };
    // Whether resetLatencyTest also clears the driver's maximum.
    enum class eDriverReset { Skip, Send };

    // More changes than this within the last updates raise an alarm.
    static constexpr std::uint64_t kAlarmSum = 10;

    DiagnosticsTab();
    ~DiagnosticsTab() override;

    const GP::String& getClass() const override;

    void setControlPanel(ControlPanel* controlPanel) { controlPanel_ = controlPanel; }

    // ---- Called by the control panel.
    // Once, after its first device decision: binds the guide button, takes the baselines.
    void start();
    // Every timer period: updateValues when a device is present.
    void refresh();
    void onShown();
    void setConnected(bool connected);
    void resetDiagnostics(eCounters counters);
    void updateValues();

    // ---- Bound to buttons.
    void toggleLatencyTest();
    void resetLatencyTest(eDriverReset driverReset);
    // flags: eCounterReset bits.
    void resetCounters(std::uint32_t flags);

    eHealthState getHealthState() const { return healthState_; }
    bool isTestRunning() const { return testRunning_; }
    LatencyDisplay* getLatencyDisplay() const { return latencyDisplay_; }
    const CounterDeltas& getUnderrunDeltas() const { return underrunDeltas_; }
    const CounterDeltas& getIOErrorDeltas() const { return ioErrorDeltas_; }
    const CounterDeltas& getDataErrorDeltas() const { return dataErrorDeltas_; }

private:
    Tessel::Bar* createErrorDetectionBar();
    Tessel::Bar* createConnectionMonitorBar();
    Tessel::Bar* createSystemPerformanceBar();
    Tessel::Bar* createInformationBar();
    Tessel::Bar* createLatencyBar();

    bool isDevicePresent() const;
    void takeBaselines();
    void pushDeltas();
    void checkErrorRings();
    void pollLatencyTest();
    void postHealthMessage();
    std::uint32_t usbBufferMs() const;
    void showNoValues();

    ControlPanel* controlPanel_ = nullptr;
    CounterDeltas underrunDeltas_;
    CounterDeltas ioErrorDeltas_;
    CounterDeltas dataErrorDeltas_;
    eHealthState healthState_ = None;
    bool testRunning_ = false;

    Tessel::Bar* errorDetectionBar_ = nullptr;
    Tessel::Bar* connectionMonitorBar_ = nullptr;
    Tessel::Bar* systemPerformanceBar_ = nullptr;
    Tessel::Bar* informationBar_ = nullptr;
    Tessel::Label* informationHeadline_ = nullptr;
    LatencyDisplay* latencyDisplay_ = nullptr;
    Tessel::Button* resetTestButton_ = nullptr;
    Tessel::Button* startTestButton_ = nullptr;
    Tessel::Button* resetDetectionButton_ = nullptr;
    Tessel::Button* resetMonitorButton_ = nullptr;
    Tessel::Button* guideButton_ = nullptr;
    Tessel::Label* ioErrorsValue_ = nullptr;
    Tessel::Label* underrunsValue_ = nullptr;
    Tessel::Label* clientsValue_ = nullptr;
    Tessel::Label* dataErrorsValue_ = nullptr;
    Tessel::Label* currentLatencyValue_ = nullptr;
    Tessel::Label* maxLatencyValue_ = nullptr;
    Tessel::Label* driverVersionValue_ = nullptr;
    Tessel::Label* firmwareVersionValue_ = nullptr;
};

}  // namespace QV::DRV::GUI
