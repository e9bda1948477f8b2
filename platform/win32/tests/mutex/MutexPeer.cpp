// Another process with a named mutex for the mutex tests: opens the mutex named by its first
// argument and prints "opened <GetLastError()>", then reads commands, one a line, and prints the
// answer of each:
//   take      WaitForSingleObject(INFINITE)
//   release   ReleaseMutex (1 or 0)
// It ends at the end of its input, or when killed (holding the mutex or not).
#include <windows.h>

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string name = argv[1];
    const std::u16string wide(name.begin(), name.end());
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide.c_str());
    std::cout << "opened " << (mutex ? GetLastError() : DWORD(-1)) << std::endl;
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "take") std::cout << WaitForSingleObject(mutex, INFINITE) << std::endl;
        if (command == "release") std::cout << ReleaseMutex(mutex) << std::endl;
    }
    return 0;
}
