#include "QV/GP/IStorage.h"

namespace QV::GP {

IStorage::~IStorage() = default;

std::int64_t remainingSize(IStorage& storage) {
    if (!storage.isGood()) return -1;
    const std::int64_t position = storage.doTell();
    if (position < 0) return -1;
    storage.doSeek(0, IStorage::End);
    const std::int64_t end = storage.isGood() ? storage.doTell() : -1;
    storage.doSeek(position, IStorage::Begin);
    if (!storage.isGood() || end < position) return -1;
    return end - position;
}

}  // namespace QV::GP
