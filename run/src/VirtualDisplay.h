#pragma once
// The virtual display of a run without one: an Xvfb that takes only clients showing the key made
// for this run, kept in the run folder for this user alone. Xvfb reads the key through its own
// descriptor of the run folder, so that no path renamed afterwards can hand it another key.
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
                                                 const platform::HeldFolder& logFolder,
                                                 const std::vector<std::string>& environment, const WaitFor& waitFor,
                                                 std::string& error);

    // ":N"
    const std::string& name() const { return name_; }
    // The key's file, by the root's path, for this user's programs.
    const std::string& keyPath() const { return keyPath_; }
    Child& process() { return *xvfb_; }

    // The key's file in the run folder.
    static constexpr const char* kKey = "xauthority";

private:
    VirtualDisplay(std::unique_ptr<Child> xvfb, std::string name, std::string keyPath)
        : xvfb_(std::move(xvfb)), name_(std::move(name)), keyPath_(std::move(keyPath)) {}

    std::unique_ptr<Child> xvfb_;
    std::string name_;
    std::string keyPath_;
};

}  // namespace run
