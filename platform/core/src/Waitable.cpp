#include "platform/Waitable.h"

#include <algorithm>

namespace platform {

Event::Event(EventReset reset, bool initialState) : reset_(reset), signaled_(initialState) {}

// A set or a reset first takes what another process signalled before it, which it overrides; the
// waits blocked on the event when that came were given it then, as a set here gives it at once,
// so they have it first.
bool Event::set() {
    auto lock = Dispatcher::lock();
    if (takeRemoteSignals()) Dispatcher::notifyAll();
    bool previous = signaled_;
    signaled_ = true;
    Dispatcher::notifyAll();
    return previous;
}

bool Event::reset() {
    auto lock = Dispatcher::lock();
    if (takeRemoteSignals()) Dispatcher::notifyAll();
    bool previous = signaled_;
    signaled_ = false;
    return previous;
}

bool Event::isSet() {
    auto lock = Dispatcher::lock();
    if (takeRemoteSignals()) Dispatcher::notifyAll();
    return signaled_;
}

void Event::attachRemote(std::shared_ptr<RemoteSignal> signal) {
    auto lock = Dispatcher::lock();
    remote_.push_back(std::move(signal));
    ++remoteChanges_;
    Dispatcher::notifyAll();  // the waits blocked on the event wait on the signal too
}

void Event::detachRemote(const RemoteSignal* signal) {
    auto lock = Dispatcher::lock();
    detachLocked(signal);
}

void Event::detachLocked(const RemoteSignal* signal) {
    auto it = std::find_if(remote_.begin(), remote_.end(), [signal](const auto& r) { return r.get() == signal; });
    if (it == remote_.end()) return;
    if ((*it)->take()) signaled_ = true;
    remote_.erase(it);
    ++remoteChanges_;
    Dispatcher::notifyAll();
}

// The memory file is made outside the dispatcher's lock; one made by a share that lost the race
// to another goes unused.
std::shared_ptr<RemoteSignal> Event::shareRemote() {
    {
        auto lock = Dispatcher::lock();
        if (shared_) {
            ++shares_;
            return shared_;
        }
    }
    auto made = RemoteSignal::make();
    if (!made) return nullptr;
    auto lock = Dispatcher::lock();
    if (!shared_) {
        shared_ = made;
        remote_.push_back(made);
        ++remoteChanges_;
        Dispatcher::notifyAll();  // the waits blocked on the event wait on the signal too
    }
    ++shares_;
    return shared_;
}

void Event::endRemoteShare() {
    std::shared_ptr<RemoteSignal> ended;  // unmapped once the lock is given back
    auto lock = Dispatcher::lock();
    if (shares_ == 0 || --shares_ > 0) return;
    ended = std::move(shared_);
    detachLocked(ended.get());
}

void Event::remoteSignals(std::vector<std::shared_ptr<RemoteSignal>>& out) const {
    out.insert(out.end(), remote_.begin(), remote_.end());
}

// Each set that came is one set of the event: those before the last go to the waits blocked on
// it, one wait each for an auto-reset event, as they would have when they came. More sets than
// there are such waits change nothing more.
bool Event::takeRemoteSignals() {
    std::uint64_t sets = 0;
    for (const auto& r : remote_) sets += r->take();
    if (!sets) return false;
    const std::uint64_t given = reset_ == EventReset::Auto ? std::min<std::uint64_t>(sets - 1, blockedWaitsLocked()) : 0;
    for (std::uint64_t i = 0; i < given; ++i) {
        signaled_ = true;
        Dispatcher::notifyAll();
    }
    signaled_ = true;
    return true;
}

void Event::acquire() {
    if (reset_ == EventReset::Auto) signaled_ = false;
}

Semaphore::Semaphore(std::int32_t initial, std::int32_t maximum) : count_(initial), maximum_(maximum) {}

bool Semaphore::release(std::int32_t count, std::int32_t* previous) {
    auto lock = Dispatcher::lock();
    if (count <= 0 || count > maximum_ - count_) return false;
    if (previous) *previous = count_;
    count_ += count;
    Dispatcher::notifyAll();
    return true;
}

std::int32_t Semaphore::count() const {
    auto lock = Dispatcher::lock();
    return count_;
}

namespace {

// One wait of a thread on several objects; everything runs with the dispatcher lock held, on the
// waiting thread or on one that signals an object of the wait.
class tWait {
public:
    tWait(const std::vector<Waitable*>& objects, bool waitAll)
        : objects_(objects), waitAll_(waitAll), busy_(objects.size(), false), later_(objects.size(), false) {}
    ~tWait() {
        for (std::size_t i = 0; i < begun_; ++i) objects_[i]->endWait(waiter_);
    }

