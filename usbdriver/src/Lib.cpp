/*
 * Backs the library declared in Lib.h: start flags, pool allocation with a guard word after each
 * block, and a table lookup from status to name. It also provides reports, which format into a
 * fixed stack buffer before printing to the kernel debugger. The wide string's clone and append
 * build new pool buffers of length + 1 characters and take them over only after filling them.
 */
#include "Lib.h"
#include "zt1usbEntry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace QV::DRV {
namespace {

// started detects a second init, and initialised_ answers initialised(). exit clears both.
bool started = false;
bool initialised_ = false;
constexpr ULONGLONG kGuard = 0xefbeaddeefbeaddeull;

}  // namespace

ULONG Lib::debugLevel = 0;
UCHAR Lib::breakFlag = 0;

void setDebugLevel(ULONG level) { Lib::debugLevel = level; }

bool Lib::init() {
    // A second init only reports; it still returns true.
    if (started) report("QV::DRV::Lib::init: You should not call DRV::LIB::init() more than once!\n");
    started = true;
    initialised_ = true;
    return true;
}

void Lib::exit() {
    started = false;
    initialised_ = false;
}

bool Lib::initialised() { return initialised_; }

// The guard sits right after the n usable bytes. It is copied with memcpy because n need not be
// aligned: for n = 10 it fills bytes 10 to 17. The caller gets the start of the block.
void* allocate(size_t n) {
    auto* block = static_cast<unsigned char*>(ExAllocatePoolWithTag(NonPagedPool, n + sizeof kGuard, kPoolTag));
    if (block) std::memcpy(block + n, &kGuard, sizeof kGuard);
    return block;
}

void release(void* block) {
    // A null block is ignored.
    if (block) ExFreePoolWithTag(block, kPoolTag);
}

