#include "emulator/server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <unistd.h>


namespace rz740::emu {

namespace {
constexpr int kIdlePollMs = 200; // also bounds how late a stop request is seen
constexpr std::size_t kMaxQueuedBytes = 2 * kMaxFaultBytes; // replies waiting for the host
constexpr std::size_t kMaxInputLine = 65536;                 // a fault line on standard input

std::int64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t UnixMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void Complain(const std::string& line) {
    std::fputs(("rz740-emulator: " + line + "\n").c_str(), stderr);
    std::fflush(stderr);
}
} // namespace

// 0 when serving; otherwise the exit code: 1 without a terminal, 2 when the
// first link cannot be made (at the start that is a bad option).
int Server::Plug(bool first) {
    std::string error;
    if (!pty_.Open(&error)) {
        Complain(error);
        return 1;
    }
    // The link first: whoever reads the path may use the link at once.
    if (!options_.linkPath.empty() && !Link(&error)) {
        Complain("--link " + error);
        if (first) {
            pty_.Close();
            return 2;
        }
    }
    Say(pty_.slavePath());
    return 0;
}

// Points our link at the current terminal; only a link we made ourselves is replaced.
bool Server::Link(std::string* error) {
    if (!linkedTo_.empty()) RemoveOwnLink(options_.linkPath, linkedTo_);
    linkedTo_.clear();
    if (!MakeLink(options_.linkPath, pty_.slavePath(), error)) return false;
    linkedTo_ = pty_.slavePath();
    return true;
}

void Server::Unplug() {
    pty_.Close();
    out_.clear();
    queuedBytes_ = 0;
    session_.Reset();
}

// The record's file: one line per entry, flushed, so a reader sees it at once.
bool Server::OpenRecord() {
    if (options_.recordPath.empty()) return true;
    record_ = std::fopen(options_.recordPath.c_str(), "w");
    if (!record_) {
        Complain("--record " + EscapeControls(options_.recordPath, 256) + ": cannot write the file");
        return false;
    }
    std::fputs("# rz740-emulator record: ms, unix ms, event, command, reply, sent (escaped)\n", record_);
    std::fflush(record_);
    session_.OnAnswer([this](const Answer& a) {
        std::string line = std::to_string(a.at) + "\t" + std::to_string(UnixMilliseconds()) +
                           (a.unsolicited ? "\tunsolicited\t" : "\tanswer\t") +
                           EscapeBytes(a.command) + "\t" + EscapeBytes(a.reply) + "\t" + EscapeBytes(a.sent) + "\n";
        std::fputs(line.c_str(), record_);
        std::fflush(record_);
    });
    return true;
}

void Server::Apply(const Fault& fault, std::int64_t now) {
    session_.Inject(fault);
    std::string stale = session_.TakeStale(now);
    if (!stale.empty()) Queue({Piece{now, stale}});
    if (session_.unplugged() && pty_.isOpen()) Unplug();
    if (!session_.unplugged() && !pty_.isOpen()) Plug(false);
}

bool Server::Command(const std::string& line, std::int64_t now) {
    std::string_view text(line);
    std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || text[first] == '#') return true; // blank or a comment
    std::string error;
    std::optional<Fault> fault = ParseFault(text, &error);
    if (!fault) {
        Complain(error);
        return false;
    }
    Say("ok " + DescribeFault(*fault));
    Apply(*fault, now);
    return true;
}

void Server::Queue(std::vector<Piece> pieces) {
    for (Piece& p : pieces) {
        // A host that writes and never reads overflows the controller's output, as on a real line.
        if (p.bytes.size() > kMaxQueuedBytes - queuedBytes_) continue;
        queuedBytes_ += p.bytes.size();
        auto later = std::upper_bound(out_.begin(), out_.end(), p.at,
                                      [](std::int64_t t, const Piece& q) { return t < q.at; });
        out_.insert(later, std::move(p));
    }
}

// Writes every piece that is due; what the terminal does not take waits.
void Server::Flush(std::int64_t now) {
    while (pty_.isOpen() && !out_.empty() && out_.front().at <= now) {
        std::string& bytes = out_.front().bytes;
        long n = pty_.Write(bytes.data(), bytes.size());
        if (n <= 0) return;
        bytes.erase(0, static_cast<std::size_t>(n));
        queuedBytes_ -= static_cast<std::size_t>(n);
        if (bytes.empty()) out_.pop_front();
    }
}

int Server::PollTimeout(std::int64_t now) const {
    if (out_.empty()) return kIdlePollMs;
    std::int64_t wait = out_.front().at - now;
    return static_cast<int>(std::clamp<std::int64_t>(wait, 1, kIdlePollMs));
}

void Server::ReadHost(std::int64_t now) {
    char buffer[4096];
    long n = pty_.Read(buffer, sizeof buffer);
    if (n > 0) Queue(session_.Received(std::string_view(buffer, static_cast<std::size_t>(n)), now));
}

bool Server::ReadInput(std::int64_t now) {
    char buffer[1024];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0) return errno == EINTR || errno == EAGAIN;
    if (n == 0) {
        if (!input_.empty() && !skippingLine_) Command(input_, now);
        input_.clear();
        return false;
    }
    input_.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t end; (end = input_.find('\n')) != std::string::npos;) {
        std::string line = input_.substr(0, end);
        input_.erase(0, end + 1);
        if (!skippingLine_) Command(line, now);
        skippingLine_ = false; // the end of the overlong line
    }
    // A line without end would otherwise grow without bound.
    if (input_.size() > kMaxInputLine) {
        if (!skippingLine_) Complain("a line of standard input over " + std::to_string(kMaxInputLine) + " bytes is skipped");
        skippingLine_ = true;
        input_.clear();
    }
    return true;
}

int Server::Run(volatile std::sig_atomic_t& stop) {
    if (!OpenRecord()) return 2;
    if (int failed = Plug(true)) return failed;
    for (const Fault& f : options_.faults) {
        Say("ok " + DescribeFault(f));
        Apply(f, SteadyMilliseconds());
    }
    while (!stop) {
        std::int64_t now = SteadyMilliseconds();
        Flush(now);
        pollfd fds[2] = {{pty_.isOpen() ? pty_.masterFd() : -1, POLLIN, 0},
                         {inputOpen_ ? STDIN_FILENO : -1, POLLIN, 0}};
        int ready = ::poll(fds, 2, PollTimeout(now));
        if (ready < 0 && errno != EINTR) {
            Complain("poll failed");
            break;
        }
        now = SteadyMilliseconds();
        if (ready > 0 && (fds[0].revents & POLLIN)) ReadHost(now);
        if (ready > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL))) {
            inputOpen_ = ReadInput(now);
            if (!inputOpen_ && options_.exitOnEof) break;
        }
    }
    pty_.Close();
    if (!linkedTo_.empty()) RemoveOwnLink(options_.linkPath, linkedTo_);
    session_.OnAnswer(nullptr);
    if (record_) std::fclose(record_);
    return 0;
}

} // namespace rz740::emu
