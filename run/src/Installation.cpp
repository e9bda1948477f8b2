/*
 * Points the driver's InstallDir in the platform's registry store at the installation folder, but
 * only after checking that the troubleshooting guide is a regular file there. The Linux path is
 * rewritten as a Windows path on drive Z: and stored as REG_SZ bytes.
 */
#include "Installation.h"

#include "platform/RegistryStore.h"

#include <sys/stat.h>

namespace run {
namespace {

constexpr char16_t kDriverKey[] = u"Software\\Quorvane\\Zentrel Driver";
constexpr std::uint32_t kRegSz = 1;  // REG_SZ: UTF-16 text with its terminating zero

// The folder as a Windows program names it: drive Z: is the root.
std::u16string windowsPath(const std::string& path) {
    std::u16string text = u"Z:";
    for (char c : path) text += c == '/' ? u'\\' : static_cast<char16_t>(static_cast<unsigned char>(c));
    return text;
}

}  // namespace

Installation::Installation(std::string folder) : folder_(std::move(folder)) {}

std::string Installation::guidePath() const {
    return folder_ + "/Documentation/Troubleshooting/Audio Interfaces Troubleshooting Guide.pdf";
}

bool Installation::record(std::string& error) const {
    struct stat st {};
    if (::stat(guidePath().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the troubleshooting guide is not there (" + guidePath() + "); the build makes it";
        return false;
    }
    platform::RegistryValue value{kRegSz, {}};
    // Each UTF-16 unit is stored low byte first, with the terminating zero included: "Z:" gives 5A
    // 00 3A 00.
    for (char16_t c : windowsPath(folder_) + u'\0') {
        value.data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    auto& store = platform::RegistryStore::instance();
    // The key is created before the value is set; a failure at either step gives the same error.
    if (!store.createKey(platform::RegistryHive::LocalMachine, kDriverKey) ||
        !store.setValue(platform::RegistryHive::LocalMachine, kDriverKey, u"InstallDir", value)) {
        error = "the driver's InstallDir could not be written to the settings; the panel will not find the "
                "troubleshooting guide (" + guidePath() + ")";
        return false;
    }
    return true;
}

}  // namespace run
