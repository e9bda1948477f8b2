#pragma once
// The control panel's process module: starts the libraries in their order with the skin folder
// switched on, attaches the application, and stops everything again on the way out.
#include "QV/UIA/AppModule.h"

#include <windef.h>

namespace QV {

class ControlPanelAppModule : public UIA::AppModule {
public:
    bool initialize() override;
    void terminate(bool startResult) override;

    // The program entry: starts the module with the instance, runs it, and answers the process's
    // exit code: 0, also when another instance took over; 1 when the start failed otherwise.
    int run(HINSTANCE instance);

private:
    bool failedToStart_ = false;
};

}  // namespace QV
