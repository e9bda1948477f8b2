#pragma once
// The live view of a virtual display: an x11vnc that listens on 127.0.0.1 and nowhere else
// (checked before the address is given), behind a password new for each run, kept for this user
// alone as text (vnc.password) and in the VNC server's own form (vnc.passwd, which a viewer's
// -passwd option takes too). x11vnc reads both the display's key and the password through its
// own descriptor of the run folder, which no rename can redirect.
#include "CapturedOutput.h"
#include "Child.h"
#include "Waiting.h"

#include "platform/RootFolder.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace run {

class LiveView {
public:
    // Starts it on display. Null, with error set, when there is none (error empty: the run was
    // asked to stop meanwhile).
    static std::unique_ptr<LiveView> start(const platform::Folder& runFolder, const platform::Folder& logFolder,
                                           const std::string& display, const std::vector<std::string>& environment,
                                           const WaitFor& waitFor, std::string& error);
    ~LiveView();

    int port() const { return port_; }
    std::string passwordPath() const { return runFolder_->pathOf(kPassword); }
    std::string serverPasswordPath() const { return runFolder_->pathOf(kServerPassword); }
    const std::string& logPath() const { return logPath_; }
    Child& process() { return *vnc_; }
    // Once the server has ended: its password goes, and with it what the run offered.
    void forget();

    static constexpr const char* kPassword = "vnc.password";
    static constexpr const char* kServerPassword = "vnc.passwd";
    // Where the server says the port it took.
    static constexpr const char* kPort = "x11vnc.out";

private:
    LiveView(platform::Folder runFolder, std::unique_ptr<Child> vnc, std::unique_ptr<CapturedOutput> log, int port,
             std::string logPath)
        : runFolder_(std::move(runFolder)), vnc_(std::move(vnc)), log_(std::move(log)), port_(port),
          logPath_(std::move(logPath)) {}

    platform::Folder runFolder_;
    std::unique_ptr<Child> vnc_;
    std::unique_ptr<CapturedOutput> log_;
    int port_;
    std::string logPath_;
};

// The TCP addresses the process pid listens on ("127.0.0.1:5900", "[::1]:5900"): the listening
// sockets of the system's tables that are among its own descriptors.
std::set<std::string> listeningAddresses(pid_t pid);

}  // namespace run
