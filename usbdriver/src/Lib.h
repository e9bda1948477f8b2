#pragma once
// The driver's small library: start flags, pool allocation with tag and guard word, failure
// reports with status names, and the counted wide string.
#include <wdf.h>

#include <cstdarg>
#include <new>
#include <utility>

namespace QV::DRV {

constexpr ULONG kPoolTag = 'CKVQ';  // "QVKC" in memory order

class Lib {
public:
    static bool init();
    static void exit();
    static bool initialised();

    // Failure reports print while the level is at least 1 and break into the debugger after
    // the report while the break flag is set. Both start off; the driver never changes them.
    static ULONG debugLevel;
    static UCHAR breakFlag;
};

// n usable bytes from non-paged pool, followed by a 64-bit guard word; null when exhausted.
void* allocate(size_t n);
void release(void* block);

// Objects of the driver live in the pool like its buffers.
template <class T, class... Args>
T* create(Args&&... args) {
    void* block = allocate(sizeof(T));
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}
template <class T>
void destroy(T* object) {
    if (!object) return;
    object->~T();
    release(object);
}

const char* getStatusName(NTSTATUS status);

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A report of one device: led by its name in brackets, or a plain report without a name.
void vreportAs(const char* name, const char* format, va_list args);

// A counted wide string that owns its buffer: length + 1 characters, the last one 0; an empty
// string has no buffer.
template <class Char>
class StringBase;

template <>
class StringBase<unsigned short> {
public:
    StringBase() = default;
    ~StringBase();
    StringBase(const StringBase&) = delete;
    StringBase& operator=(const StringBase&) = delete;

    void clone(const unsigned short* text, ULONG length);
    static StringBase* append(const StringBase& string, const unsigned short* suffix, ULONG suffixLength);
    const unsigned short* buffer() const { return buffer_; }
    ULONG length() const { return length_; }

private:
    void clear();
    unsigned short* buffer_ = nullptr;
    ULONG length_ = 0;
};

}  // namespace QV::DRV
