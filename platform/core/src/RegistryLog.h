#pragma once
// The change log kept beside a hive image, so that a write costs what it changes rather than
// what the hive holds. The file is "ZTHLOG03", the log's salt (8 bytes drawn at random when the
// log starts) twice, and a seal of the name and the salt, so that one damaged byte of the header
// loses nothing: the copy that agrees with the seal gives the salt, and a name one byte off is
// still the name when the rest verifies. The hive image names the salt of the log it expects
// (HiveFormat.h): a log of another salt is not this image's. Records follow the header: the 32-bit size of the body, the record's sequence number
// (1 for the first record of the log, one more for each next), the body (the kind of change, the
// key path, and for values the name, and for a set the type and the data), then the record's
// 64-bit seal over size, number and body, seeded with the salt (RecordSeal.h). Each record
// verifies on its own, without the ones before it.
//
// A record cut short at the end is a writer killed while appending: its size reaches past the end
// of the file and what is there can begin the record that was to come (the next number, lengths
// that fit its size, as much of its seal as there is). It is not applied, and the hive stays as it
// was before that change. So are zeros after the last record (space a crash left unwritten). Any
// other record that fails to verify is damage, the last one too (a size damaged to reach past the
// end leaves a record behind it whose lengths end before that size): the damaged record's own size cannot be trusted (the damage may be
// in it), so replay goes on at the next offset where a record of this log starts that may follow
// the last one applied: sealed with this log's salt, numbered above the last one applied by no
// more than the records that fit in between. Value bytes cannot pass for such a record: one
// copied from another log has another salt, one copied from this log a number already passed.
// So whatever the damage, replay applies changes that were written, in the order written; only
// the damaged ones are lost.
//
// Logs of the earlier forms still read: "ZTHLOG02" (the salt once, then records as above), and
// "ZTHLOG01" (records of size, FNV-1a checksum over size and body, then body; no salt, no
// numbers). As nothing tells a record of the first form from data that copies one, its replay
// stops at its first damage and keeps the changes before it; a size reaching past the end is a
// torn append only when no record of the log verifies after it. Neither takes a new record: the
// next change folds it into the image and starts a log of the current form.
//
// Every change is absolute (this key exists, this value is that, this value is gone), so
// replaying a log over an image that already holds its changes changes nothing: a fold that
// replaced the image but was stopped before it emptied the log loses nothing and doubles nothing.
#include "HiveFormat.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::DETAIL {

// One change, applied whole: a key, a value, a value's removal, or several values of one key
// (SetValues, one record: after a kill either all of them are stored or none).
struct RegistryChange {
    enum class Kind : std::uint32_t { CreateKey = 1, SetValue = 2, DeleteValue = 3, SetValues = 4 };
    Kind kind = Kind::CreateKey;
    std::u16string path;  // normalized, in the case the caller wrote it
    std::u16string name;
    RegistryValue value;
    std::vector<RegistryNamedValue> values;  // of SetValues
};

// What a log's header says of the records after it.
struct LogForm {
    int version = 3;  // 1 and 2: the earlier forms
    std::uint64_t salt = 0;
    std::size_t headerSize() const { return version == 1 ? 8 : version == 2 ? 16 : 32; }
};

constexpr std::size_t kLogHeaderSize = 32;  // of a log of the current form
std::uint64_t newLogSalt();
std::vector<std::uint8_t> logHeader(std::uint64_t salt);
// A header read: its form, and the offsets of the header's bytes found damaged.
struct LogHeader {
    LogForm form;
    std::vector<std::size_t> damaged;
};
// The form of the log whose whole header data starts with; nothing when it starts with none.
// `expectedSalt` (the one the image names) decides between two copies of the salt when the seal
// that should do so is damaged too.
std::optional<LogHeader> readLogHeader(const std::uint8_t* data, std::size_t size,
                                       std::optional<std::uint64_t> expectedSalt = std::nullopt);
// The name of the form data starts with when it is newer than the forms this build reads; empty
// when it is not. Asked of data that readLogHeader does not take (a damaged name of the current
// form is taken there).
std::string newerLogForm(const std::uint8_t* data, std::size_t size);
// Whether data is the start of a header and no more (a log emptied, or cut inside its header).
bool isHeaderCutShort(const std::uint8_t* data, std::size_t size);

// The record of the current form of a change, with its sequence number in a log of this salt.
std::vector<std::uint8_t> encodeChange(const RegistryChange& change, std::uint64_t salt, std::uint32_t sequence);

struct LogRecord {
    RegistryChange change;
    std::size_t size = 0;        // of the whole record
    std::uint32_t sequence = 0;  // 0 in a log of the earlier form
};
// The whole, intact record of a log of this form that starts at data; nothing when the bytes
// do not hold one.
std::optional<LogRecord> decodeRecord(const std::uint8_t* data, std::size_t size, const LogForm& form);

// Applies a change as its write did: a key with its missing parents, a value (keeping the case
// of an existing value's name, and making its key when the hive lost it), or a value's removal.
void applyChange(const RegistryChange& change, Hive& hive);

// What a replay found, in offsets from the start of what it was given.
struct LogReplay {
    std::size_t end = 0;          // the end of the last record applied
    std::size_t applied = 0;      // records applied
    std::uint32_t sequence = 0;   // the number of the last record applied (else the one given)
    std::vector<std::size_t> damaged;  // where each damaged stretch followed by more data starts
};

// Takes the records of a log of this form in order, passing over damaged stretches (in a log of
// the current form) to the next record that may follow; `sequence` is the number of the record
// before data (0 at the start of the log). What lies after the last record taken is a record cut
// short, or damage. The work is linear in size, besides the records taken.
using TakeRecord = std::function<void(std::size_t at, const LogRecord& record)>;
LogReplay replayChanges(const std::uint8_t* data, std::size_t size, const LogForm& form, std::uint32_t sequence,
                        const TakeRecord& take);
// The same, applying each change to the hive.
LogReplay replayChanges(const std::uint8_t* data, std::size_t size, const LogForm& form, std::uint32_t sequence,
                        Hive& hive);

}  // namespace platform::DETAIL
