#pragma once
// A program's standard output and error, taken through a pipe into a log of its own under the
// root, which keeps to the bounds every log there keeps to: a program that runs for weeks cannot
// fill the disk through what it prints.
#include "platform/RootFolder.h"

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

namespace run {

class CapturedOutput {
public:
    // name in the log folder made anew, and its older part from a run before removed. Null, with
    // error set, when it cannot be made.
    static std::unique_ptr<CapturedOutput> open(const platform::Folder& logFolder, const std::string& name,
                                                std::string& error);
    // As finish().
    ~CapturedOutput();
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // What the program gets as its output; closed here once the program has its own copy.
    int writeEnd() const { return write_; }
    void closeWriteEnd();
    // Once the program has ended (its write end closed here too): what it wrote is in the file,
    // and the file is closed.
    void finish();

private:
    CapturedOutput(int readEnd, int writeEnd, std::FILE* log);
    void take();

    int read_, write_;
    std::FILE* log_;
    std::thread reader_;
};

}  // namespace run
