#include "VirtualDisplay.h"

#include "RunFiles.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/random.h>
#include <unistd.h>

namespace run {

namespace {

// The descriptors Xvfb gets: where it writes the display number it took, and the run folder.
constexpr int kDisplayFd = 3;
constexpr int kFolderFd = 4;

// An X authority entry for any display on this machine: family "any" (0xFFFF), no address, no
// display number, "MIT-MAGIC-COOKIE-1" and the key (each a big-endian length and its bytes).
std::string authorityEntry(const unsigned char (&key)[16]) {
    std::string entry;
    auto counted = [&](const std::string& bytes) {
        entry += static_cast<char>(bytes.size() >> 8);
        entry += static_cast<char>(bytes.size() & 0xFF);
        entry += bytes;
    };
    entry += "\xff\xff";
    counted("");
    counted("");
    counted("MIT-MAGIC-COOKIE-1");
    counted(std::string(reinterpret_cast<const char*>(key), sizeof key));
    return entry;
}

// Why Xvfb did not start: its fatal error, after what can be thousands of lines of display
// numbers tried; without one, its last lines. Its "(EE)" marks and line breaks go.
std::string reasonIn(const std::string& logPath) {
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    std::string line;
    std::size_t fatal = std::string::npos;
    while (std::getline(in, line)) {
        if (fatal == std::string::npos && line.rfind("Fatal server error:", 0) == 0) fatal = lines.size();
        lines.push_back(line);
    }
    const std::size_t from = fatal != std::string::npos ? fatal : lines.size() > 3 ? lines.size() - 3 : 0;
    std::string reason;
    for (std::size_t i = from; i < lines.size(); ++i) reason += lines[i] + " ";
    for (std::size_t at; (at = reason.find("(EE)")) != std::string::npos;)
        reason.erase(at, reason.compare(at, 5, "(EE) ") == 0 ? 5 : 4);
    std::string squeezed;
    for (char c : reason)
        if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += c;
    while (!squeezed.empty() && squeezed.back() == ' ') squeezed.pop_back();
    return squeezed;
}

}  // namespace

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(const platform::HeldFolder& runFolder,
                                                      const platform::Folder& logFolder,
                                                      const std::vector<std::string>& environment,
                                                      const WaitFor& waitFor, std::string& error) {
    unsigned char key[16];
    if (::getrandom(key, sizeof key, 0) != static_cast<ssize_t>(sizeof key)) {
        error = std::string("no key for the virtual display: ") + std::strerror(errno);
        return nullptr;
    }
    if (!writeFresh(runFolder, kKey, authorityEntry(key), error)) return nullptr;
    const std::string logPath = logFolder->pathOf("xvfb.log");
    // What Xvfb prints goes on for as long as it runs: kept to the logs' bound.
    std::unique_ptr<CapturedOutput> log = CapturedOutput::open(logFolder, "xvfb.log", error);
    if (!log) return nullptr;
    int told[2];
    const int folder = folderForChild(runFolder);
    if (folder < 0 || ::pipe2(told, O_CLOEXEC) != 0) {
        error = runFolder.path() + ": " + std::strerror(errno);
        if (folder >= 0) ::close(folder);
        return nullptr;
    }
    Child::tStart how;
    // -noreset: an X server resets when its last client leaves, and a client that connects while it
    // does is dropped. The display must outlive its clients: the VNC server may end before the
    // panel connects, and the panel may end and be started again on it.
    how.arguments = {"Xvfb", "-displayfd", std::to_string(kDisplayFd), "-auth", throughDescriptor(kFolderFd, kKey),
                     "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"};
    how.environment = environment;
    const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    how.descriptors = {{0, nothing}, {1, log->writeEnd()}, {2, log->writeEnd()}, {kDisplayFd, told[1]}, {kFolderFd, folder}};
    std::unique_ptr<Child> xvfb = Child::start(how, error);
    for (int fd : {nothing, told[1], folder}) ::close(fd);
    if (!xvfb) {
        ::close(told[0]);
        error = "the virtual display did not start: " + error;
        return nullptr;
    }
    log->takeFrom(*xvfb);
    // Xvfb ended (or stopped here) and all it printed in its log, before its process goes.
    auto end = [&] {
        xvfb->stop();
        log->finish();
    };
    ::fcntl(told[0], F_SETFL, O_NONBLOCK);
    std::string number;
    bool whole = false;
    auto read = [&] {
        char buffer[64];
        ssize_t n;
        while ((n = ::read(told[0], buffer, sizeof buffer)) > 0) number.append(buffer, static_cast<std::size_t>(n));
        whole = number.find('\n') != std::string::npos;
        return whole;
    };
    const eWait waited = waitFor(*xvfb, 30, told[0], read);
    ::close(told[0]);
    number = number.substr(0, number.find('\n'));
    const bool valid = whole && !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
    if (waited == eWait::Stopped) {
        end();
        error.clear();
        return nullptr;
    }
    if (waited == eWait::TimedOut) {
        end();
        error = "the virtual display (Xvfb) did not start within 30 s; its output: " + logPath;
        return nullptr;
    }
    if (waited != eWait::Passed || !valid) {
        end();
        error = "the virtual display (Xvfb) did not start: " + reasonIn(logPath) + " (its output: " + logPath + ")";
        return nullptr;
    }
    return std::unique_ptr<VirtualDisplay>(
        new VirtualDisplay(std::move(xvfb), std::move(log), ":" + number, runFolder.pathOf(kKey), logPath));
}

VirtualDisplay::~VirtualDisplay() {
    xvfb_->stop();
    log_->finish();
}

void VirtualDisplay::finishLog() { log_->finish(); }

}  // namespace run
