#include "LiveView.h"

#include "RunFiles.h"
#include "VirtualDisplay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace run {

namespace {

// The descriptor of the run folder that x11vnc gets.
constexpr int kFolderFd = 3;

// Eight letters and digits: what the VNC password holds.
bool newPassword(std::string& password) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    while (password.size() < 8) {
        unsigned char byte = 0;
        if (::getrandom(&byte, 1, 0) != 1) return false;
        if (byte < 62 * 4) password += kLetters[byte % 62];
    }
    return true;
}

// Stores the password in the VNC server's form at name in the run folder, by x11vnc itself (given
// it on its input, never on a command line).
bool storeServerPassword(const platform::HeldFolder& runFolder, const std::string& password,
                         const std::vector<std::string>& environment, const WaitFor& waitFor, std::string& error) {
    std::string made;
    const int fd = runFolder.createBeside(LiveView::kServerPassword, made, error);
    if (fd < 0) return false;
    ::close(fd);
    int input[2];
    const int folder = folderForChild(runFolder);
    const int nothing = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (::pipe2(input, O_CLOEXEC) != 0) input[0] = input[1] = -1;
    Child::tStart how;
    how.arguments = {"x11vnc", "-storepasswd", throughDescriptor(kFolderFd, made)};
    how.environment = environment;
    how.descriptors = {{0, input[0]}, {1, nothing}, {2, nothing}, {kFolderFd, folder}};
    how.parentDeathSignal = SIGKILL;
    std::unique_ptr<Child> store = input[0] >= 0 && folder >= 0 ? Child::start(how, error) : nullptr;
    for (int f : {input[0], folder, nothing})
        if (f >= 0) ::close(f);
    if (store) {
        const std::string answers = password + "\n" + password + "\ny\n";
        [[maybe_unused]] ssize_t n = ::write(input[1], answers.data(), answers.size());
    }
    if (input[1] >= 0) ::close(input[1]);
    if (store && waitFor(*store, 30, -1, [] { return false; }) == eWait::Stopped) {
        ::unlinkat(runFolder.fd(), made.c_str(), 0);
        error.clear();
        return false;
    }
    struct stat st{};
    const bool stored = store && store->ended() && ::fstatat(runFolder.fd(), made.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        st.st_size > 0;
    if (!stored) {
        ::unlinkat(runFolder.fd(), made.c_str(), 0);
        error = "x11vnc did not store the live view's password; no live view";
        return false;
    }
    return runFolder.replace(made, LiveView::kServerPassword, error);
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

std::set<std::string> listeningAddresses(pid_t pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::set<std::string> sockets;
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator(proc + "/fd", failed)) {
        std::error_code unread;
        const std::string target = std::filesystem::read_symlink(entry.path(), unread).string();
        if (target.rfind("socket:[", 0) == 0) sockets.insert(target.substr(8, target.size() - 9));
    }
    std::set<std::string> addresses;
    for (const int family : {AF_INET, AF_INET6}) {
        std::istringstream table(contentsOf(proc + (family == AF_INET ? "/net/tcp" : "/net/tcp6")));
        std::string line;
        std::getline(table, line);  // the names of the columns
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, skip, inode;
            fields >> slot >> local >> remote >> state;
            for (int i = 0; i < 5; ++i) fields >> skip;
            fields >> inode;
            const std::size_t colon = local.find(':');
            if (state != "0A" || sockets.count(inode) == 0 || colon == std::string::npos) continue;
            // The address as its bytes in words of this machine's order, each in hexadecimal.
            unsigned char bytes[16] = {};
            for (std::size_t word = 0; word < 4 && (word + 1) * 8 <= colon; ++word) {
                const auto value = static_cast<std::uint32_t>(std::strtoul(local.substr(word * 8, 8).c_str(), nullptr, 16));
                std::memcpy(bytes + word * 4, &value, sizeof value);
            }
            char text[INET6_ADDRSTRLEN] = {};
            ::inet_ntop(family, bytes, text, sizeof text);
            const std::string port = std::to_string(std::strtoul(local.c_str() + colon + 1, nullptr, 16));
            addresses.insert(family == AF_INET ? std::string(text) + ":" + port : "[" + std::string(text) + "]:" + port);
        }
    }
    return addresses;
}

