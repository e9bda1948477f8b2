#include "Run.h"

#include "CapturedOutput.h"
#include "DisplayAnswers.h"
#include "Installation.h"
#include "RunFiles.h"

#include "platform/HostSocket.h"
#include "platform/PlatformRoot.h"

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace run {

namespace {

void say(const std::string& line) {
    std::printf("run: %s\n", line.c_str());
    std::fflush(stdout);
}

void complain(const std::string& line) { std::fprintf(stderr, "run: %s\n", line.c_str()); }

bool installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (std::size_t at = 0; at <= folders.size();) {
        const std::size_t colon = std::min(folders.find(':', at), folders.size());
        const std::string folder = folders.substr(at, colon - at);
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
        at = colon + 1;
    }
    return false;
}

}  // namespace

std::string shellWord(const std::string& word) {
    if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                                "_./:=@%+,-") == std::string::npos)
        return word;
    std::string quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

Run::Run(std::vector<std::string> kernelArguments, std::string programs, pid_t starter)
    : kernelArguments_(std::move(kernelArguments)),
      kernelProgram_(programs + "/host/zt-kernel"),
      panelProgram_(programs + "/controlpanel/zt1cpl"),
      installFolder_(programs + "/install"),
      starter_(starter) {}

Run::~Run() {
    stopAll();
    if (lock_ >= 0) ::close(lock_);
}

eWait Run::waitFor(Child& child, int seconds, int readableFd, const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        if (check()) return eWait::Passed;
        if (child.ended()) return check() ? eWait::Passed : eWait::Ended;
        if (std::chrono::steady_clock::now() >= deadline) return eWait::TimedOut;
        std::vector<pollfd> fds{{child.descriptor(), POLLIN, 0}};
        if (readableFd >= 0) fds.push_back({readableFd, POLLIN, 0});
        stops_.addTo(fds);
        ::poll(fds.data(), fds.size(), 20);
        if (stops_.seen(fds) != eStop::None) return eWait::Stopped;
    }
}

