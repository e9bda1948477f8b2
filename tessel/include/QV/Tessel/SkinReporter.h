#pragma once
// Tells the user what a broken skin costs: one line per file and reason ("<file>: <reason>") on
// standard error and, once the program has given one, in its log file with the time. Each line
// is told once per run, however often the file is asked for.
#include "QV/GP/String.h"

#include <cstdio>
#include <set>
#include <utility>

namespace QV::Tessel {

class SkinReporter {
public:
    // The program's log; not owned, and null for standard error alone.
    void setLogFile(std::FILE* log) { log_ = log; }
    // False when the same file and reason were told before.
    bool report(const GP::String& file, const GP::String& reason);

private:
    std::FILE* log_ = nullptr;
    std::set<std::pair<GP::String, GP::String>> told_;
};

}  // namespace QV::Tessel
