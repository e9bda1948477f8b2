// What reading a hive's change log of 512 KB costs a store that opens it: one written by the
// store (the baseline), and ones crafted so that searching them for intact records is as costly
// as it can be. The search must cost about what reading an intact log costs, not its square.
#include "platform/FreshRoot.h"
#include "platform/RegistryStore.h"
#include "platform/RegistryStoreTesting.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace platform;

namespace {

const auto user = RegistryHive::CurrentUser;
constexpr std::size_t kLogSize = 512 * 1024;

void putU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}

void writeLog(const FreshRoot& root, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(root.path() / "registry");
    std::ofstream(root.path() / "registry" / "user.hive.log", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Opens the hive afresh and reads it, again and again.
void readAgainAndAgain(benchmark::State& state, const FreshRoot& root) {
    for (auto _ : state) {
        auto store = openRegistryStore(root.path());
        benchmark::DoNotOptimize(store->keyExists(user, u"Settings"));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kLogSize));
}

void ReadIntactLog(benchmark::State& state) {
    FreshRoot root;
    setRegistryLogLimit(std::size_t(1) << 30);  // never folded while it is filled
    auto store = openRegistryStore(root.path());
    store->createKey(user, u"Settings");
    const auto log = root.path() / "registry" / "user.hive.log";
    for (int i = 0; std::filesystem::file_size(log) < kLogSize; ++i)
        store->setValue(user, u"Settings", u"v" + std::u16string(1, char16_t(u'a' + i % 26)) + char16_t(u'a' + i / 26),
                        RegistryValue{3, std::vector<std::uint8_t>(1000, std::uint8_t(i))});
    setRegistryLogLimit(0);
    readAgainAndAgain(state, root);
}
BENCHMARK(ReadIntactLog)->Unit(benchmark::kMillisecond);

// A log of the earlier form ("ZTHLOG01", records of size, checksum and body) whose every twelfth
// byte starts what looks like a record reaching to the end of the log, none of which verifies.
void ReadCraftedLogOfTheEarlierForm(benchmark::State& state) {
    FreshRoot root;
    std::vector<std::uint8_t> bytes(kLogSize, 0x5a);
    const std::string magic = "ZTHLOG01";
    std::copy(magic.begin(), magic.end(), bytes.begin());
    for (std::size_t at = 8; at + 16 <= kLogSize; at += 12) {
        putU32(bytes, at, std::uint32_t(kLogSize - at - 8));  // its size: to the end
        putU32(bytes, at + 8, 1);                              // its kind: a key
    }
    writeLog(root, bytes);
    readAgainAndAgain(state, root);
}
BENCHMARK(ReadCraftedLogOfTheEarlierForm)->Unit(benchmark::kMillisecond);

// A log of the current form ("ZTHLOG02" and a salt; records of size, number, body and seal)
// whose every 24th byte starts what passes for a record (the first of the log, a key whose path
// reaches to the end of the log) until its seal, which is wrong.
void ReadCraftedLog(benchmark::State& state) {
    FreshRoot root;
    std::vector<std::uint8_t> bytes(kLogSize, 0x5a);
    const std::string magic = "ZTHLOG02";
    std::copy(magic.begin(), magic.end(), bytes.begin());
    for (std::size_t at = 16; at + 32 <= kLogSize; at += 24) {
        const std::uint32_t size = std::uint32_t(kLogSize - at - 16);
        putU32(bytes, at, size);                // its body's size: to the seal at the end
        putU32(bytes, at + 4, 1);               // its number: the first
        putU32(bytes, at + 8, 1);               // its kind: a key
        putU32(bytes, at + 12, (size - 8) / 2);  // its path: the rest of the body
    }
    writeLog(root, bytes);
    readAgainAndAgain(state, root);
}
BENCHMARK(ReadCraftedLog)->Unit(benchmark::kMillisecond);

}  // namespace
