// Arbitrary words as zt-kernel's options and as a control command sent to a host without devices
// (so nothing is plugged): each is taken or refused with a message, never read past its end.
#include "HostOptions.h"
#include "Simulation.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Words end at each NUL, as the arguments of a command line do.
    std::vector<std::string> words{"zt-kernel"};
    std::string word;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    std::vector<const char*> argv;
    for (const auto& w : words) argv.push_back(w.c_str());
    host::tHostOptions options;
    std::string error;
    if (!host::parseHostOptions(static_cast<int>(argv.size()), argv.data(), options, error) && error.empty())
        __builtin_trap();  // a refusal always says why

    static host::Simulation simulation(host::Simulation::tOptions{0, 0x0018, {}, {}});
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string answer;
    simulation.command(text, answer);
    if (answer.empty()) __builtin_trap();
    return 0;
}
