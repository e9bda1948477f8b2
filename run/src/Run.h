#pragma once
// `make run`: zt-kernel with one simulated Zentrel in the background, the control panel in the
// foreground. Without a display the panel goes to a virtual one that only this user's programs
// may use, with a picture of its window kept in a file and, when x11vnc is installed, a live view
// behind a password. One run at a time on a platform root; the run watches what it started and
// says when one ends; Ctrl+C, Ctrl+\, a kill, a hang-up or the panel's Exit ends it all, and what
// it started ends with it even when it is killed outright.
#include "CapturedOutput.h"
#include "Child.h"
#include "LiveView.h"
#include "StopWatch.h"
#include "VirtualDisplay.h"
#include "Waiting.h"

#include "platform/RootFolder.h"

#include <memory>
#include <string>
#include <vector>

namespace run {

class Run {
public:
    // kernelArguments go to zt-kernel; programs: the build folder that holds host/zt-kernel and
    // controlpanel/zt1cpl; starter: the process the run ends with (0: none), named when its end
    // stops the run.
    Run(std::vector<std::string> kernelArguments, std::string programs, pid_t starter = 0);
    ~Run();

    // The run, to its end: its exit status.
    int main();

private:
    enum class eStep { Done, Failed, Stopped };

    eStep prepare();
    void install();
    eStep startKernel();
    eStep checkGivenDisplay();
    eStep startVirtualDisplay();
    eStep startLiveView();
    int runPanel();
    // Waits for what the run starts (see WaitFor), watching for a stop meanwhile.
    eWait waitFor(Child& child, int seconds, int readableFd, const std::function<bool()>& check);
    // Tells what ended of what the run started, while the panel runs.
    void noticeEnded();
    // Gives the path of the window's picture, once there is one.
    void tellPicture();
    // Tells how the panel ended, once it has.
    void tellPanelEnded();
    void stopAll();
    void removeRunFiles();

    std::vector<std::string> kernelArguments_;
    std::string kernelProgram_;
    std::string panelProgram_;
    std::string installFolder_;  // what the driver's InstallDir names
    StopWatch stops_;
    std::string root_;
    platform::Folder runFolder_, logFolder_;
    int lock_ = -1;
    std::unique_ptr<CapturedOutput> kernelOutput_;
    std::unique_ptr<Child> kernel_;
    std::unique_ptr<VirtualDisplay> display_;
    std::unique_ptr<LiveView> view_;
    std::unique_ptr<Child> panel_;
    pid_t starter_;
    bool pictureDue_ = false;  // the panel keeps a picture, and its path is not told yet
    bool kernelTold_ = false, displayTold_ = false, panelTold_ = false;
};

// A word as a POSIX shell reads it back: as it is when it holds nothing the shell would take
// apart, else in single quotes.
std::string shellWord(const std::string& word);

}  // namespace run
