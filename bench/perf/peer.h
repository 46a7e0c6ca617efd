// Pseudo-terminal peers that answer like a controller, in a process of their
// own: a serial device does not share the client's process or its threads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "child.h"

namespace rz740::bench {

// The peer process's main: `count` terminals, controlled through standard input.
int RunPeer(int count);

// A running peer process and its terminals.
class PeerProcess {
public:
    explicit PeerProcess(int terminals);
    bool ok() const { return !paths_.empty(); }
    // The terminals' paths (/dev/pts/N).
    const std::vector<std::string>& paths() const { return paths_; }
    // How long every terminal, or one, waits before it answers; false when the peer did not confirm.
    bool SetDelayMicroseconds(int us);
    bool SetDelayMicroseconds(std::size_t terminal, int us);

private:
    bool Control(const std::string& command);
    Child child_;
    std::vector<std::string> paths_;
};

} // namespace rz740::bench
