#pragma once
// A log under the platform root as its writers see it: complete lines, appended. Behind that it
// keeps the file to a bound (past it the file becomes <name>.1, replacing the one before, also
// when a file past it is found at the start), folds a line that comes many times in a row into
// one line with its count and times, ends a line a full disk cut short before the next one, and
// holds what the disk refused for a later write (past a bound, counts it and says so).
#include "platform/PlatformRoot.h"
#include "platform/RootFolder.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace platform::DETAIL {

class LogFile {
public:
    // fd: name opened for appending in folder.
    LogFile(Folder folder, std::string name, int fd, tLogBounds bounds);
    // What is still held goes out as far as it can.
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Text in any pieces; a line is taken once its end comes. Any thread: the stream in front
    // already takes its writers one at a time, but with a lock of the C library's own that the
    // thread checker cannot see; this one it sees.
    void write(const char* data, std::size_t size);

private:
    void take(const std::string& line);
    void endFold();
    void emit(const std::string& text);
    bool catchUp();
    bool put(const std::string& text);
    void rotateIfFull(std::size_t adding);

    std::mutex mutex_;
    Folder folder_;
    std::string name_;
    int fd_;
    tLogBounds bounds_;
    std::string partial_;
    // The last line written, without its time stamp, and the repeats of it held back.
    std::string lastText_;
    unsigned long alike_ = 0;    // lines like it since, written or not
    unsigned long repeats_ = 0;  // of those, held back
    std::string firstRepeat_, lastRepeat_, heldRepeat_;
    // Lines the disk refused, oldest first, and those that did not fit in the bound to hold them.
    std::deque<std::string> unwritten_;
    std::size_t unwrittenBytes_ = 0;
    unsigned long lost_ = 0;
    int refusedWith_ = 0;
    // The file's last byte is not a line's end: a write was cut short (or a run before ended so).
    bool cut_ = false;
};

}  // namespace platform::DETAIL
