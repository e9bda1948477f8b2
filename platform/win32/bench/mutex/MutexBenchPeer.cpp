// The other process of the named mutex benchmarks: opens the mutex named by its first argument,
// then reads commands, one a line, and answers each with a line. Times are nanoseconds of the
// monotonic clock, which every process of the machine shares.
//   hold        takes the mutex; "held"
//   release     lets it go; "released"
//   handover    "waiting", then waits for the mutex, reads the time the other side released it at
//               (the next line) and prints how long after that the wait returned; lets it go
//   pipe        "waiting", then reads a time (the next line) and prints how long after it the
//               read returned: the same wake-up through a pipe
//   retake MS   takes the mutex, holds it MS milliseconds, lets it go and takes it again at once,
//               over and over; "retaking" after the first taking; stops at its next input line
//               ("stopped") or at the end of its input
//   cycle N     takes and releases the mutex N times, asking for it again as soon as it lets it
//               go; "<voluntary context switches> <involuntary ones> <CPU microseconds>" of the
//               whole process meanwhile: the times its threads slept and were woken, and were put
//               off; then the voluntary switches of the thread that waits (this one)
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <tuple>

namespace {

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool inputWaiting() {
    pollfd in{0, POLLIN, 0};
    return ::poll(&in, 1, 0) == 1;
}

std::int64_t readTime() {
    std::string line;
    std::getline(std::cin, line);
    return line.empty() ? 0 : std::stoll(line);
}

void retake(HANDLE mutex, int holdMs) {
    bool told = false;
    while (!inputWaiting()) {
        WaitForSingleObject(mutex, INFINITE);
        if (!told) std::cout << "retaking" << std::endl;
        told = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        ReleaseMutex(mutex);
    }
    std::string stop;
    std::getline(std::cin, stop);
    std::cout << "stopped" << std::endl;
}

void cycle(HANDLE mutex, int times) {
    auto usage = [] {
        rusage now{};
        ::getrusage(RUSAGE_SELF, &now);
        auto micros = [](const timeval& t) { return long(t.tv_sec) * 1000000 + long(t.tv_usec); };
        rusage mine{};
        ::getrusage(RUSAGE_THREAD, &mine);
        return std::make_tuple(now.ru_nvcsw, now.ru_nivcsw, micros(now.ru_utime) + micros(now.ru_stime), mine.ru_nvcsw);
    };
    const auto before = usage();
    for (int i = 0; i < times; ++i) {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }
    const auto after = usage();
    std::cout << std::get<0>(after) - std::get<0>(before) << " " << std::get<1>(after) - std::get<1>(before) << " "
              << std::get<2>(after) - std::get<2>(before) << " " << std::get<3>(after) - std::get<3>(before) << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const std::string name = argv[1];
    HANDLE mutex = CreateMutexW(nullptr, FALSE, std::u16string(name.begin(), name.end()).c_str());
    if (!mutex) return 1;
    for (std::string command; std::getline(std::cin, command);) {
        if (command == "hold") {
            WaitForSingleObject(mutex, INFINITE);
            std::cout << "held" << std::endl;
        } else if (command == "release") {
            ReleaseMutex(mutex);
            std::cout << "released" << std::endl;
        } else if (command == "handover") {
            std::cout << "waiting" << std::endl;
            WaitForSingleObject(mutex, INFINITE);
            const std::int64_t woke = nowNanos();
            std::cout << woke - readTime() << std::endl;
            ReleaseMutex(mutex);
        } else if (command == "pipe") {
            std::cout << "waiting" << std::endl;
            const std::int64_t sent = readTime();
            std::cout << nowNanos() - sent << std::endl;
        } else if (command.rfind("cycle ", 0) == 0) {
            cycle(mutex, std::stoi(command.substr(6)));
        } else if (command.rfind("retake ", 0) == 0) {
            retake(mutex, std::stoi(command.substr(7)));
        }
    }
    CloseHandle(mutex);
    return 0;
}
