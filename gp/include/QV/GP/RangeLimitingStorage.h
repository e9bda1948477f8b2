#pragma once
// A window onto another storage: positions are relative to the window's offset, and neither
// reads nor writes pass its end. A length of 0 reaches to the inner storage's end.
#include "QV/GP/IStorage.h"

namespace QV::GP {

class RangeLimitingStorage : public IStorage {
public:
    RangeLimitingStorage() = default;
    ~RangeLimitingStorage() override;
    RangeLimitingStorage(const RangeLimitingStorage&) = delete;
    RangeLimitingStorage& operator=(const RangeLimitingStorage&) = delete;

    // The inner storage must already stand inside the window; it is not moved.
    bool setWindow(std::uint64_t offset, std::uint64_t length, IStorage* inner, bool ownsInner);
    // Forgets the inner storage (deleting it when owned): mode 0, Closed.
    void releaseWindow();

    std::uint64_t read(void* buffer, std::uint64_t count) override;
    std::uint64_t write(const void* buffer, std::uint64_t count) override;
    std::int64_t doTell() override;
    void doSeek(std::int64_t offset, eSeekOrigin origin) override;

private:
    // How many of count bytes fit between the inner position and the window's end.
    bool room(std::uint64_t& count);

    IStorage* inner_ = nullptr;
    bool ownsInner_ = false;
    std::uint64_t offset_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace QV::GP