    // Tells each object that a wait that may block begins; false when one refused.
    bool begin() {
        for (; begun_ < objects_.size(); ++begun_)
            if (!objects_[begun_]->beginWait(waiter_, waitAll_)) return false;
        return true;
    }

    // Takes what the wait waits for if this process can give it now: true when the wait is over,
    // with result() the index to answer (0 when waitAll) or kWaitFailed. Objects that another
    // process held at the last look count as not signalled until lookAgain().
    bool take() {
        std::fill(later_.begin(), later_.end(), false);
        while (ready()) {
            const std::size_t first = firstTaken(), last = lastTaken();
            std::size_t i = first;
            OutsideShare share = OutsideShare::Taken;
            for (; i < last; ++i)
                if ((share = objects_[i]->takeOutsideShare(waiter_)) != OutsideShare::Taken) break;
            if (share == OutsideShare::Taken) {
                for (std::size_t j = first; j < last; ++j) objects_[j]->acquireBy(waiter_);
                result_ = waitAll_ ? 0 : index_;
                return true;
            }
            for (std::size_t j = i; j-- > first;) objects_[j]->dropOutsideShare(waiter_);
            if (share == OutsideShare::Failed) {
                result_ = kWaitFailed;
                return true;
            }
            // The next object that is signalled here may do: at once when this one cannot be looked
            // at now (it notifies once it can), else after kOutsidePoll.
            (share == OutsideShare::Later ? later_ : busy_)[i] = true;
        }
        // What another process handed this wait goes on while the wait cannot take it all.
        if (waitAll_)
            for (Waitable* o : objects_)
                if (o->sharedWithOtherProcesses()) o->declineShare(waiter_);
        return false;
    }

    // On the waiting thread, once the wait has taken its objects.
    void keepTaken() {
        if (result_ < 0) return;
        for (std::size_t i = firstTaken(); i < lastTaken(); ++i) objects_[i]->takenOnWaitingThread();
    }

    bool anySignaled() const {
        return std::any_of(objects_.begin(), objects_.end(), [this](const Waitable* o) { return o->isSignaledTo(waiter_); });
    }
    // Applies what other processes signalled the objects: given, as any signal, to the waits in
    // the order they began.
    void takeRemoteSignals() {
        bool came = false;
        for (Waitable* o : objects_) came = o->takeRemoteSignals() || came;
        if (came) Dispatcher::notifyAll();
    }
    // The words those signals come through, and a count that changes with them.
    void remoteSignals(std::vector<std::shared_ptr<RemoteSignal>>& signals, std::vector<std::uint32_t*>& words) const {
        signals.clear();
        for (const Waitable* o : objects_) o->remoteSignals(signals);
        words.clear();
        for (const auto& r : signals) words.push_back(r->word());
    }
    std::uint64_t remoteChanges() const {
        std::uint64_t changes = 0;
        for (const Waitable* o : objects_) changes += o->remoteChanges();
        return changes;
    }

    int result() const { return result_; }
    bool sharedWithOtherProcesses() const {
        return std::any_of(objects_.begin(), objects_.end(),
                           [](const Waitable* o) { return o->sharedWithOtherProcesses(); });
    }
    bool looksAgainLater() const { return std::find(busy_.begin(), busy_.end(), true) != busy_.end(); }
    void lookAgain() { std::fill(busy_.begin(), busy_.end(), false); }

private:
    // Whether the wait is satisfied here, as far as this process sees: index_ tells which object
    // for a wait on any.
    bool ready() {
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            const bool signalled = !busy_[i] && !later_[i] && objects_[i]->isSignaledTo(waiter_);
            if (waitAll_ && !signalled) return false;
            if (!waitAll_ && signalled) {
                index_ = static_cast<int>(i);
                return true;
            }
        }
        return waitAll_;
    }
    std::size_t firstTaken() const { return waitAll_ ? 0 : static_cast<std::size_t>(index_); }
    std::size_t lastTaken() const { return waitAll_ ? objects_.size() : firstTaken() + 1; }

