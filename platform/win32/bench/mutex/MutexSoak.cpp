// A named mutex under processes killed and stopped at random and damage to its file, run by hand
// for minutes (not a test of the suite): what a user who stops and kills programs meets.
//
//   mutex_soak soak SECONDS [WORKERS [KINDS]]
//       WORKERS processes (8) take one mutex over and over (now and then for 5 ms at most, now and
//       then opening it again) while this one, every 20-200 ms, kills one (and starts another in
//       its place), stops one for 10 ms to 2 s, or damages the mutex's file in one of 13 ways, as
//       KINDS says (k, s, d; "ksd"). Each owner marks the mutex as its own while it holds it, so a
//       second owner, or an owner killed whose next owner was not told WAIT_ABANDONED, is counted.
//       At the end: the longest wait (of all, and of the processes that were not stopped during it)
//       and how often others took the mutex meanwhile, the longest open, the counts.
//   mutex_soak stopped-opens N
//       A process takes the mutex over and over and is stopped N times at a moment chosen at random;
//       each time this process opens the name (CreateMutexW, then OpenMutexW, in turn) and closes
//       it again: how many did not end within 2 s, and the longest.
//
// The platform root is $ZT_PLATFORM_ROOT, as for every program here.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <random>
#include <string>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMostWorkers = 32;
constexpr char16_t kName[] = u"Zt-Soak";
constexpr std::int64_t kLongWait = 2500000000;  // told as it ends, in ns

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void storeMax(std::atomic<std::int64_t>& at, std::int64_t value) {
    std::int64_t seen = at.load();
    while (value > seen && !at.compare_exchange_weak(seen, value)) {
    }
}

// What the workers and this process share, in a mapping of a file of the root.
struct tWorker {
    std::atomic<std::uint32_t> generation{1};  // bumped before the worker is killed
    std::atomic<std::uint64_t> stops{0};       // times it was stopped
    std::atomic<std::int64_t> longest{0};      // its longest wait, ns
    std::atomic<std::uint64_t> overtaken{0};   // takings by others during its longest wait
    std::atomic<std::int64_t> longestRunning{0};  // its longest wait it was not stopped in
    std::atomic<std::uint64_t> overtakenRunning{0};
};

struct tShared {
    std::atomic<std::uint64_t> owner{0};  // (worker + 1) << 32 | its generation, while it owns
    std::atomic<std::uint64_t> takings{0};
    std::atomic<std::uint64_t> abandoned{0};
    std::atomic<std::uint64_t> secondOwners{0};
    std::atomic<std::uint64_t> missedAbandonments{0};
    std::atomic<std::uint64_t> refusedOpens{0};
    std::atomic<std::int64_t> longestOpen{0};
    std::atomic<std::int64_t> start{0};
    tWorker workers[kMostWorkers];
};

