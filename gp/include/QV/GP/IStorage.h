#pragma once
// A positioned sequence of bytes that can be read, written and sought. Failures are never
// thrown: an operation returns a count, a position of -1 or nothing, and the storage records the
// outcome in its state, which the caller tests.
#include <cstdint>

namespace QV::GP {

class IStorage {
public:
    enum eOpenMode : std::int32_t { NotOpen = 0, Read = 1, Write = 2, ReadWrite = 3 };
    enum eState : std::int32_t { Closed = 0, Open = 1, AtEnd = 2, Failed = 3 };
    enum eSeekOrigin : std::int32_t { Begin = 0, Current = 1, End = 2 };

    virtual ~IStorage();
    virtual bool isOpen() const { return state_ != Closed; }
    virtual std::uint64_t read(void* buffer, std::uint64_t count) = 0;
    virtual std::uint64_t write(const void* buffer, std::uint64_t count) = 0;
    // The position cut to its low 32 bits.
    virtual std::int32_t tell() { return static_cast<std::int32_t>(doTell()); }
    virtual std::int64_t doTell() = 0;
    virtual void seek(std::int32_t offset, eSeekOrigin origin) { doSeek(offset, origin); }
    virtual void doSeek(std::int64_t offset, eSeekOrigin origin) = 0;

    bool isGood() const { return state_ == Open || state_ == AtEnd; }
    eState getState() const { return state_; }
    eOpenMode getOpenMode() const { return mode_; }
    bool isWritable() const { return (mode_ & Write) != 0; }

protected:
    eOpenMode mode_ = NotOpen;
    eState state_ = Closed;
};

// The bytes from the position to the end, found by seeking to the end and back; -1 when the
// storage cannot tell (it is not good, or a seek or tell fails). A reader that sizes a buffer
// from it tests it first, and tests the count it then reads.
std::int64_t remainingSize(IStorage& storage);

}  // namespace QV::GP
