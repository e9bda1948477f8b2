#include "QV/GP/ResourceStorage.h"

namespace QV::GP {

bool ResourceStorage::open(HMODULE module, int id, const char* type) {
    return openResource(module, MAKEINTRESOURCEA(id), type);
}

bool ResourceStorage::open(HMODULE module, const char* name, const char* type) { return openResource(module, name, type); }

bool ResourceStorage::openResource(HMODULE module, LPCSTR name, const char* type) {
    HRSRC resource = FindResourceA(module, name, type);
    if (!resource) return false;
    HGLOBAL loaded = LoadResource(module, resource);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    if (!inner_) inner_ = std::make_unique<MemoryStorage>();
    inner_->setBuffer(data, SizeofResource(module, resource));
    mode_ = Read;
    state_ = inner_->getState();
    return isGood();
}

std::uint64_t ResourceStorage::read(void* buffer, std::uint64_t count) {
    if (!isGood() || !inner_) return 0;
    std::uint64_t n = inner_->read(buffer, count);
    state_ = inner_->getState();
    return n;
}

std::uint64_t ResourceStorage::write(const void* buffer, std::uint64_t count) {
    // The inner storage has no write bit: the module's bytes are refused, never written.
    if (!isGood() || !inner_) return 0;
    std::uint64_t n = inner_->write(buffer, count);
    state_ = inner_->getState();
    return n;
}

std::int64_t ResourceStorage::doTell() { return state_ == Closed || !inner_ ? -1 : inner_->doTell(); }

void ResourceStorage::doSeek(std::int64_t offset, eSeekOrigin origin) {
    if ((origin == Current && !isGood()) || !inner_) return;
    inner_->doSeek(offset, origin);
    state_ = inner_->getState();
}

}  // namespace QV::GP