tShared* mapShared(const std::string& path, bool create) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
    if (fd < 0 || (create && ::ftruncate(fd, sizeof(tShared)) != 0)) return nullptr;
    void* memory = ::mmap(nullptr, sizeof(tShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (memory == MAP_FAILED) return nullptr;
    return create ? new (memory) tShared : static_cast<tShared*>(memory);
}

// One worker: takes the mutex over and over, and checks it is its only owner.
int work(tShared& shared, int index) {
    std::mt19937 random(std::random_device{}());
    tWorker& me = shared.workers[index];
    const std::uint64_t mark = std::uint64_t(index + 1) << 32 | me.generation.load();
    auto open = [&] {
        const std::int64_t began = now();
        const std::uint64_t stops = me.stops.load();
        HANDLE mutex = CreateMutexW(nullptr, FALSE, kName);
        // Made anew, no process had it open: no mark of an owner of the mutex before stands.
        if (mutex && GetLastError() == ERROR_SUCCESS) shared.owner = 0;
        if (me.stops.load() == stops) storeMax(shared.longestOpen, now() - began);
        if (!mutex) ++shared.refusedOpens;
        return mutex;
    };
    HANDLE mutex = nullptr;
    while (!(mutex = open())) ::usleep(1000);
    for (;;) {
        if (random() % 500 == 0) {
            CloseHandle(mutex);
            while (!(mutex = open())) ::usleep(1000);
        }
        const bool timed = random() % 10 == 0;
        const std::uint64_t takings = shared.takings.load(), stops = me.stops.load();
        const std::int64_t began = now();
        const DWORD answer = WaitForSingleObject(mutex, timed ? 5 : INFINITE);
        const std::int64_t waited = now() - began;
        if (answer != WAIT_OBJECT_0 && answer != WAIT_ABANDONED) continue;
        const std::uint64_t overtaken = shared.takings.fetch_add(1) - takings;
        if (waited > me.longest) {
            me.longest = waited;
            me.overtaken = overtaken;
        }
        if (me.stops.load() == stops && waited > me.longestRunning) {
            me.longestRunning = waited;
            me.overtakenRunning = overtaken;
        }
        if (waited > kLongWait)
            std::printf("long wait: worker %d waited %.3f s from %.3f s, others took it %llu times meanwhile%s\n", index,
                        waited / 1e9, (began - shared.start) / 1e9, static_cast<unsigned long long>(overtaken),
                        me.stops.load() == stops ? "" : " (it was stopped)");
        if (answer == WAIT_ABANDONED) ++shared.abandoned;
        std::uint64_t other = 0;
        if (!shared.owner.compare_exchange_strong(other, mark)) {
            // The owner before left its mark: it must have been killed holding the mutex.
            const int worker = int(other >> 32) - 1;
            const bool alive = worker >= 0 && worker < kMostWorkers &&
                               shared.workers[worker].generation.load() == std::uint32_t(other);
            if (alive) {
                ++shared.secondOwners;
                std::printf("second owner: worker %d beside worker %d\n", index, worker);
            } else if (answer != WAIT_ABANDONED) {
                ++shared.missedAbandonments;
                std::printf("missed abandonment: worker %d after worker %d, killed holding it\n", index, worker);
            }
            shared.owner = mark;
        }
        std::fflush(stdout);
        if (random() % 4 == 2) ::usleep(random() % 500);
        shared.owner = 0;
        ReleaseMutex(mutex);
        if (random() % 3 == 0) ::usleep(random() % 300);
    }
}

// One damage of the mutex's file, of 13 kinds.
void damage(const std::string& path, std::mt19937& random) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    auto fill = [&](off_t at, off_t length, bool randomBytes) {
        std::vector<char> bytes(std::max<off_t>(length, 0), 0);
        if (randomBytes)
            for (char& b : bytes) b = char(random());
        (void)!::pwrite(fd, bytes.data(), bytes.size(), at);
    };
    switch (random() % 13) {
    case 0: (void)!::ftruncate(fd, 0); break;
    case 1: (void)!::ftruncate(fd, 100); break;
    case 2: (void)!::ftruncate(fd, 4096); break;
    case 3: (void)!::ftruncate(fd, 4096 + 100); break;
    case 4: fill(0, size, false); break;
    case 5: fill(0, size, true); break;
    case 6: fill(0, 64, true); break;  // the header
    case 7: fill(0, 64, false); break;
    case 8: fill(4096, size - 4096, true); break;  // the lines
    case 9: fill(4096, size - 4096, false); break;
    case 10: fill(random() % 64, 1, true); break;  // a byte of the header
    case 11: fill(4096 + random() % 1024, 8, true); break;  // 8 bytes of the lines
    case 12: ::unlink(path.c_str()); break;
    }
    ::close(fd);
}

pid_t spawnSelf(const std::vector<std::string>& arguments) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
    _exit(127);
}