const char* getStatusName(NTSTATUS status) {
    struct Name {
        NTSTATUS status;
        const char* name;
    };
    // Every status the driver can meet, from the system or of its own making, has its name.
    static const Name names[] = {
        {STATUS_SUCCESS, "SUCCESS"},
        {STATUS_WAIT_1, "WAIT_1"},
        {STATUS_TIMEOUT, "TIMEOUT"},
        {STATUS_PENDING, "PENDING"},
        {STATUS_BUFFER_OVERFLOW, "BUFFER_OVERFLOW"},
        {STATUS_NO_MORE_ENTRIES, "NO_MORE_ENTRIES"},
        {STATUS_UNSUCCESSFUL, "UNSUCCESSFUL"},
        {STATUS_NOT_IMPLEMENTED, "NOT_IMPLEMENTED"},
        {STATUS_ACCESS_VIOLATION, "ACCESS_VIOLATION"},
        {STATUS_INVALID_HANDLE, "INVALID_HANDLE"},
        {STATUS_INVALID_PARAMETER, "INVALID_PARAMETER"},
        {STATUS_NO_SUCH_DEVICE, "NO_SUCH_DEVICE"},
        {STATUS_NO_SUCH_FILE, "NO_SUCH_FILE"},
        {STATUS_INVALID_DEVICE_REQUEST, "INVALID_DEVICE_REQUEST"},
        {STATUS_NO_MEMORY, "NO_MEMORY"},
        {STATUS_ACCESS_DENIED, "ACCESS_DENIED"},
        {STATUS_BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL"},
        {STATUS_OBJECT_TYPE_MISMATCH, "OBJECT_TYPE_MISMATCH"},
        {STATUS_OBJECT_NAME_NOT_FOUND, "OBJECT_NAME_NOT_FOUND"},
        {STATUS_OBJECT_NAME_EXISTS, "OBJECT_NAME_EXISTS"},
        {STATUS_INVALID_PARAMETER_MIX, "INVALID_PARAMETER_MIX"},
        {STATUS_DATA_OVERRUN, "DATA_OVERRUN"},
        {STATUS_DATA_LATE_ERROR, "DATA_LATE_ERROR"},
        {STATUS_DATA_ERROR, "DATA_ERROR"},
        {STATUS_DELETE_PENDING, "DELETE_PENDING"},
        {STATUS_INVALID_SUB_AUTHORITY, "INVALID_SUB_AUTHORITY"},
        {STATUS_INVALID_ACL, "INVALID_ACL"},
        {STATUS_INVALID_SID, "INVALID_SID"},
        {STATUS_INVALID_SECURITY_DESCR, "INVALID_SECURITY_DESCR"},
        {STATUS_INSUFFICIENT_RESOURCES, "INSUFFICIENT_RESOURCES"},
        {STATUS_DEVICE_DATA_ERROR, "DEVICE_DATA_ERROR"},
        {STATUS_DEVICE_NOT_CONNECTED, "DEVICE_NOT_CONNECTED"},
        {STATUS_DEVICE_POWER_FAILURE, "DEVICE_POWER_FAILURE"},
        {STATUS_IO_TIMEOUT, "IO_TIMEOUT"},
        {STATUS_NOT_SUPPORTED, "NOT_SUPPORTED"},
        {STATUS_INVALID_USER_BUFFER, "INVALID_USER_BUFFER"},
        {STATUS_CANCELLED, "CANCELLED"},
        {STATUS_DEVICE_CONFIGURATION_ERROR, "DEVICE_CONFIGURATION_ERROR"},
        {STATUS_INVALID_DEVICE_STATE, "INVALID_DEVICE_STATE"},
        {STATUS_TOO_LATE, "TOO_LATE"},
        {STATUS_INVALID_BUFFER_SIZE, "INVALID_BUFFER_SIZE"},
        {STATUS_NOT_FOUND, "NOT_FOUND"},
        {STATUS_REQUEST_ABORTED, "REQUEST_ABORTED"},
        {STATUS_DEVICE_REMOVED, "DEVICE_REMOVED"},
    };
    // A linear search over the table; a status not in it gives "?".
    for (const Name& n : names)
        if (n.status == status) return n.name;
    return "?";
}

void vreportAs(const char* name, const char* format, va_list args) {
    // Below level 1, reports skip formatting entirely.
    if (Lib::debugLevel < 1) return;
    char text[512];
    // Text longer than 511 characters is cut off. The named form goes through report again, whose
    // own 512-byte buffer must then also hold the name and brackets.
    std::vsnprintf(text, sizeof text, format, args);
    if (name)
        report("[%s] %s", name, text);
    else
        report("%s", text);
}

void report(const char* format, ...) {
    if (Lib::debugLevel < 1) return;
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text is passed as the argument of "%s", so percent signs in it are printed as they are.
    DbgPrintEx(79, 0, "%s", text);
    // While the break flag is set, each printed report stops in the debugger.
    if (Lib::breakFlag) DbgBreakPoint();
}

StringBase<unsigned short>::~StringBase() { clear(); }

void StringBase<unsigned short>::clear() {
    release(buffer_);
    buffer_ = nullptr;
    length_ = 0;
}

void StringBase<unsigned short>::clone(const unsigned short* text, ULONG length) {
    // Clearing first means a failed allocation leaves the string empty.
    clear();
    auto* buffer = static_cast<unsigned short*>(allocate((length + 1) * sizeof(unsigned short)));
    if (!buffer) {
        report("QV::DRV::StringBase<unsigned short>::clone: Out of memory in StringBase::clone (0x%08X bytes)!\n",
               length + 1);
        return;
    }
    if (length) std::memcpy(buffer, text, length * sizeof(unsigned short));
    buffer[length] = 0;
    buffer_ = buffer;
    length_ = length;
}

StringBase<unsigned short>* StringBase<unsigned short>::append(const StringBase& string, const unsigned short* suffix,
                                                               ULONG suffixLength) {
    // The result is a new pool object that the caller owns and frees with destroy. It is null only
    // when that object cannot be allocated.
    auto* result = create<StringBase>();
    if (!result) return nullptr;
    result->clone(string.buffer_, string.length_);
    const ULONG total = string.length_ + suffixLength;
    // Example: a 2-character string with a 2-character suffix needs 5 characters, the last one 0
    // at index 4.
    auto* buffer = static_cast<unsigned short*>(allocate((total + 1) * sizeof(unsigned short)));
    if (!buffer) {
        report("QV::DRV::StringBase<unsigned short>::append: Out of memory in StringBase::append (0x%08X bytes)!\n",
               total + 1);
        return result;
    }
    if (string.length_) std::memcpy(buffer, string.buffer_, string.length_ * sizeof(unsigned short));
    if (suffixLength) std::memcpy(buffer + string.length_, suffix, suffixLength * sizeof(unsigned short));
    buffer[total] = 0;
    // clear frees the copy cloned above before the joined buffer takes its place.
    result->clear();
    result->buffer_ = buffer;
    result->length_ = total;
    return result;
}

}  // namespace QV::DRV