std::unique_ptr<LiveView> LiveView::start(const platform::Folder& runFolder, const platform::Folder& logFolder,
                                          const std::string& display, const std::vector<std::string>& base,
                                          const WaitFor& waitFor, std::string& error) {
    const std::vector<std::string> environment =
        environmentWith(base, {"XAUTHORITY=" + throughDescriptor(kFolderFd, VirtualDisplay::kKey)});
    std::string password;
    if (!newPassword(password)) {
        error = std::string("no password for the live view: ") + std::strerror(errno);
        return nullptr;
    }
    if (!writeFresh(*runFolder, kPassword, password + "\n", error)) return nullptr;
    if (!storeServerPassword(*runFolder, password, environment, waitFor, error)) return nullptr;

    // Its standard output says the port it took; its messages go to its log.
    const std::string logPath = logFolder->pathOf("x11vnc.log");
    const int output = openFresh(*runFolder, kPort, error);
    // What it prints goes on for as long as it runs: kept to the logs' bound.
    std::unique_ptr<CapturedOutput> log = output < 0 ? nullptr : CapturedOutput::open(logFolder, "x11vnc.log", error);
    const int folder = !log ? -1 : folderForChild(*runFolder);
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::unique_ptr<Child> vnc;
    if (folder >= 0) {
        Child::tStart how;
        // -noshm: the server would read the display through some thirty shared memory segments of
        // its own, which it removes only when it ends by a signal it can catch; killed, it would
        // leave them all to the system until the next boot. Through the display's connection
        // alone it leaves nothing, at a cost a virtual display on this machine does not feel.
        // -localhost alone listens on [::1] as well (where another user may hold the port, and
        // where a viewer told "localhost" may go); -listen alone, on every IPv6 address.
        how.arguments = {"x11vnc", "-display", display, "-localhost", "-listen", "127.0.0.1", "-noipv6", "-rfbauth",
                         throughDescriptor(kFolderFd, kServerPassword), "-forever", "-shared", "-quiet",
                         "-noshm", "-autoport", "5900"};
        how.environment = environment;
        how.descriptors = {{0, nothing}, {1, output}, {2, log->writeEnd()}, {kFolderFd, folder}};
        // SIGTERM runs a clean-up in x11vnc's signal handler that calls the X library, which hangs
        // for good when the signal came in the middle of a call to it (as it mostly does while a
        // viewer is connected and the screen is read for it); SIGINT only marks the end, which its
        // main loop then makes. Nothing it holds needs an orderly end (no shared memory: -noshm),
        // so it is not waited for long, and killed outright when the run is.
        how.stopSignal = SIGINT;
        how.graceMs = 1000;
        how.parentDeathSignal = SIGKILL;
        vnc = Child::start(how, error);
    }
    if (log && folder < 0) error = runFolder->path() + ": " + std::strerror(errno);
    for (int f : {output, folder, nothing})
        if (f >= 0) ::close(f);
    if (!vnc) return nullptr;
    log->takeFrom(*vnc);
    // The server ended (or stopped here) and all it printed in its log, before its process goes.
    auto end = [&] {
        vnc->stop();
        log->finish();
    };
    int port = 0;
    const eWait waited = waitFor(*vnc, 30, -1, [&] {
        const std::string said = contentsIn(*runFolder, kPort);
        const std::size_t at = said.find("PORT=");
        if (at == std::string::npos || said.find('\n', at) == std::string::npos) return false;
        port = std::atoi(said.c_str() + at + 5);
        return true;
    });
    if (waited == eWait::Stopped) {
        end();
        error.clear();
        return nullptr;
    }
    if (waited != eWait::Passed || port <= 0) {
        end();
        error = "the VNC server did not start; see " + logPath;
        return nullptr;
    }
    const std::string offered = "127.0.0.1:" + std::to_string(port);
    std::set<std::string> addresses = listeningAddresses(vnc->pid());
    if (addresses.erase(offered) == 0) {
        // Another program holds the port it names: a viewer there would meet that program.
        end();
        error = "port " + std::to_string(port) + " on 127.0.0.1 is not the VNC server's own; no live view (see " +
                logPath + ")";
        return nullptr;
    }
    if (!addresses.empty()) {
        // The run gives one address: the server must be reachable there alone.
        end();
        std::string others;
        for (const std::string& address : addresses) others += (others.empty() ? "" : ", ") + address;
        error = "the VNC server listens on " + others + " as well as on " + offered + "; no live view (see " +
                logPath + ")";
        return nullptr;
    }
    return std::unique_ptr<LiveView>(new LiveView(runFolder, std::move(vnc), std::move(log), port, logPath));
}

LiveView::~LiveView() {
    vnc_->stop();
    log_->finish();
}

void LiveView::forget() {
    for (const char* name : {kPassword, kServerPassword}) ::unlinkat(runFolder_->fd(), name, 0);
}

}  // namespace run
