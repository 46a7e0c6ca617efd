// The real-time loop of rz740-emulator: a Session served over a
// pseudo-terminal, faults read line by line from standard input.
#pragma once

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "emulator/pty.h"
#include "emulator/session.h"

namespace rz740::emu {

struct ServeOptions {
    std::string linkPath;      // also a symbolic link to the slave here, when not empty
    bool exitOnEof = false;    // end when standard input ends
    std::vector<Fault> faults; // injected before the first command
    std::string recordPath;    // when not empty: every answer and unsolicited piece is written here (see Run)
};

class Server {
public:
    Server(Session& session, ServeOptions options) : session_(session), options_(std::move(options)) {}

    // Opens the pseudo-terminal, prints its path and serves until stop is set
    // (or standard input ends, when asked). The process exit code. With a
    // record path, that file is created (or emptied) first and gets one line
    // per entry of the session's record, as it happens:
    //   MS<TAB>UNIX_MS<TAB>answer<TAB>COMMAND<TAB>REPLY<TAB>SENT
    //   MS<TAB>UNIX_MS<TAB>unsolicited<TAB><TAB><TAB>SENT
    // MS on the steady clock that times the replies, UNIX_MS the wall clock
    // (for lining the record up with a host's log); the texts escaped as in
    // the fault language (so no tab or line end is left in them); REPLY is
    // the controller's own, SENT what went to the host after the faults
    // shaped it (empty: nothing).
    int Run(volatile std::sig_atomic_t& stop);

    // Runs one line of the fault language from standard input; false for a bad line.
    bool Command(const std::string& line, std::int64_t now);

private:
    int Plug(bool first);
    bool OpenRecord();
    bool Link(std::string* error);
    void Unplug();
    void Apply(const Fault& fault, std::int64_t now);
    void Queue(std::vector<Piece> pieces);
    void Flush(std::int64_t now);
    int PollTimeout(std::int64_t now) const;
    void ReadHost(std::int64_t now);
    bool ReadInput(std::int64_t now); // false at the end of standard input

    Session& session_;
    ServeOptions options_;
    PseudoTerminal pty_;
    std::deque<Piece> out_;
    std::size_t queuedBytes_ = 0; // in out_
    std::string input_;
    bool inputOpen_ = true;
    bool skippingLine_ = false; // the rest of an overlong input line is dropped
    std::string linkedTo_; // the terminal that our link at linkPath points to; empty while we have none
    std::FILE* record_ = nullptr;
};

} // namespace rz740::emu
