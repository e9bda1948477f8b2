#pragma once
// What the driver's installer would leave for a run: its documentation under an installation
// folder of the build (<build>/install), and the driver's InstallDir in the machine's settings
// naming that folder, through which the panel finds the troubleshooting guide.
#include <string>

namespace run {

class Installation {
public:
    // folder: the installation folder, a Linux path.
    explicit Installation(std::string folder);

    // The troubleshooting guide's file.
    std::string guidePath() const;
    // Points the driver's InstallDir at the folder; false with why when the guide is not there
    // (the build did not make it) or the setting cannot be written.
    bool record(std::string& error) const;

private:
    std::string folder_;
};

}  // namespace run
