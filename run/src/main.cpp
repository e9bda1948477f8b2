// zt-run: what `make run` runs (see Run.h).
//
//   zt-run [zt-kernel options...]
#include "Run.h"

#include <climits>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    // The programs it starts are those of its own build: zt-run sits in <build>/run.
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    std::string build = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string(argv[0]);
    build = build.substr(0, build.rfind('/'));
    build = build.substr(0, build.rfind('/'));
    run::Run run(std::vector<std::string>(argv + 1, argv + argc), build);
    return run.main();
}
