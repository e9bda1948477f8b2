#pragma once
// The virtual display of a run without one: an Xvfb that takes only clients showing the key made
// for this run, kept in the run folder for this user alone. Xvfb reads the key through its own
// descriptor of the run folder, so that no path renamed afterwards can hand it another key.
#include "CapturedOutput.h"
#include "Child.h"
#include "Waiting.h"

#include "platform/RootFolder.h"

#include <memory>
#include <string>
#include <vector>

namespace run {

class VirtualDisplay {
public:
    // Starts it. Null, with error set, when it did not (error empty: the run was asked to stop
    // meanwhile).
    static std::unique_ptr<VirtualDisplay> start(const platform::HeldFolder& runFolder,
                                                 const platform::Folder& logFolder,
                                                 const std::vector<std::string>& environment, const WaitFor& waitFor,
                                                 std::string& error);

    // ":N"
    const std::string& name() const { return name_; }
    // The key's file, by the root's path, for this user's programs.
    const std::string& keyPath() const { return keyPath_; }
    Child& process() { return *xvfb_; }
    // Xvfb's output, kept to the logs' bound.
    const std::string& logPath() const { return logPath_; }
    // Once Xvfb has ended: all it printed is in its log.
    void finishLog();
    ~VirtualDisplay();

    // The key's file in the run folder.
    static constexpr const char* kKey = "xauthority";

private:
    VirtualDisplay(std::unique_ptr<Child> xvfb, std::unique_ptr<CapturedOutput> log, std::string name,
                   std::string keyPath, std::string logPath)
        : xvfb_(std::move(xvfb)), log_(std::move(log)), name_(std::move(name)), keyPath_(std::move(keyPath)),
          logPath_(std::move(logPath)) {}

    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<CapturedOutput> log_;
    std::string name_;
    std::string keyPath_;
    std::string logPath_;
};

}  // namespace run
