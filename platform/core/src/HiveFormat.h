#pragma once
// The registry store's data in memory and its two file formats' building blocks: a hive's keys
// and values, the byte writer and reader both formats use, and the hive image (the whole hive in
// one file).
#include "platform/RegistryStore.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::DETAIL {

// One key of a hive: the path as first written, and its values by upper-cased name.
struct HiveKey {
    std::u16string path;
    struct Named {
        std::u16string name;
        RegistryValue value;
    };
    std::map<std::u16string, Named> values;
};
using Hive = std::map<std::u16string, HiveKey>;  // by upper-cased path

std::uint32_t fnv1a(const std::uint8_t* data, std::size_t n, std::uint32_t h = 2166136261u);

// Numbers are 32-bit little-endian; text is its length in UTF-16 units, then the units.
class ByteWriter {
public:
    void u32(std::uint32_t v);
    void text(const std::u16string& s);
    void raw(const std::vector<std::uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
    std::vector<std::uint8_t> bytes;
};

// Every read checks what is left, so no length read from a file can reach past its end.
class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool u32(std::uint32_t& v);
    bool text(std::u16string& s);
    bool bytes(std::vector<std::uint8_t>& out, std::uint32_t n);
    bool atEnd() const { return pos_ == size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Which change log an image is followed by: the salt of the log written after it, and the salt
// of the log it folded (whose changes it holds already, so that a fold stopped before it started
// the next log leaves nothing to replay twice). An image of the earlier form names none.
//
// An image written where no log was names the log to come as folded too: that log is fresh, it
// need not be there yet and holds no change, so that a writer stopped before it made the log
// loses nothing. Once the log is there, an image that names it alone replaces this one before the
// log takes its first change: from then on, a log missing or cut is a loss.
struct LogTie {
    bool named = false;
    std::uint64_t log = 0;
    std::uint64_t folded = 0;  // 0: a log without a salt, or none
    bool fresh() const { return named && log != 0 && folded == log; }
};

// The hive image: "ZTHIVE02", the log tie (two salts), key count, keys (path, value count, values
// (name, type, size, bytes)), FNV-1a checksum of everything before it. An image of the earlier
// form ("ZTHIVE01", without the tie) still reads.
std::vector<std::uint8_t> serializeHive(const Hive& hive, const LogTie& tie);
// Empty text on success, else why the bytes are not a hive.
std::string parseHive(const std::vector<std::uint8_t>& bytes, Hive& hive, LogTie& tie);
// The same for an image whose name alone is damaged, in any of its bytes: read under the name of
// each form this build reads, the bytes verify as a whole under one of them.
std::string parseHiveRenamed(const std::vector<std::uint8_t>& bytes, Hive& hive, LogTie& tie);
// What the bytes of a damaged image still say of its log: the tie, when they start with the
// current form's name (one byte of it may be damaged) and hold the tie's bytes; else a tie that
// names none. Damage may have reached the tie too, by one byte at most for it to be read so.
LogTie tieOfDamagedImage(const std::vector<std::uint8_t>& bytes);
// The name of the form the bytes start with when it is newer than the forms this build reads (and
// they are no image of the current form whose name was damaged); else empty.
std::string newerHiveForm(const std::vector<std::uint8_t>& bytes);

// Whether two salts are the same but for one damaged byte at most.
bool sameSaltButOneByte(std::uint64_t a, std::uint64_t b);
// The number of a form named by 8 bytes that start with prefix (6 letters) and end in two digits;
// -1 when they do not.
int formNumber(const std::uint8_t* name, const char* prefix);

}  // namespace platform::DETAIL
