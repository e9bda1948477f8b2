#pragma once
// The control panel's process module: starts the libraries in their order with the skin folder
// switched on, attaches the application, and stops everything again on the way out.
#include "QV/UIA/AppModule.h"

#include <windef.h>

#include <cstdio>
#include <memory>

namespace QV {

class ControlPanelAppModule : public UIA::AppModule {
public:
    bool initialize() override;
    void terminate(bool startResult) override;

    // The program entry: starts the module with the instance, runs it, and answers the process's
    // exit code: 0, also when another instance took over; 1 when the start failed otherwise.
    int run(HINSTANCE instance);

    // The program's log, which the entry opens before the run: what the user should know about a
    // broken skin goes there as well as to standard error. The module closes it; null for none.
    void setLogFile(std::FILE* log) { log_.reset(log); }

private:
    struct tCloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    bool failedToStart_ = false;
    std::unique_ptr<std::FILE, tCloseFile> log_;
};

}  // namespace QV
