#pragma once
// Typed values (bytes, 16- and 32-bit integers, booleans, raw runs) over a storage, in a chosen
// byte order. The stream keeps no state of its own: success and failure are the storage's.
#include "QV/GP/IStorage.h"

#include <cstdint>

namespace QV::GP {

class Stream {
public:
    enum eByteOrder : std::int32_t { AsStored = 1 };  // any other value swaps

    virtual ~Stream() = default;

    void setStorage(IStorage* storage) { storage_ = storage; }
    IStorage* getStorage() const { return storage_; }
    void setByteOrder(std::int32_t order) { byteOrder_ = order; }

    std::uint64_t writeBool(bool value);
    std::uint64_t writeInt32(std::int32_t value);
    std::uint64_t writeUInt32(std::uint32_t value);
    std::uint8_t readUInt8();
    std::uint16_t readUInt16();
    std::int32_t readInt32();
    std::uint32_t readUInt32();
    std::uint64_t read(void* buffer, std::uint64_t count);

private:
    IStorage* storage_ = nullptr;
    std::int32_t byteOrder_ = AsStored;
};

}  // namespace QV::GP
