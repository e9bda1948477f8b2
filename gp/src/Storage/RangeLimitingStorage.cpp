#include "QV/GP/RangeLimitingStorage.h"

namespace QV::GP {

RangeLimitingStorage::~RangeLimitingStorage() { releaseWindow(); }

void RangeLimitingStorage::releaseWindow() {
    if (ownsInner_) delete inner_;
    inner_ = nullptr;
    ownsInner_ = false;
    mode_ = NotOpen;
    state_ = Closed;
}

bool RangeLimitingStorage::setWindow(std::uint64_t offset, std::uint64_t length, IStorage* inner, bool ownsInner) {
    releaseWindow();
    offset_ = offset;
    length_ = length;
    inner_ = inner;
    ownsInner_ = ownsInner;
    if (!inner_) return false;
    mode_ = inner_->getOpenMode();
    state_ = Open;
    std::int64_t position = inner_->doTell();
    if (position >= 0 && static_cast<std::uint64_t>(position) >= offset_ &&
        (length_ == 0 || static_cast<std::uint64_t>(position) <= offset_ + length_))
        return true;
    releaseWindow();
    return false;
}

bool RangeLimitingStorage::room(std::uint64_t& count) {
    if (length_ == 0) return true;
    std::int64_t position = inner_->doTell();
    if (position < 0 || static_cast<std::uint64_t>(position) < offset_ ||
        static_cast<std::uint64_t>(position) > offset_ + length_)
        return false;
    std::uint64_t left = offset_ + length_ - static_cast<std::uint64_t>(position);
    if (count > left) count = left;
    return true;
}

std::uint64_t RangeLimitingStorage::read(void* buffer, std::uint64_t count) {
    if (!isGood() || !inner_ || !room(count)) return 0;
    return inner_->read(buffer, count);
}

std::uint64_t RangeLimitingStorage::write(const void* buffer, std::uint64_t count) {
    // Cut at the window's end like a read, so that an item never overwrites what follows it.
    if (!isGood() || !inner_ || !room(count)) return 0;
    return inner_->write(buffer, count);
}

std::int64_t RangeLimitingStorage::doTell() {
    if (!inner_) return -1;
    std::int64_t position = inner_->doTell();
    if (position < 0 || static_cast<std::uint64_t>(position) < offset_ ||
        (length_ && static_cast<std::uint64_t>(position) > offset_ + length_))
        return -1;
    return position - static_cast<std::int64_t>(offset_);
}

void RangeLimitingStorage::doSeek(std::int64_t offset, eSeekOrigin origin) {
    if (!inner_) return;
    if (offset < 0 && origin != Current) {
        state_ = Failed;
        return;
    }
    switch (origin) {
    case Begin: inner_->doSeek(static_cast<std::int64_t>(offset_) + offset, Begin); break;
    case Current: inner_->doSeek(offset, Current); break;
    case End:
        if (length_ == 0) {
            inner_->doSeek(offset, End);
        } else if (static_cast<std::uint64_t>(offset) > length_) {
            state_ = Failed;
            return;
        } else {
            inner_->doSeek(static_cast<std::int64_t>(offset_ + length_) - offset, Begin);
        }
        break;
    default: break;
    }
    eState inner = inner_->getState();
    if (inner != Open) {
        state_ = inner;
        return;
    }
    std::int64_t position = inner_->doTell();
    if (position < 0 || static_cast<std::uint64_t>(position) < offset_ ||
        (length_ && static_cast<std::uint64_t>(position) > offset_ + length_))
        state_ = Failed;
    else
        state_ = length_ && static_cast<std::uint64_t>(position) == offset_ + length_ ? AtEnd : Open;
}

}  // namespace QV::GP
