#include "LogFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::DETAIL {

namespace {

// Alike lines in a row are written as they come up to this many (a few devices that arrive at
// once, each with its own serial number); those after them are counted.
constexpr unsigned long kWrittenAlike = 10;
// A run of repeats is told at the latest after this many, so that the log shows it goes on.
constexpr unsigned long kFoldAtMost = 1000;

// The time stamp a writer put before a line ("2026-12-17 22:28:26.781 "): digits and the
// marks between them, up to the first other character.
std::size_t stampLength(const std::string& line) {
    std::size_t n = 0;
    while (n < line.size() && std::strchr("0123456789-:. ", line[n]) && line[n] != '\0') ++n;
    return n;
}

std::string trimmed(std::string stamp) {
    while (!stamp.empty() && stamp.back() == ' ') stamp.pop_back();
    return stamp;
}

// What tells a line from another: its words, not its time or the numbers in it (a bus frame, a
// count), which differ in every report of the same event.
std::string wordsOf(const std::string& text) {
    std::string words;
    for (char c : text)
        if (c < '0' || c > '9') words += c;
        else if (words.empty() || words.back() != '#') words += '#';
    return words;
}

}  // namespace

LogFile::LogFile(Folder folder, std::string name, int fd, tLogBounds bounds)
    : folder_(std::move(folder)), name_(std::move(name)), fd_(fd), bounds_(bounds) {
    struct stat st{};
    char last = '\n';
    if (::fstat(fd_, &st) == 0 && st.st_size > 0 && ::pread(fd_, &last, 1, st.st_size - 1) == 1) cut_ = last != '\n';
    rotateIfFull(0);
}

LogFile::~LogFile() {
    if (!partial_.empty()) take(partial_ + "\n");
    endFold();
    catchUp();
    ::close(fd_);
}

void LogFile::write(const char* data, std::size_t size) {
    std::lock_guard<std::mutex> hold(mutex_);
    partial_.append(data, size);
    std::size_t start = 0;
    for (std::size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
        take(partial_.substr(start, end + 1 - start));
    partial_.erase(0, start);
}

// A line like the last but for its time and numbers, after a few such, is held back and counted.
void LogFile::take(const std::string& line) {
    const std::size_t stamped = stampLength(line);
    const std::string text = wordsOf(line.substr(stamped));
    if (text == lastText_ && ++alike_ <= kWrittenAlike) {
        emit(line);
        return;
    }
    if (text == lastText_) {
        const std::string stamp = trimmed(line.substr(0, stamped));
        if (repeats_++ == 0) firstRepeat_ = stamp;
        lastRepeat_ = stamp;
        heldRepeat_ = line;
        if (repeats_ >= kFoldAtMost) endFold();
        return;
    }
    endFold();
    lastText_ = text;
    alike_ = 0;
    emit(line);
}

void LogFile::endFold() {
    if (repeats_ == 1) emit(heldRepeat_);
    if (repeats_ > 1) {
        std::string line = lastRepeat_.empty() ? "" : lastRepeat_ + " ";
        line += "lines like the one before came " + std::to_string(repeats_) + " more times";
        if (!firstRepeat_.empty()) line += ", from " + firstRepeat_ + " to " + lastRepeat_;
        emit(line + "\n");
    }
    repeats_ = 0;
}

void LogFile::emit(const std::string& text) {
    if (catchUp() && put(text)) return;
    if (unwrittenBytes_ + text.size() <= bounds_.keptUnwritten) {
        unwritten_.push_back(text);
        unwrittenBytes_ += text.size();
    } else {
        ++lost_;
    }
}

// What the disk refused before goes first, then how many lines there was no room to hold.
bool LogFile::catchUp() {
    while (!unwritten_.empty()) {
        if (!put(unwritten_.front())) return false;
        unwrittenBytes_ -= unwritten_.front().size();
        unwritten_.pop_front();
    }
    if (lost_ == 0) return true;
    const std::string note = std::to_string(lost_) + " lines of this log could not be written: " +
                             std::strerror(refusedWith_) + "\n";
    if (!put(note)) return false;
    lost_ = 0;
    return true;
}

// False when the disk did not take all of it (errno in refusedWith_); what it took of a line
// is ended before the next write.
bool LogFile::put(const std::string& text) {
    rotateIfFull(text.size() + (cut_ ? 1 : 0));
    const std::string out = cut_ ? "\n" + text : text;
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(fd_, out.data() + done, out.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            refusedWith_ = n < 0 ? errno : ENOSPC;
            if (done > 0) cut_ = out[done - 1] != '\n';
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    cut_ = false;
    return true;
}

// The file past its bound becomes <name>.1 (another process that shares the log may have done
// that already: then its new file is taken up).
void LogFile::rotateIfFull(std::size_t adding) {
    struct stat mine{}, named{};
    if (::fstat(fd_, &mine) != 0 || mine.st_size == 0 ||
        static_cast<std::uint64_t>(mine.st_size) + adding <= bounds_.rotateAt)
        return;
    const bool stillNamed = ::fstatat(folder_->fd(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                            named.st_ino == mine.st_ino && named.st_dev == mine.st_dev;
    if (stillNamed && ::renameat(folder_->fd(), name_.c_str(), folder_->fd(), (name_ + ".1").c_str()) != 0) return;
    std::string error;
    const int fresh = folder_->openFile(name_, O_WRONLY | O_APPEND | O_CREAT, 0600, error);
    if (fresh < 0) return;
    ::close(fd_);
    fd_ = fresh;
    cut_ = false;
}

}  // namespace platform::DETAIL
