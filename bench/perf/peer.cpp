// The peer: pseudo-terminals that answer like a controller, in a process of
// their own, as a device is (rz740_perf --child peer N). Every command (ended
// by a carriage return) gets one fixed reply ("25.3\r>"), at once or after a
// set delay.
//
// It prints the N terminals' paths, one a line, then reads commands on its
// standard input, each answered by "ok" once it holds:
//   delay US       every terminal answers US microseconds after a command
//   delay I US     terminal I (0-based) only
// It exits when its standard input ends.
#include "peer.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace rz740::bench {

namespace {

constexpr char kReply[] = "25.3\r>";

std::int64_t NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Terminal {
    int master = -1;
    int slave = -1; // held open, so that the master never reads a hang-up between clients
    std::string path;
    std::int64_t delayNs = 0;
    std::deque<std::int64_t> due; // when each pending reply is to be written
};

bool MakeTerminal(Terminal& t) {
    t.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.master < 0 || grantpt(t.master) != 0 || unlockpt(t.master) != 0) return false;
    const char* name = ptsname(t.master);
    if (name == nullptr) return false;
    t.path = name;
    t.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (t.slave < 0) return false;
    termios raw{};
    tcgetattr(t.slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(t.slave, TCSANOW, &raw);
    return true;
}

void Answer(Terminal& t) {
    ssize_t n = ::write(t.master, kReply, sizeof kReply - 1);
    (void)n; // a client that went away loses its answer
}

// Reads what a client wrote and answers or schedules one reply per command.
void Take(Terminal& t) {
    char bytes[4096];
    ssize_t n = ::read(t.master, bytes, sizeof bytes);
    if (n <= 0) return;
    long commands = std::count(bytes, bytes + n, '\r');
    for (long i = 0; i < commands; ++i) {
        if (t.delayNs == 0 && t.due.empty()) Answer(t);
        else t.due.push_back(NowNs() + t.delayNs);
    }
}

// One control line; false when it is not understood.
bool Control(const std::string& line, std::vector<Terminal>& terminals) {
    long a = -1, b = -1;
    int fields = std::sscanf(line.c_str(), "delay %ld %ld", &a, &b);
    if (fields == 1 && a >= 0) {
        for (Terminal& t : terminals) t.delayNs = a * 1000;
        return true;
    }
    if (fields == 2 && a >= 0 && static_cast<std::size_t>(a) < terminals.size() && b >= 0) {
        terminals[static_cast<std::size_t>(a)].delayNs = b * 1000;
        return true;
    }
    return false;
}

} // namespace

int RunPeer(int count) {
    if (count < 1 || count > 64) {
        std::fprintf(stderr, "rz740_perf: a peer has 1 to 64 terminals\n");
        return 2;
    }
    prctl(PR_SET_TIMERSLACK, 1UL); // wake for a delayed reply when it is due, not 50 us later
    std::vector<Terminal> terminals(static_cast<std::size_t>(count));
    for (Terminal& t : terminals) {
        if (!MakeTerminal(t)) {
            std::perror("rz740_perf_peer: pseudo-terminal");
            return 1;
        }
        std::printf("%s\n", t.path.c_str());
    }
    std::fflush(stdout);
    std::string control;
    std::vector<pollfd> fds(terminals.size() + 1);
    for (;;) {
        std::int64_t next = -1;
        for (const Terminal& t : terminals)
            if (!t.due.empty() && (next < 0 || t.due.front() < next)) next = t.due.front();
        timespec wait{}, *timeout = nullptr;
        if (next >= 0) {
            std::int64_t left = std::max<std::int64_t>(0, next - NowNs());
            wait.tv_sec = static_cast<time_t>(left / 1000000000);
            wait.tv_nsec = static_cast<long>(left % 1000000000);
            timeout = &wait;
        }
        fds[0] = {STDIN_FILENO, POLLIN, 0};
        for (std::size_t i = 0; i < terminals.size(); ++i) fds[i + 1] = {terminals[i].master, POLLIN, 0};
        if (ppoll(fds.data(), fds.size(), timeout, nullptr) < 0) continue;
        std::int64_t now = NowNs();
        for (Terminal& t : terminals)
            while (!t.due.empty() && t.due.front() <= now) {
                t.due.pop_front();
                Answer(t);
            }
        for (std::size_t i = 0; i < terminals.size(); ++i)
            if (fds[i + 1].revents & POLLIN) Take(terminals[i]);
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char bytes[256];
            ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (n <= 0) return 0;
            control.append(bytes, static_cast<std::size_t>(n));
            for (std::size_t end; (end = control.find('\n')) != std::string::npos; control.erase(0, end + 1)) {
                bool ok = Control(control.substr(0, end), terminals);
                std::printf(ok ? "ok\n" : "?\n");
                std::fflush(stdout);
            }
        }
    }
}

PeerProcess::PeerProcess(int terminals) : child_({SelfPath(), "--child", "peer", std::to_string(terminals)}) {
    std::string line;
    for (int i = 0; i < terminals && child_.ReadLine(line); ++i) paths_.push_back(line);
}

bool PeerProcess::Control(const std::string& command) {
    std::string answer;
    return child_.WriteLine(command) && child_.ReadLine(answer) && answer == "ok";
}

bool PeerProcess::SetDelayMicroseconds(int us) { return Control("delay " + std::to_string(us)); }

bool PeerProcess::SetDelayMicroseconds(std::size_t terminal, int us) {
    return Control("delay " + std::to_string(terminal) + " " + std::to_string(us));
}

} // namespace rz740::bench
