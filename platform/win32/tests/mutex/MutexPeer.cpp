// Another process with a named mutex for the mutex tests: opens the mutex named by its first
// argument and prints "opened <GetLastError()>" (or "failed <GetLastError()>"), then reads
// commands, one a line, and prints the answer of each:
//   take        WaitForSingleObject(INFINITE)
//   try         WaitForSingleObject(0)
//   wait MS     WaitForSingleObject(MS)
//   release     ReleaseMutex (1 or 0)
//   retake      "retaking", then takes and releases the mutex over and over until its next input
//               line; "stopped"
//   churn N     N times: opens the name, tries to take it and closes it; while it holds it, a file
//               "owner" beside the mutex's folder says so (made new, so a second owner fails to
//               make it). "<times taken> <times another owner was seen>"
//   grab NAME   prints "ready", opens NAME as soon as some process has made it (OpenMutexW
//               again and again, for ten seconds at most) and prints what WaitForSingleObject(0)
//               answers on it ("none" when it never came); releases it when it took it.
//   stop-in W   its next named-mutex call stops this process (SIGSTOP) where W says, holding the
//               lock that guards the name's file: "making" a name, "letting" a name go, "inside"
//               any call; "armed"
//   open NAME   closes its mutex and makes NAME its mutex (CreateMutexW): "opened <GetLastError()>"
//               or "failed <GetLastError()>"
//   close       closes its mutex: "closed"
// It ends at the end of its input, or when killed (holding the mutex or not).
#include <windows.h>

#include "platform/testing/mutex.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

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

bool inputWaiting() {
    pollfd in{0, POLLIN, 0};
    return ::poll(&in, 1, 0) == 1;
}

void retake(HANDLE mutex) {
    std::cout << "retaking" << std::endl;
    while (!inputWaiting()) {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }
    std::string stop;
    std::getline(std::cin, stop);
    std::cout << "stopped" << std::endl;
}

// The owner's mark, made new by whichever process holds the mutex: a second owner cannot make it.
std::string ownerMark() { return std::string(std::getenv("ZT_PLATFORM_ROOT")) + "/owner"; }

void churn(const std::u16string& name, int times) {
    int taken = 0, seenOther = 0;
    for (int i = 0; i < times; ++i) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        const DWORD answer = WaitForSingleObject(mutex, 0);
        if (answer == WAIT_OBJECT_0 || answer == WAIT_ABANDONED) {
            ++taken;
            const int mark = ::open(ownerMark().c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
            if (mark < 0) ++seenOther;
            ::close(mark);
            if (mark >= 0) ::unlink(ownerMark().c_str());
            ReleaseMutex(mutex);
        }
        CloseHandle(mutex);
    }
    std::cout << taken << " " << seenOther << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(argv[1]).c_str());
    std::cout << (mutex ? "opened " : "failed ") << GetLastError() << std::endl;
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "take") std::cout << WaitForSingleObject(mutex, INFINITE) << std::endl;
        if (command == "try") std::cout << WaitForSingleObject(mutex, 0) << std::endl;
        if (command.rfind("wait ", 0) == 0) std::cout << WaitForSingleObject(mutex, std::stoul(command.substr(5))) << std::endl;
        if (command == "release") std::cout << ReleaseMutex(mutex) << std::endl;
        if (command == "retake") retake(mutex);
        if (command.rfind("churn ", 0) == 0) churn(wide(argv[1]), std::stoi(command.substr(6)));
        if (command.rfind("grab ", 0) == 0) grab(command.substr(5));
        if (command.rfind("stop-in ", 0) == 0) {
            using platform::testing::eMutexStop;
            const std::string where = command.substr(8);
            platform::testing::stopInTheNextMutexCall(where == "making"    ? eMutexStop::MakingAName
                                                      : where == "letting" ? eMutexStop::LettingTheNameGo
                                                                           : eMutexStop::InsideACall);
            std::cout << "armed" << std::endl;
        }
        if (command.rfind("open ", 0) == 0) {
            CloseHandle(mutex);
            mutex = CreateMutexW(nullptr, FALSE, wide(command.substr(5)).c_str());
            std::cout << (mutex ? "opened " : "failed ") << GetLastError() << std::endl;
        }
        if (command == "close") {
            CloseHandle(mutex);
            mutex = nullptr;
            std::cout << "closed" << std::endl;
        }
    }
    return 0;
}
