#pragma once
// Tells code that calls out (a signal, a hook) whether the call deleted the object it runs in:
// the object holds a Lifetime, and either watches it around a call or emits through it.
#include <memory>

namespace QV::Tessel {

class Lifetime {
public:
    using Watch = std::weak_ptr<const void>;

    Lifetime() : token_(std::make_shared<char>()) {}
    // A copy is a new object with a life of its own.
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    ~Lifetime() = default;

    // Expires when the Lifetime goes.
    Watch watch() const { return token_; }

    // Calls a set signal (an optional function object) through a copy of it, since the call may
    // delete the owner and the signal with it; false when the owner is gone afterwards.
    template <class Signal, class... Args>
    bool emit(const Signal& signal, const Args&... args) const {
        if (!signal) return true;
        const Watch alive = watch();
        const Signal call = signal;
        call(args...);
        return !alive.expired();
    }

private:
    std::shared_ptr<const char> token_;
};

}  // namespace QV::Tessel
