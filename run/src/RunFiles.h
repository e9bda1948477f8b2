#pragma once
// The files a run makes in its folders: each made anew, exclusively under a fresh name beside its
// own and renamed over it, so that whatever lay at the name (a link included) is replaced and
// never written through; and the folder handed to the programs it starts by descriptor.
#include "platform/RootFolder.h"

#include <string>

namespace run {

// Makes name in folder anew for writing (0600): the descriptor, or -1 with error set.
int openFresh(const platform::HeldFolder& folder, const std::string& name, std::string& error);

// Makes name in folder anew with text in it (0600). False, with error set.
bool writeFresh(const platform::HeldFolder& folder, const std::string& name, const std::string& text,
                std::string& error);

// A descriptor of the folder of its own (not sharing the run's lock on it), for a program to reach
// the folder's files by /proc/self/fd/<number>/<name> whatever is renamed on their path; -1 when it
// cannot be opened.
int folderForChild(const platform::HeldFolder& folder);

// What the file name in folder holds (never read through a link); empty when it cannot be read.
std::string contentsIn(const platform::HeldFolder& folder, const std::string& name);

// "/proc/self/fd/<number>/<name>": name in the folder a program got as descriptor number.
std::string throughDescriptor(int number, const std::string& name);

}  // namespace run
