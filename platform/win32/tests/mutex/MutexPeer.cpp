// Another process with a named mutex for the mutex tests: opens the mutex named by its first
// argument and prints "opened <GetLastError()>", then reads commands, one a line, and prints the
// answer of each:
//   take        WaitForSingleObject(INFINITE)
//   try         WaitForSingleObject(0)
//   release     ReleaseMutex (1 or 0)
//   grab NAME   prints "ready", opens NAME as soon as some process has made it (OpenMutexW
//               again and again, for ten seconds at most) and prints what WaitForSingleObject(0)
//               answers on it ("none" when it never came); releases it when it took it.
// It ends at the end of its input, or when killed (holding the mutex or not).
#include <windows.h>

#include <chrono>
#include <iostream>
#include <string>

namespace {

std::u16string wide(const std::string& name) { return std::u16string(name.begin(), name.end()); }

void grab(const std::string& name) {
    std::cout << "ready" << std::endl;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    HANDLE mutex = nullptr;
    while (!mutex && std::chrono::steady_clock::now() < giveUp) mutex = OpenMutexW(SYNCHRONIZE, FALSE, wide(name).c_str());
    if (!mutex) {
        std::cout << "none" << std::endl;
        return;
    }
    const DWORD taken = WaitForSingleObject(mutex, 0);
    if (taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED) ReleaseMutex(mutex);
    CloseHandle(mutex);
    std::cout << taken << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(argv[1]).c_str());
    std::cout << "opened " << (mutex ? GetLastError() : DWORD(-1)) << std::endl;
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "take") std::cout << WaitForSingleObject(mutex, INFINITE) << std::endl;
        if (command == "try") std::cout << WaitForSingleObject(mutex, 0) << std::endl;
        if (command == "release") std::cout << ReleaseMutex(mutex) << std::endl;
        if (command.rfind("grab ", 0) == 0) grab(command.substr(5));
    }
    return 0;
}
