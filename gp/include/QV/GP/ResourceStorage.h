#pragma once
// A read-only storage over a resource of a loaded module, reading its bytes in place.
#include "QV/GP/MemoryStorage.h"

#include <windows.h>

#include <memory>

namespace QV::GP {

class ResourceStorage : public IStorage {
public:
    bool open(HMODULE module, int id, const char* type);
    bool open(HMODULE module, const char* name, const char* type);

    std::uint64_t read(void* buffer, std::uint64_t count) override;
    std::uint64_t write(const void* buffer, std::uint64_t count) override;
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, eSeekOrigin origin) override;

    void releaseInner() { inner_.reset(); }
    // The resource's bytes in place (null before an open): they stay while the module is loaded.
    const std::uint8_t* data() const { return inner_ ? inner_->data() : nullptr; }
    std::uint64_t size() const { return inner_ ? inner_->size() : 0; }

private:
    bool openResource(HMODULE module, LPCSTR name, const char* type);

    std::unique_ptr<MemoryStorage> inner_;
};

}  // namespace QV::GP
