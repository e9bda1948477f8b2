/*
 * Reads zt-kernel's options as name and value pairs: each name is looked up in optionTable, whose
 * entry parses the value into tHostOptions or refuses it, and whose allowed text words the error.
 * Parsing stops at the first wrong word.
 */
#include "HostOptions.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

namespace host {
namespace {

constexpr std::uint32_t kMaxDebugLevel = 9;

// The whole text as a number in the base, no sign, no spaces; false for anything else.
template <class T>
bool parseNumber(std::string_view text, int base, T& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value, base);
    // from_chars takes no leading spaces or plus sign; at == end refuses trailing text such as
    // "12x", and a value too big for T is out of range and refused.
    return !text.empty() && error == std::errc() && at == end;
}

bool parseDevices(std::string_view text, tHostOptions& options) {
    unsigned devices = 0;
    if (!parseNumber(text, 10, devices) || devices > Simulation::kMaxDevices) return false;
    options.simulation.devices = static_cast<int>(devices);
    return true;
}

// Hexadecimal, with or without "0x".
bool parseRelease(std::string_view text, tHostOptions& options) {
    // Only a prefix with digits after it is stripped: "0x" alone stays and fails, as from_chars
    // reads just its 0. "0x1A" gives 0x001A; anything above FFFF overflows the uint16 and is
    // refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    std::uint16_t release = 0;
    if (!parseNumber(text, 16, release)) return false;
    options.simulation.release = release;
    return true;
}

bool parseDebugLevel(std::string_view text, tHostOptions& options) {
    std::uint32_t level = 0;
    if (!parseNumber(text, 10, level) || level > kMaxDebugLevel) return false;
    options.debugLevel = level;
    return true;
}

bool parseFault(std::string_view text, tHostOptions& options) {
    const auto& known = Simulation::faultNames();
    if (std::find(known.begin(), known.end(), text) == known.end()) return false;
    // Each --fault adds one, so a fault given twice is kept twice.
    options.simulation.faults.emplace_back(text);
    return true;
}

constexpr std::uint32_t kMaxLoopbackMs = 1000;

bool parseLoopback(std::string_view text, tHostOptions& options) {
    std::uint32_t ms = 0;
    if (!parseNumber(text, 10, ms) || ms > kMaxLoopbackMs) return false;
    options.simulation.loopbackMs = ms;
    return true;
}

struct tOption {
    const char* name;
    bool (*parse)(std::string_view, tHostOptions&);
    std::string allowed;  // what the option takes, as the error says it
};

const std::vector<tOption>& optionTable() {
    // Built once, on first use.
    static const std::vector<tOption> table = {
        {"--devices", parseDevices, "a number of devices from 0 to " + std::to_string(Simulation::kMaxDevices)},
        {"--release", parseRelease, "a release number from 0x0000 to 0xFFFF, in hexadecimal"},
        {"--fault", parseFault, "one of the faults " + Simulation::faultList()},
        {"--debug-level", parseDebugLevel, "a debug level from 0 to " + std::to_string(kMaxDebugLevel)},
        {"--loopback", parseLoopback, "a delay in milliseconds from 0 to " + std::to_string(kMaxLoopbackMs)},
    };
    return table;
}

}  // namespace

bool parseHostOptions(int argc, const char* const* argv, tHostOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto& table = optionTable();
        const auto option = std::find_if(table.begin(), table.end(), [&](const tOption& o) { return arg == o.name; });
        if (option == table.end()) {
            error = "unknown option \"" + std::string(arg) + "\"";
            return false;
        }
        // A name as the last word has no value: "--devices" alone is refused here.
        if (i + 1 >= argc) {
            error = std::string(arg) + " needs a value: " + option->allowed;
            return false;
        }
        // The next word is always the value, even one starting with --: "--devices --fault"
        // refuses "--fault" as a number.
        const std::string_view value = argv[++i];
        if (!option->parse(value, options)) {
            error = std::string(arg) + " \"" + std::string(value) + "\" is wrong: it takes " + option->allowed;
            return false;
        }
    }
    // An option given again overwrites the earlier value; options parsed before a refusal stay in
    // options.
    return true;
}

}  // namespace host