    const std::vector<Waitable*>& objects_;
    const bool waitAll_;
    const std::thread::id waiter_ = std::this_thread::get_id();
    std::vector<bool> busy_;
    std::vector<bool> later_;  // in this look only
    std::size_t begun_ = 0;
    int index_ = kWaitTimedOut;
    int result_ = kWaitTimedOut;
};

// Counts a blocked wait on each of its objects while it lasts.
class tBlockedOn {
public:
    explicit tBlockedOn(const std::vector<Waitable*>& objects) : objects_(objects) {
        for (Waitable* o : objects_) o->countBlockedWait(+1);
    }
    ~tBlockedOn() {
        for (Waitable* o : objects_) o->countBlockedWait(-1);
    }

private:
    const std::vector<Waitable*>& objects_;
};

// Blocks until ready() holds or bound passes; on the real clock another process's signal through
// one of words wakes this thread itself.
Dispatcher::eWoke block(Dispatcher::Lock& lock, const std::function<bool()>& ready, Ticks bound,
                        const std::vector<std::uint32_t*>& words) {
    if (!words.empty()) return Dispatcher::waitUntilSignalled(lock, ready, bound, words);
    return Dispatcher::waitUntil(lock, ready, bound) ? Dispatcher::eWoke::Ready : Dispatcher::eWoke::TimedOut;
}

}  // namespace

int waitForObjects(const std::vector<Waitable*>& objects, bool waitAll, Ticks timeout) {
    auto lock = Dispatcher::lock();
    const Ticks start = Dispatcher::now(lock);
    const Ticks deadline = timeout >= kForever - start ? kForever : start + timeout;
    tWait wait(objects, waitAll);
    // A wait that cannot block takes no place in line.
    if (timeout != 0 && !wait.begin()) return kWaitFailed;
    // What other processes signalled before the wait began comes first. A wait on the real clock
    // that would block finds it on the words it sleeps on, in its place in line, as it would
    // have been given it: it reads them here only when it could end at once and so pass over it.
    if (timeout == 0 || Dispatcher::mode(lock) == ClockMode::Stepped || wait.anySignaled()) wait.takeRemoteSignals();
    Dispatcher::TakingWait taking(lock, [&wait] { return wait.take(); });
    if (!taking.over()) {
        const tBlockedOn blocked(objects);
        std::vector<std::shared_ptr<RemoteSignal>> signals;  // mapped while waited on
        std::vector<std::uint32_t*> words;
        while (!taking.over()) {
            const Ticks remaining =
                deadline == kForever ? kForever : std::max<Ticks>(0, deadline - Dispatcher::now(lock));
            wait.remoteSignals(signals, words);
            const std::uint64_t remoteChanges = wait.remoteChanges();
            const bool stepped = Dispatcher::mode(lock) == ClockMode::Stepped;
            const bool stepsOnOthers = stepped && (wait.sharedWithOtherProcesses() || !words.empty());
            // A signal that finds its object taken by another wait first leaves the wait to look
            // again itself, so the wait wakes to start looking.
            const bool busy = wait.looksAgainLater();
            const bool polling = busy || stepsOnOthers;
            struct tLook {
                const Dispatcher::TakingWait& taking;
                const tWait& wait;
                bool busy;
                std::uint64_t remoteChanges;
                bool operator()() const {
                    return taking.over() || wait.looksAgainLater() != busy || wait.remoteChanges() != remoteChanges;
                }
            } look{taking, wait, busy, remoteChanges};
            // What a notification tests, captured by one reference so that no turn allocates.
            const std::function<bool()> ready = [&look] { return look(); };
            const Ticks bound = polling ? std::min(remaining, kOutsidePoll) : remaining;
            const auto woke = block(lock, ready, bound, words);
            if (woke == Dispatcher::eWoke::Signalled) wait.takeRemoteSignals();
            if (taking.over() || woke != Dispatcher::eWoke::TimedOut) continue;
            if (!polling || remaining == 0) return kWaitTimedOut;
            wait.lookAgain();
            wait.takeRemoteSignals();
            taking.tryAgain();
        }
    }
    wait.keepTaken();
    return wait.result();
}

int Waitable::blockedWaits() const {
    auto lock = Dispatcher::lock();
    return blockedWaits_;
}

void sleepFor(Ticks duration) {
    auto lock = Dispatcher::lock();
    Dispatcher::waitUntil(lock, [] { return false; }, duration);
}

}  // namespace platform
