#include "QV/GP/FormatString.h"
#include "QV/GP/Mutex.h"
#include "QV/GP/RegularAllocator.h"
#include "QV/GP/TextConversion.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Allocate and free in bursts, so blocks are added and given back as the program does.
void BM_PoolAllocateFree(benchmark::State& state) {
    QV::GP::DA::RegularAllocator pool;
    pool.start(48, 40, 365, 0);
    std::vector<void*> items(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (void*& item : items) item = pool.allocate();
        for (void* item : items) pool.free(item);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    pool.releaseAll();
}
BENCHMARK(BM_PoolAllocateFree)->Arg(40)->Arg(1000);

void BM_MutexLockUnlock(benchmark::State& state) {
    QV::GP::Mutex mutex;
    mutex.init();
    for (auto _ : state) {
        QV::GP::Mutex::ScopedLock hold(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MutexLockUnlock);

void BM_FormatString(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(QV::GP::formatString(u"%.1f ms at %u Hz", 5.25f, 48000u));
}
BENCHMARK(BM_FormatString);

void BM_WideToUtf8(benchmark::State& state) {
    const std::u16string text(256, u'\u00E9');
    for (auto _ : state) benchmark::DoNotOptimize(QV::GP::wideToUtf8(text.c_str()));
}
BENCHMARK(BM_WideToUtf8);

}  // namespace
