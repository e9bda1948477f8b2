#pragma once
// The process of a client of zt-kernel as the kernel knows it: the driver resolves the handles
// and the addresses its requests name by asking the client over the connection that sent them,
// while the request is in its caller's context on the connection's thread. Records that arrive
// meanwhile (more requests, cancels) wait for the connection's loop. Nothing the client answers
// is trusted: an event comes as a sealed memory file that holds its signal word, memory as a sealed
// memory file of the size it claims.
#include "platform/HostRecords.h"
#include "platform/HostSocket.h"
#include "platform/kernel/ClientProcess.h"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace host {

class RemoteProcess : public platform::kernel::ClientProcess {
public:
    using HostChannel = platform::wire::Channel<platform::wire::HostRecord>;
    // A client answers at once: its reader runs while its request is pending.
    static constexpr std::chrono::milliseconds kAnswerBound{1000};
    explicit RemoteProcess(std::shared_ptr<HostChannel> channel, std::chrono::milliseconds answerBound = kAnswerBound)
        : channel_(std::move(channel)), answerBound_(answerBound) {}

    std::uint32_t referenceEvent(std::uint64_t handle, std::shared_ptr<EventLink>& out) override;
    std::uint32_t lockPages(std::uint64_t address, std::uint64_t length, tPages& out, std::string& why) override;

    // The connection's next record: one that waited while a question was out, else the socket's.
    std::optional<platform::wire::HostRecord> next();

private:
    // Sends the question and reads until its answer comes (a bounded wait); the records read on
    // the way wait in backlog_. The descriptor passed with a successful answer goes to fd.
    template <class Answer, class Question>
    std::optional<Answer> ask(const Question& question, int& fd);
    // The answer just read came without the descriptor the client sent: the host had none free.
    bool objectLost(const char* what);

    std::shared_ptr<HostChannel> channel_;
    const std::chrono::milliseconds answerBound_;
    std::deque<platform::wire::HostRecord> backlog_;
    std::uint64_t nextQuestion_ = 1;
    bool shortageTold_ = false;
};

}  // namespace host
