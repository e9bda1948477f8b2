#pragma once
// The process's command line split into arguments; the array is the shell's and is given back
// with GlobalFree.
#include <windows.h>
#include <shellapi.h>

namespace QV::UIA::DETAIL {

class CommandLineArguments {
public:
    CommandLineArguments() : argv_(CommandLineToArgvW(GetCommandLineW(), &count_)) {}
    CommandLineArguments(const CommandLineArguments&) = delete;
    CommandLineArguments& operator=(const CommandLineArguments&) = delete;
    ~CommandLineArguments() {
        if (argv_) GlobalFree(argv_);
    }
    // False when the command line could not be split.
    bool valid() const { return argv_ != nullptr; }
    // With the program name at 0.
    int count() const { return argv_ ? count_ : 0; }
    const char16_t* operator[](int i) const { return argv_[i]; }

private:
    int count_ = 0;
    LPWSTR* argv_;
};

}  // namespace QV::UIA::DETAIL
