#include "RemoteProcess.h"

#include "platform/SignalWord.h"

#include <ntddk.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace host {
namespace {

namespace wire = platform::wire;

constexpr std::uint32_t kStatusSuccess = 0;
constexpr std::uint32_t kStatusInvalidHandle = 0xC0000008;
constexpr std::uint32_t kStatusObjectTypeMismatch = 0xC0000024;
constexpr std::uint32_t kStatusAccessViolation = 0xC0000005;
constexpr std::uint32_t kStatusInsufficientResources = 0xC000009A;

// Records a client may send while its answer is awaited; one that sends more gets no answer.
constexpr std::size_t kMaxBacklog = 256;

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The client's event: a set of the signal word at the start of its memory file sets it there. Only
// the signal crosses processes; the driver never resets or reads a client's event, and here that
// answers "not set".
class SignalWordLink : public platform::kernel::ClientProcess::EventLink {
public:
    explicit SignalWordLink(platform::kernel::ClientProcess::tPages pages) : pages_(std::move(pages)) {}
    bool set() override {
        platform::SignalWord::set(static_cast<std::uint32_t*>(pages_.address));
        return false;
    }
    bool reset() override { return false; }
    bool isSet() override { return false; }

private:
    platform::kernel::ClientProcess::tPages pages_;
};

// The word of the memory file the client sent for its event, mapped here; null when the file is
// none that can be mapped without faulting (sealed against shrinking, holding the word and its count).
platform::kernel::ClientProcess::tPages mapSignalWord(int fd) {
    struct stat st {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (::fstat(fd, &st) != 0 || seals < 0 || !(seals & F_SEAL_SHRINK) || st.st_size < off_t(platform::SignalWord::kBytes))
        return {};
    return platform::kernel::ClientProcess::mapShared(fd, 0, platform::SignalWord::kBytes);
}

}  // namespace

template <class Answer, class Question>
std::optional<Answer> RemoteProcess::ask(const Question& question, int& fd) {
    fd = -1;
    if (!channel_->send(question)) return std::nullopt;
    // One deadline for the question: whatever else the client sends meanwhile does not extend it.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + answerBound_;
    std::optional<Answer> answer;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        channel_->setReceiveTimeout(static_cast<int>(std::max<decltype(left)>(left, 0)));
        auto record = channel_->receive();
        if (!record) break;
        // What came with a record set aside is closed with it: an answer that came late brings
        // the object of a question given up, which is no other question's.
        Descriptor passed{channel_->takeDescriptor()};
        if (const auto* a = std::get_if<Answer>(&*record); a && a->id == question.id) {
            answer = *a;
            if (a->status == kStatusSuccess) fd = std::exchange(passed.fd, -1);
            break;
        }
        if (backlog_.size() >= kMaxBacklog) break;
        backlog_.push_back(std::move(*record));
    }
    channel_->setReceiveTimeout(-1);
    return answer;
}

std::optional<wire::HostRecord> RemoteProcess::next() {
    for (;;) {
        std::optional<wire::HostRecord> record;
        if (!backlog_.empty()) {
            record = std::move(backlog_.front());
            backlog_.pop_front();
        } else {
            record = channel_->receive();
            Descriptor{channel_->takeDescriptor()};  // a request brings none
        }
        if (!record) return record;
        // An answer that came after its question gave up is dropped.
        if (!std::holds_alternative<wire::HandleResolved>(*record) && !std::holds_alternative<wire::MemoryResolved>(*record))
            return record;
    }
}

// The client answered with its object, but the host had no descriptor free to take it in: a
// shortage of the host's, told as one (and in the log, once per client), not as the client's fault.
bool RemoteProcess::objectLost(const char* what) {
    if (!channel_->descriptorLost()) return false;
    if (!shortageTold_)
        DbgPrintEx(0, 0, "zt-kernel: %s of a client could not be taken: the host has no descriptor free\n", what);
    shortageTold_ = true;
    return true;
}

std::uint32_t RemoteProcess::referenceEvent(std::uint64_t handle, std::shared_ptr<EventLink>& out) {
    Descriptor fd;
    const auto answer = ask<wire::HandleResolved>(wire::ResolveHandle{nextQuestion_++, handle}, fd.fd);
    if (!answer) return kStatusInvalidHandle;
    if (answer->status == kStatusSuccess && fd.fd < 0 && objectLost("an event")) return kStatusInsufficientResources;
    if (answer->status != kStatusSuccess) return answer->status == kStatusObjectTypeMismatch ? answer->status : kStatusInvalidHandle;
    auto word = fd.fd < 0 ? platform::kernel::ClientProcess::tPages{} : mapSignalWord(fd.fd);
    if (!word.address) return kStatusInvalidHandle;
    out = std::make_shared<SignalWordLink>(std::move(word));
    return kStatusSuccess;
}

std::uint32_t RemoteProcess::lockPages(std::uint64_t address, std::uint64_t length, tPages& out, std::string& why) {
    Descriptor fd;
    const auto answer = ask<wire::MemoryResolved>(wire::ResolveMemory{nextQuestion_++, address, length}, fd.fd);
    if (!answer) {
        why = "the client did not answer for its memory";
        return kStatusAccessViolation;
    }
    if (answer->status == kStatusSuccess && fd.fd < 0 && objectLost("the memory")) {
        why = "the host has no descriptor free to take the client's memory";
        return kStatusInsufficientResources;
    }
    if (answer->status != kStatusSuccess || fd.fd < 0) {
        why = "not committed memory of VirtualAlloc in the client, the memory the kernel can share";
        return kStatusAccessViolation;
    }
    // Sealed against shrinking and holding the whole range: no access through the mapping can
    // fault, whatever the client does to its file later.
    struct stat st {};
    const int seals = ::fcntl(fd.fd, F_GET_SEALS);
    if (::fstat(fd.fd, &st) != 0 || seals < 0 || !(seals & F_SEAL_SHRINK) || answer->offset > std::uint64_t(st.st_size) ||
        length > std::uint64_t(st.st_size) - answer->offset) {
        why = "the client's memory file does not hold the range";
        return kStatusAccessViolation;
    }
    out = mapShared(fd.fd, answer->offset, length);
    if (!out.address) {
        why = "the client's pages could not be mapped";
        return kStatusInsufficientResources;
    }
    return kStatusSuccess;
}

}  // namespace host
