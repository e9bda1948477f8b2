// What one value written costs, in a small hive and in a large one: the cost must follow the
// size of the change, not the size of the hive.
#include "platform/FreshRoot.h"
#include "platform/RegistryStore.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

using namespace platform;

namespace {

const auto user = RegistryHive::CurrentUser;

// Fills the hive to about `bytes` with values of at most 1 MB, then writes one DWORD value
// again and again.
void SetValueInHive(benchmark::State& state) {
    FreshRoot root;
    auto& store = RegistryStore::instance();
    store.createKey(user, u"Software\\Filler");
    const std::size_t total = static_cast<std::size_t>(state.range(0));
    const std::size_t chunk = total < (1u << 20) ? total / 4 : (1u << 20);
    for (std::size_t filled = 0, i = 0; filled < total; filled += chunk, ++i)
        store.setValue(user, u"Software\\Filler", u"v" + std::u16string(1, char16_t(u'a' + i)),
                       RegistryValue{3, std::vector<std::uint8_t>(chunk, std::uint8_t(i))});
    store.createKey(user, u"Software\\Quorvane");
    std::uint32_t n = 0;
    for (auto _ : state) {
        ++n;
        RegistryValue value{4, {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)}};
        if (!store.setValue(user, u"Software\\Quorvane", u"Counter", value)) state.SkipWithError("write failed");
    }
    state.SetLabel(std::to_string(total / 1024) + " KB hive");
}
BENCHMARK(SetValueInHive)->Arg(4 << 10)->Arg(8 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
