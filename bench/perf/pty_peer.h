// A pseudo-terminal that answers like a controller: every command (ended by
// a carriage return) gets one fixed reply, after a configurable delay.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace rz740::bench {

class PtyPeer {
public:
    explicit PtyPeer(std::string reply = "25.3\r>");
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    // The terminal's path (/dev/pts/N); empty when no terminal could be made.
    const std::string& path() const { return path_; }
    // How long the peer waits before it answers.
    void SetDelayMicroseconds(int us) { delayUs_ = us; }

private:
    void Serve();
    void Answer(int commands);

    std::string reply_;
    std::string path_;
    int master_ = -1;
    int slave_ = -1; // held open, so that the master never reads a hang-up between clients
    std::atomic<int> delayUs_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace rz740::bench
