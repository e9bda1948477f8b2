#include "QV/GP/Stream.h"

#include <boost/endian/conversion.hpp>

namespace QV::GP {

namespace {

// A value the storage did not deliver in full reads as zero.
template <class T>
T readValue(IStorage* storage, std::int32_t order) {
    T value = 0;
    if (!storage || storage->read(&value, sizeof value) != sizeof value) return 0;
    return order == Stream::AsStored ? value : boost::endian::endian_reverse(value);
}

template <class T>
std::uint64_t writeValue(IStorage* storage, std::int32_t order, T value) {
    if (order != Stream::AsStored) value = boost::endian::endian_reverse(value);
    return storage ? storage->write(&value, sizeof value) : 0;
}

}  // namespace

std::uint64_t Stream::writeBool(bool value) {
    std::uint8_t byte = value ? 1 : 0;
    return storage_ ? storage_->write(&byte, 1) : 0;
}

std::uint64_t Stream::writeInt32(std::int32_t value) { return writeValue(storage_, byteOrder_, value); }

std::uint64_t Stream::writeUInt32(std::uint32_t value) { return writeValue(storage_, byteOrder_, value); }

std::uint8_t Stream::readUInt8() { return readValue<std::uint8_t>(storage_, AsStored); }

std::uint16_t Stream::readUInt16() { return readValue<std::uint16_t>(storage_, byteOrder_); }

std::int32_t Stream::readInt32() { return readValue<std::int32_t>(storage_, byteOrder_); }

std::uint32_t Stream::readUInt32() { return readValue<std::uint32_t>(storage_, byteOrder_); }

std::uint64_t Stream::read(void* buffer, std::uint64_t count) { return storage_ ? storage_->read(buffer, count) : 0; }

}  // namespace QV::GP