// The root and its folders, checked and made as every program of the platform makes them, then
// the run's lock on them.
Run::eStep Run::prepare() {
    std::string error;
    if (!platform::checkPlatformRoot(error)) {
        complain(error);
        return eStep::Failed;
    }
    root_ = platform::platformRoot();
    // Every program the run starts takes the same root, whatever the folder it starts in.
    platform::setRootVariable(root_.c_str());
    // The root itself is held only for the checks here: a run under a low limit of descriptors
    // needs every one it can spare.
    const platform::Folder rootFolder = platform::openPrivateFolder(root_, platform::eMake::Create, error);
    if (rootFolder) runFolder_ = platform::openPrivateFolder(root_ + "/run", platform::eMake::Create, error);
    if (runFolder_) logFolder_ = platform::openPrivateFolder(root_ + "/log", platform::eMake::Create, error);
    if (!logFolder_) {
        complain(error);
        return eStep::Failed;
    }
    // Nothing of a run can be kept on a root mounted read-only: said of the root, at once.
    if (struct statvfs fs{}; ::fstatvfs(rootFolder->fd(), &fs) == 0 && (fs.f_flag & ST_RDONLY)) {
        complain(root_ + ": " + std::strerror(EROFS) + "; give the run a root it can write (ZT_PLATFORM_ROOT)");
        return eStep::Failed;
    }
    // One run per root: a second one would hand its panel over to the first and end at once,
    // after replacing the first run's display key and VNC password. The lock is the run's own
    // (the programs it starts get descriptors of their own), so it goes when the run ends.
    lock_ = ::openat(runFolder_->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (lock_ >= 0 && ::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        // Not this run's: its files are the other run's.
        ::close(lock_);
        lock_ = -1;
    }
    if (lock_ < 0) {
        complain("make run already runs on " + root_ +
                 "; stop it first, or give this one a root of its own (ZT_PLATFORM_ROOT)");
        return eStep::Failed;
    }
    // The last run's picture is not this run's: a new one comes when the window shows. A run that
    // was killed could not remove its display's key and its VNC password; they open nothing now
    // (the display and the VNC server that took them ended with it) and go here.
    ::unlinkat(runFolder_->fd(), "zt1cpl.png", 0);
    removeRunFiles();
    return eStep::Done;
}

// A host serves once a connection to its socket succeeds (a socket file alone may be a killed
// host's) while the process started runs.
Run::eStep Run::startKernel() {
    const std::string socket = platform::wire::hostSocketPath();
    auto serves = [&] {
        const int fd = platform::wire::connectTo(socket);
        if (fd >= 0) ::close(fd);
        return fd >= 0;
    };
    if (serves()) {
        say("zt-kernel already serves " + root_ + "; the panel joins it, and zt-kernel stays when the run ends");
        return eStep::Done;
    }
    std::string error;
    const std::string outputPath = logFolder_->pathOf("zt-kernel.out");
    // What zt-kernel prints goes on for as long as it serves: kept to the logs' bound.
    kernelOutput_ = CapturedOutput::open(logFolder_, "zt-kernel.out", error);
    if (!kernelOutput_) {
        complain(error);
        return eStep::Failed;
    }
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    Child::tStart how;
    how.arguments = {kernelProgram_};
    how.arguments.insert(how.arguments.end(), kernelArguments_.begin(), kernelArguments_.end());
    how.environment = ownEnvironment();
    how.descriptors = {{0, nothing}, {1, kernelOutput_->writeEnd()}, {2, kernelOutput_->writeEnd()}};
    kernel_ = Child::start(how, error);
    ::close(nothing);
    if (!kernel_) {
        kernelOutput_->finish();
        complain(error);
        return eStep::Failed;
    }
    kernelOutput_->takeFrom(*kernel_);
    const eWait waited = waitFor(*kernel_, 30, -1, [&] { return serves() && !kernel_->ended(); });
    if (waited == eWait::Stopped) return eStep::Stopped;
    if (waited == eWait::Ended) {
        kernelOutput_->finish();
        std::fputs(contentsIn(*logFolder_, "zt-kernel.out").c_str(), stderr);
        return eStep::Failed;
    }
    if (waited == eWait::TimedOut) {
        complain("zt-kernel did not serve on " + socket + " within 30 s; its output: " + outputPath);
        return eStep::Failed;
    }
    say("zt-kernel serves " + root_ + " (its output: " + outputPath + ")");
    return eStep::Done;
}

// A display that does not answer (a forwarding that dropped), or one without the 24-bit colour the
// panel draws in, would only make the panel refuse to start, with advice that does not fit a run
// (ZT_PRESENT=0, which the run overrides); the run's own way out is its virtual display.
Run::eStep Run::checkGivenDisplay() {
    const char* given = std::getenv("DISPLAY");
    const std::string fault = displayFault(given);
    if (fault.empty()) return eStep::Done;
    complain(std::string("the display ") + given + " (DISPLAY) " + fault +
             "; to run the panel on a virtual display instead, unset DISPLAY (env -u DISPLAY make run)");
    return eStep::Failed;
}

Run::eStep Run::startVirtualDisplay() {
    std::string error;
    auto wait = [this](Child& c, int s, int fd, const std::function<bool()>& check) { return waitFor(c, s, fd, check); };
    display_ = VirtualDisplay::start(*runFolder_, logFolder_, ownEnvironment(), wait, error);
    if (!display_) {
        if (error.empty()) return eStep::Stopped;
        complain(error);
        return eStep::Failed;
    }
    ::setenv("DISPLAY", display_->name().c_str(), 1);
    ::setenv("XAUTHORITY", display_->keyPath().c_str(), 1);
    ::setenv("ZT_PRESENT_PNG", runFolder_->pathOf("zt1cpl.png").c_str(), 1);
    say("no display; the panel runs on the virtual display " + display_->name() +
        ", for this user's programs only (its key: " + display_->keyPath() + ")");
    pictureDue_ = true;
    say("while the window is hidden (File > Hide Window on Startup, or its close button) the picture of its window waits; "
        "DISPLAY=" + display_->name() + " XAUTHORITY=" + shellWord(display_->keyPath()) +
        " ZT_PLATFORM_ROOT=" + shellWord(root_) + " " + shellWord(panelProgram_) + " shows the window");
    return eStep::Done;
}

Run::eStep Run::startLiveView() {
    if (!installed("x11vnc")) return eStep::Done;
    std::string error;
    auto wait = [this](Child& c, int s, int fd, const std::function<bool()>& check) { return waitFor(c, s, fd, check); };
    view_ = LiveView::start(runFolder_, logFolder_, display_->name(), ownEnvironment(), wait, error);
    if (!view_) {
        if (error.empty()) return eStep::Stopped;
        // The run goes on without a live view.
        complain(error);
        return eStep::Done;
    }
    say("live view: a VNC viewer on 127.0.0.1:" + std::to_string(view_->port()) + "; the password is in " +
        view_->passwordPath() + " (for a viewer's -passwd option: " + view_->serverPasswordPath() + ")");
    return eStep::Done;
}

void Run::noticeEnded() {
    if (kernel_ && !kernelTold_ && kernel_->ended()) {
        kernelTold_ = true;
        complain("zt-kernel ended (" + kernel_->howItEnded() + "); the panel stays, without its device (its output: " +
                 logFolder_->pathOf("zt-kernel.out") + "); a zt-kernel started again by hand is not the run's: "
                 "it serves on when the run ends");
    }
    if (view_ && view_->process().ended()) {
        // Its address is no longer the run's: another program may listen there now.
        view_->forget();
        const std::string told = "the VNC server ended (" + view_->process().howItEnded() +
                                 "): the live view on 127.0.0.1:" + std::to_string(view_->port()) +
                                 " is gone, and its password with it (see " + view_->logPath() + ")";
        view_.reset();  // its last words in its log first
        complain(told);
    }
    if (display_ && !displayTold_ && display_->process().ended()) {
        displayTold_ = true;
        display_->finishLog();
        complain("the virtual display (Xvfb) ended (" + display_->process().howItEnded() + "); see " +
                 display_->logPath());
    }
}

int Run::runPanel() {
    const char* display = std::getenv("DISPLAY");
    if (kernel_)
        say(std::string("zt1cpl on ") + display + "; Ctrl+C stops it and zt-kernel");
    else
        say(std::string("zt1cpl on ") + display + "; Ctrl+C stops it, and zt-kernel, which this run did not start, serves on");
    std::string error;
    Child::tStart how;
    how.arguments = {panelProgram_};
    how.environment = environmentWith(ownEnvironment(), {"ZT_PRESENT=1"});
    // In the terminal's process group: its Ctrl+C reaches the panel, which ends while its display
    // and its device are still there; the rest is ended after it.
    how.session = eSession::Terminals;
    panel_ = Child::start(how, error);
    if (!panel_) {
        complain(error);
        return 1;
    }
    // Asked to stop, the run stops the panel (after the terminal's Ctrl+C, which the panel has
    // had too, or a kill or a hang-up, which it may not have had) and then the rest.
    while (!panel_->ended()) {
        std::vector<pollfd> fds{{panel_->descriptor(), POLLIN, 0}};
        if (kernel_ && !kernelTold_) fds.push_back({kernel_->descriptor(), POLLIN, 0});
        if (display_ && !displayTold_) fds.push_back({display_->process().descriptor(), POLLIN, 0});
        if (view_) fds.push_back({view_->process().descriptor(), POLLIN, 0});
        stops_.addTo(fds);
        // Looked for until the first picture comes (the panel says itself why one cannot).
        ::poll(fds.data(), fds.size(), pictureDue_ ? 250 : -1);
        if (stops_.seen(fds) != eStop::None) return 0;
        noticeEnded();
        tellPicture();
    }
    tellPanelEnded();
    // The terminal's Ctrl+C that reached the panel as it started, before it took the signal,
    // ended it by the signal: the run was stopped all the same.
    std::vector<pollfd> fds;
    stops_.addTo(fds);
    ::poll(fds.data(), fds.size(), 0);
    if (stops_.seen(fds) != eStop::None) return 0;
    return panel_->exitCode();
}

// The picture's path is given once there is a picture at it: one the panel cannot write is no
// file to open.
void Run::tellPicture() {
    struct stat st{};
    if (!pictureDue_ || ::fstatat(runFolder_->fd(), "zt1cpl.png", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    pictureDue_ = false;
    say("a picture of its window, refreshed on every change: " + runFolder_->pathOf("zt1cpl.png"));
}

void Run::tellPanelEnded() {
    if (!panel_ || panelTold_ || !panel_->ended()) return;
    panelTold_ = true;
    const std::string line = "zt1cpl ended (" + panel_->howItEnded() + ")";
    if (panel_->exitCode() == 0) say(line);
    else complain(line);
}

void Run::stopAll() {
    // The panel first, while its display and its device are still there.
    if (panel_) panel_->stop();
    tellPanelEnded();
    if (kernel_) kernel_->stop();
    if (kernelOutput_) kernelOutput_->finish();
    view_.reset();
    display_.reset();
    removeRunFiles();
}

// Once what used them has ended, the display's key, the live view's password and the port it
// took are of no use to anyone and go, whichever way the run ends (a start that failed midway
// included); the logs and the window's last picture stay.
void Run::removeRunFiles() {
    if (lock_ < 0) return;  // the root is another run's, or was never held
    for (const char* name : {VirtualDisplay::kKey, LiveView::kPassword, LiveView::kServerPassword, LiveView::kPort})
        ::unlinkat(runFolder_->fd(), name, 0);
}

// As the driver's installer would: the driver's InstallDir names the build's installation
// folder, where the panel finds the troubleshooting guide. The path is said too, for a display
// without a viewer for it (the virtual one), where the panel's Show cannot open it.
void Run::install() {
    const Installation installation(installFolder_);
    std::string error;
    if (installation.record(error))
        say("the troubleshooting guide (Diagnostics > Troubleshooting Guide > Show): " + installation.guidePath());
    else
        complain(error);
}

int Run::main() {
    ::umask(077);
    std::signal(SIGPIPE, SIG_IGN);
    const char* given = std::getenv("DISPLAY");
    const bool ownDisplay = !given || !*given;
    eStep step = prepare();
    if (step == eStep::Done && !ownDisplay) step = checkGivenDisplay();
    if (step == eStep::Done) step = startKernel();
    if (step == eStep::Done && ownDisplay) {
        step = startVirtualDisplay();
        if (step == eStep::Done) step = startLiveView();
    }
    // Only a run that goes on to the panel installs: one that ends before says only why.
    if (step == eStep::Done) install();
    const int status = step == eStep::Done ? runPanel() : step == eStep::Stopped ? 0 : 1;
    if (const std::string cause = stops_.cause(starter_); !cause.empty()) say("stopped by " + cause);
    stopAll();
    return status;
}

}  // namespace run
