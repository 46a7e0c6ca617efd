// The pseudo-terminal that rz740-emulator serves: its master side, raw, and
// the slave's path for a host program to open. The unit also keeps the slave
// open itself, so that the master never sees a hang-up while no host has the
// port open.
#pragma once

#include <cstddef>
#include <string>

namespace rz740::emu {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal() { Close(); }

    // Opens a fresh pair in raw mode, the master non-blocking; false with a message.
    bool Open(std::string* error);
    // Closes both sides: a host that has the slave open sees a hang-up.
    void Close();
    bool isOpen() const { return master_ >= 0; }
    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Bytes the host wrote: the count, 0 when none wait, -1 on failure.
    long Read(char* destination, std::size_t count);
    // Bytes for the host: the count taken (possibly fewer, 0 when the queue is full), -1 on failure.
    long Write(const char* bytes, std::size_t count);

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

// Creates a symbolic link at `link` to target; false with a message, also when
// anything is there already (a path the user has is never replaced).
bool MakeLink(const std::string& link, const std::string& target, std::string* error);
// Removes the link at `link` only while it is a symbolic link to target, the one this program made.
void RemoveOwnLink(const std::string& link, const std::string& target);

} // namespace rz740::emu
