#include "QV/GP/FileStorage.h"

#include "QV/GP/FileLocks.h"

#include <io.h>
#include <share.h>

namespace QV::GP {

FileStorage::~FileStorage() {
    if (state_ != Closed) close();
}

bool FileStorage::open(const FilePath& path, eOpenMode mode, eLock lock) {
    if (isOpen()) close();
    const char16_t* crtMode;
    switch (mode) {
    case Read: crtMode = u"rb"; break;
    case Write:
        if (path.getKind() != FilePath::eKind::File || !path.getFileType()) return false;
        crtMode = u"wb";
        break;
    case ReadWrite: crtMode = u"r+b"; break;
    default: return false;
    }
    if (mode & Write) path.create();  // "r+b" then fails on a missing file that could not be made
    file_ = _wfsopen(path.getFullPath().c_str(), crtMode, _SH_DENYNO);
    if (!file_) {
        state_ = Failed;
        return false;
    }
    if (lock == ExclusiveOrFail || lock == ExclusiveWait) {
        bool granted = lock == ExclusiveOrFail ? lockFileOrFail(file_) : lockFileWait(file_);
        if (!granted) {
            std::fclose(file_);
            file_ = nullptr;
            state_ = Failed;
            return false;
        }
    }
    mode_ = mode;
    state_ = Open;
    locked_ = lock == ExclusiveOrFail || lock == ExclusiveWait;
    path_ = path;
    size_ = path.getFileSize();
    return true;
}

void FileStorage::close() {
    if (file_) {
        if (locked_) {
            std::fflush(file_);
            unlockFile(file_);
        }
        std::fclose(file_);
    }
    file_ = nullptr;
    mode_ = NotOpen;
    state_ = Closed;
    size_ = 0;
    path_.clear();
    locked_ = false;
}

void FileStorage::flush() {
    if (!file_) {
        state_ = Failed;
        return;
    }
    std::fflush(file_);
    size_ = path_.getFileSize();
}

std::uint64_t FileStorage::getSize() {
    if (isWritable()) size_ = path_.getFileSize();
    return size_;
}

std::uint64_t FileStorage::read(void* buffer, std::uint64_t count) {
    if (!isGood()) return 0;
    if (!file_) {
        state_ = Failed;
        return 0;
    }
    std::uint64_t got = std::fread(buffer, 1, count, file_);
    if (got < count)
        state_ = Failed;
    else if (std::feof(file_))
        state_ = AtEnd;
    return got;
}

std::uint64_t FileStorage::write(const void* buffer, std::uint64_t count) {
    if (!isGood()) return 0;
    if (!file_ || !isWritable()) {
        state_ = Failed;
        return 0;
    }
    if (std::fwrite(buffer, 1, count, file_) != count) {
        state_ = Failed;
        return 0;
    }
    state_ = Open;
    return count;
}

std::int64_t FileStorage::doTell() {
    if (state_ == Closed || !file_) return -1;
    std::int64_t position = _ftelli64(file_);
    if (position < 0) state_ = Failed;
    return position;
}

void FileStorage::doSeek(std::int64_t offset, eSeekOrigin origin) {
    if (origin == Current && !isGood()) return;
    int whence = origin == Begin ? SEEK_SET : origin == Current ? SEEK_CUR : origin == End ? SEEK_END : -1;
    if (whence < 0) return;
    if (!file_) {  // nothing to move: the next read or write fails
        state_ = Open;
        return;
    }
    if (_fseeki64(file_, offset, whence) != 0) {
        state_ = Failed;
        return;
    }
    if (state_ == Failed) state_ = Open;
}

}  // namespace QV::GP
