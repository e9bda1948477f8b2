#pragma once
// A program's standard output and error, taken through a pipe into a log of its own under the
// root, which keeps to the bounds every log there keeps to: a program that runs for weeks cannot
// fill the disk through what it prints.
#include "Child.h"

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

    // What the program gets as its output.
    int writeEnd() const { return write_; }
    // Once the program has its own copy of the write end (the one here is closed): what it writes
    // goes to the log until it ends. program must outlive finish().
    void takeFrom(const Child& program);
    // Once the program has ended (or never started): what it wrote is in the file, and the file
    // is closed. A program it started that still holds the output is not waited for beyond a
    // short grace after the program's end.
    void finish();

private:
    CapturedOutput(int readEnd, int writeEnd, std::FILE* log);
    void closeWriteEnd();
    void take(int ended);

    int read_, write_;
    std::FILE* log_;
    std::thread reader_;
};

}  // namespace run
