// zt-run: what `make run` runs (see Run.h).
//
//   zt-run [zt-kernel options...]
#include "Run.h"

#include "platform/TiedStart.h"

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // Started by `make run`, the run ends with make: killed outright, make can pass nothing on,
    // and what the user killed is make. Its recipe names it (ZT_RUN_TIED_TO=make's process id);
    // a run started by hand is tied to nothing and outlives the shell that started it.
    pid_t starter = 0;
    if (const char* tied = std::getenv("ZT_RUN_TIED_TO")) {
        starter = static_cast<pid_t>(std::atol(tied));
        ::unsetenv("ZT_RUN_TIED_TO");
        if (starter <= 0 || !platform::tieToParent(SIGTERM, starter)) {
            std::fprintf(stderr, "run: the process that started it (%s) has ended\n", tied);
            return 1;
        }
    }
    // The programs it starts are those of its own build: zt-run sits in <build>/run.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string build = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv[0]);
    build = build.substr(0, build.rfind('/'));
    build = build.substr(0, build.rfind('/'));
    run::Run run(std::vector<std::string>(argv + 1, argv + argc), build, starter);
    return run.main();
}
