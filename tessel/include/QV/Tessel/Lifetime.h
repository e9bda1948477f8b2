#pragma once
// Tells code that calls out (a signal, a hook) whether the call deleted the object it runs in:
// the object holds a Lifetime, the caller watches it before the call and tests it after.
#include <memory>

namespace QV::Tessel {

class Lifetime {
public:
    Lifetime() : token_(std::make_shared<char>()) {}
    // A copy is a new object with a life of its own.
    Lifetime(const Lifetime&) : Lifetime() {}
    Lifetime& operator=(const Lifetime&) { return *this; }
    ~Lifetime() = default;

    // Expires when the Lifetime goes.
    std::weak_ptr<const void> watch() const { return token_; }

private:
    std::shared_ptr<const char> token_;
};

}  // namespace QV::Tessel
