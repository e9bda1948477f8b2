#pragma once
// Waits for a Unix socket's path to change, so that a client with no server to talk to sleeps
// until one may have come instead of trying the socket over and over: inotify on the socket's
// folder, or on the folder above while that folder does not exist yet. A wait also ends after its
// bound, so that a change the watch cannot see (no inotify, a folder above that does not exist
// either) is found all the same, and at once when the watch is stopped.
#include <chrono>
#include <string>

namespace platform::DETAIL {

class SocketWatch {
public:
    explicit SocketWatch(const std::string& socketPath);
    ~SocketWatch();
    SocketWatch(const SocketWatch&) = delete;
    SocketWatch& operator=(const SocketWatch&) = delete;

    // Returns once the socket was made, replaced or removed since the last wait, once its folder
    // was made, after bound, or at once when stop() was called: true for a change.
    bool wait(std::chrono::milliseconds bound);
    // Ends the wait in progress and every later one; from any thread.
    void stop();

private:
    void watch();
    bool readEvents();

    std::string folder_;   // the socket's folder
    std::string name_;     // the socket's name in it
    std::string parent_;   // the folder above it
    std::string folderName_;  // its name there
    int inotify_ = -1;
    int stop_ = -1;  // an eventfd, readable once stopped
    int watch_ = -1;
    bool watchingFolder_ = false;
};

}  // namespace platform::DETAIL