int soak(const std::string& root, int seconds, int count, const std::string& kinds) {
    const std::string sharedPath = root + "/soak-shared";
    tShared* shared = mapShared(sharedPath, true);
    if (!shared) return 1;
    shared->start = now();
    std::vector<pid_t> pids(count);
    std::vector<std::int64_t> stoppedUntil(count, 0);
    auto start = [&](int i) { pids[i] = spawnSelf({"mutex_soak", "worker", std::to_string(i), sharedPath}); };
    for (int i = 0; i < count; ++i) start(i);
    std::mt19937 random(std::random_device{}());
    std::uint64_t kills = 0, stops = 0, damages = 0;
    for (const std::int64_t end = now() + std::int64_t(seconds) * 1000000000; now() < end;) {
        ::usleep(20000 + random() % 180000);
        for (int i = 0; i < count; ++i)
            if (stoppedUntil[i] && now() >= stoppedUntil[i]) {
                ::kill(pids[i], SIGCONT);
                stoppedUntil[i] = 0;
            }
        const char kind = kinds[random() % kinds.size()];
        const int i = random() % count;
        if (kind == 'k') {
            ++shared->workers[i].generation;  // before it dies: whoever takes the mutex next sees it gone
            ::kill(pids[i], SIGKILL);
            ::waitpid(pids[i], nullptr, 0);
            stoppedUntil[i] = 0;
            start(i);
            ++kills;
        } else if (kind == 's' && !stoppedUntil[i]) {
            ++shared->workers[i].stops;
            ::kill(pids[i], SIGSTOP);
            stoppedUntil[i] = now() + std::int64_t(10 + random() % 1990) * 1000000;
            ++stops;
        } else if (kind == 'd') {
            damage(root + "/run/mutex/mutex-Zt-Soak", random);
            ++damages;
        }
    }
    for (int i = 0; i < count; ++i) {
        ++shared->workers[i].generation;
        ::kill(pids[i], SIGCONT);
        ::kill(pids[i], SIGKILL);
        ::waitpid(pids[i], nullptr, 0);
    }
    const tWorker* longest = &shared->workers[0];
    const tWorker* longestRunning = &shared->workers[0];
    for (int i = 0; i < count; ++i) {
        if (shared->workers[i].longest > longest->longest) longest = &shared->workers[i];
        if (shared->workers[i].longestRunning > longestRunning->longestRunning) longestRunning = &shared->workers[i];
    }
    std::printf("%llu takings in %d s by %d processes; %llu kills, %llu stops, %llu damages\n"
                "longest wait %.3f s (others took it %llu times meanwhile); of a process not stopped during it %.3f s "
                "(%llu)\n"
                "longest open %.3f s (of a process not stopped during it); %llu opens refused\n"
                "%llu abandoned, %llu second owners, %llu missed abandonments\n",
                static_cast<unsigned long long>(shared->takings.load()), seconds, count,
                static_cast<unsigned long long>(kills), static_cast<unsigned long long>(stops),
                static_cast<unsigned long long>(damages), longest->longest / 1e9,
                static_cast<unsigned long long>(longest->overtaken.load()), longestRunning->longestRunning / 1e9,
                static_cast<unsigned long long>(longestRunning->overtakenRunning.load()),
                shared->longestOpen / 1e9, static_cast<unsigned long long>(shared->refusedOpens.load()),
                static_cast<unsigned long long>(shared->abandoned.load()),
                static_cast<unsigned long long>(shared->secondOwners.load()),
                static_cast<unsigned long long>(shared->missedAbandonments.load()));
    return shared->secondOwners || shared->missedAbandonments ? 1 : 0;
}

// Takes the mutex and lets it go, over and over, for ever.
int retake() {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kName);
    for (;;) {
        WaitForSingleObject(mutex, INFINITE);
        ReleaseMutex(mutex);
    }
}

int stoppedOpens(int rounds) {
    const pid_t taker = spawnSelf({"mutex_soak", "retake"});
    ::usleep(200000);
    std::mt19937 random(std::random_device{}());
    int unended = 0;
    double longestOpen = 0, longest = 0;
    for (int round = 0; round < rounds; ++round) {
        ::usleep(1000 + random() % 19000);
        ::kill(taker, SIGSTOP);
        int status = 0;
        ::waitpid(taker, &status, WUNTRACED);
        const auto began = std::chrono::steady_clock::now();
        auto seconds = [&began] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(); };
        std::atomic<double> opened{0};
        auto call = std::async(std::launch::async, [&] {
            HANDLE mutex = round % 2 ? OpenMutexW(SYNCHRONIZE, FALSE, kName) : CreateMutexW(nullptr, FALSE, kName);
            opened = seconds();
            CloseHandle(mutex);
        });
        if (call.wait_for(std::chrono::seconds(2)) != std::future_status::ready) ++unended;
        longest = std::max(longest, seconds());
        ::kill(taker, SIGCONT);
        call.wait();
        longestOpen = std::max(longestOpen, opened.load());
    }
    ::kill(taker, SIGKILL);
    ::waitpid(taker, nullptr, 0);
    std::printf("%d of %d opens with the taker stopped did not end within 2 s; longest open %.3f s, with its close "
                "%.3f s\n",
                unended, rounds, longestOpen, longest);
    return unended ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* root = std::getenv("ZT_PLATFORM_ROOT");
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "worker" && argc == 4) {
        tShared* shared = mapShared(argv[3], false);
        return shared ? work(*shared, std::atoi(argv[2])) : 1;
    }
    if (mode == "retake") return retake();
    if (!root) {
        std::fprintf(stderr, "mutex_soak: ZT_PLATFORM_ROOT names the platform root to use\n");
        return 2;
    }
    if (mode == "soak" && argc >= 3)
        return soak(root, std::atoi(argv[2]), std::clamp(argc > 3 ? std::atoi(argv[3]) : 8, 1, kMostWorkers),
                    argc > 4 ? argv[4] : "ksd");
    if (mode == "stopped-opens" && argc == 3) return stoppedOpens(std::atoi(argv[2]));
    std::fprintf(stderr, "usage: mutex_soak soak SECONDS [WORKERS [KINDS]] | mutex_soak stopped-opens N\n");
    return 2;
}
