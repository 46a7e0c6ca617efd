/*
 * Turns the bytes a host writes into commands, and each command into reply pieces with arrival
 * times. A carriage return completes a command; Reply runs it on the controller, Shape bends the
 * text by the faults, Schedule times it, and Record keeps the outcome. Inject stores reply faults
 * until a Reply collects them, so a fault must be injected before the carriage return of the
 * command it should affect. Schedule also remembers when the last piece arrives, which holds back
 * the next reply until Reset drops that order.
 */
#include "emulator/session.h"

#include <algorithm>
#include <climits>

#include "emulator/command_set.h"

namespace rz740::emu {

namespace {
// Time t plus ms (not negative), stopping at the end of time rather than wrapping into the past.
std::int64_t Later(std::int64_t t, std::int64_t ms) { return t > INT64_MAX - ms ? INT64_MAX : t + ms; }

// A fault's number within its bounds: faults built in code are not checked by the parser.
std::int64_t Bounded(std::int64_t value, std::int64_t low, std::int64_t high) { return std::clamp(value, low, high); }

// The entries a session's record keeps; a long-running emulator drops the oldest half beyond this.
constexpr std::size_t kKeptAnswers = 65536;
} // namespace

Session::Session(ControllerOptions controller, SessionOptions options)
    : controller_(std::move(controller)), options_(options) {}

// pending_ and overlong_ outlive the call, so a command may arrive split over several calls;
// commands completed in one call share the same now.
std::vector<Piece> Session::Received(std::string_view bytes, std::int64_t now) {
    std::vector<Piece> out;
    for (char c : bytes) {
        if (c != '\r') {
            if (c == '\n' && pending_.empty()) continue;
            if (pending_.size() < options_.maxCommandBytes) pending_ += c;
            else overlong_ = true;
            continue;
        }
        Answer answer;
        answer.at = now;
        // The excess bytes are gone, so a filler one byte over the limit replaces the command:
        // with a limit of 1024 it has 1025 bytes, and the length check in Reply refuses it.
        answer.command = overlong_ ? std::string(options_.maxCommandBytes + 1, '?') : pending_;
        pending_.clear();
        overlong_ = false;
        for (Piece& p : Reply(answer.command, now, answer)) {
            answer.sent += p.bytes;
            out.push_back(std::move(p));
        }
        Record(std::move(answer));
    }
    return out;
}

void Session::Record(Answer answer) {
    // Dropping 32768 entries at once means the costly shift at a vector's front happens once per
    // 32768 records, not for each one.
    if (answers_.size() >= kKeptAnswers) answers_.erase(answers_.begin(), answers_.begin() + kKeptAnswers / 2);
    answers_.push_back(std::move(answer));
    if (sink_) sink_(answers_.back());
}

std::vector<Piece> Session::Reply(const std::string& command, std::int64_t now, Answer& answer) {
    // Leaves before once_ is cleared and before the model is touched: the command is recorded
    // without a reply, and waiting faults stay for the first command after the plug returns.
    if (unplugged_) return {};
    std::vector<Fault> faults = always_;
    faults.insert(faults.end(), once_.begin(), once_.end());
    once_.clear();
    auto has = [&](FaultKind k) {
        return std::any_of(faults.begin(), faults.end(), [&](const Fault& f) { return f.kind == k; });
    };
    controller_.AdvanceTo(now);
    std::string reply;
    if (has(FaultKind::Undefined) || command.size() > options_.maxCommandBytes) reply = std::string(kUndefinedReply);
    else if (command.empty()) reply = ">";
    else reply = controller_.Execute(command); // a silent controller still carries the command out
    answer.reply = reply;
    if (has(FaultKind::Silent)) return {};
    return Schedule(Shape(std::move(reply), faults), faults, now);
}

// Prompt, padding and garbage, in that order.
std::string Session::Shape(std::string reply, const std::vector<Fault>& faults) const {
    for (const Fault& f : faults)
        if (f.kind == FaultKind::Prompt && !reply.empty()) reply.back() = f.text.empty() ? '>' : f.text[0];
    // A Long fault of 10 on "25.0\r>" (6 bytes) inserts 4 characters at index 4, giving
    // "25.0####\r>"; a bare ">" is padded at index 0.
    for (const Fault& f : faults) {
        auto length = static_cast<std::size_t>(Bounded(f.amount, 0, kMaxFaultBytes));
        if (f.kind != FaultKind::Long || reply.size() >= length) continue;
        // Pad before the carriage return that ends the value, or before the prompt.
        std::size_t at = reply.size() >= 2 && reply[reply.size() - 2] == '\r' ? reply.size() - 2 : reply.size() - 1;
        reply.insert(at, length - reply.size(), '#');
    }
    for (const Fault& f : faults)
        if (f.kind == FaultKind::Garbage) reply.insert(0, f.text);
    return reply;
}

std::vector<Piece> Session::Schedule(const std::string& reply, const std::vector<Fault>& faults, std::int64_t now) {
    // With busyUntil_ at 120, now at 100 and a latency of 1, the reply starts at 121.
    std::int64_t start = Later(std::max(now, busy_ ? busyUntil_ : now), Bounded(options_.replyLatencyMs, 0, kMaxFaultMs));
    std::size_t pieces = 1;
    std::int64_t gap = 0;
    for (const Fault& f : faults) {
        if (f.kind == FaultKind::Delay) start = Later(start, Bounded(f.amount, 0, kMaxFaultMs));
        if (f.kind == FaultKind::Split) {
            pieces = static_cast<std::size_t>(Bounded(f.amount, 1, kMaxFaultBytes));
            gap = Bounded(f.gapMs, 0, kMaxFaultMs);
        }
    }
    // No more pieces than bytes, so a reply is not cut into empty ones, and at least one, so
    // out.back() below exists.
    pieces = std::max<std::size_t>(1, std::min(pieces, reply.size()));
    std::vector<Piece> out;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        // 7 bytes in 3 pieces give 7/3 = 2, then 5/2 = 2, then 3/1 = 3.
        std::size_t size = (reply.size() - taken) / (pieces - i); // as even as the bytes allow
        out.push_back(Piece{Later(start, static_cast<std::int64_t>(i) * gap), reply.substr(taken, size)});
        taken += size;
    }
    busy_ = true;
    busyUntil_ = out.back().at;
    return out;
}

void Session::Inject(const Fault& fault) {
    switch (fault.kind) {
    case FaultKind::Stale: stale_ += fault.text; return;
    case FaultKind::Error: controller_.SetInjectedBits(static_cast<int>(fault.amount), controller_.injectedWarningBits()); return;
    case FaultKind::Warning: controller_.SetInjectedBits(controller_.injectedErrorBits(), static_cast<int>(fault.amount)); return;
    case FaultKind::Unplug: unplugged_ = true; return;
    case FaultKind::Plug: unplugged_ = false; return;
    case FaultKind::Clear:
        once_.clear();
        always_.clear();
        stale_.clear();
        unplugged_ = false;
        controller_.SetInjectedBits(0, 0);
        return;
    default: (fault.persistent ? always_ : once_).push_back(fault); return;
    }
}

std::string Session::TakeStale(std::int64_t now) {
    std::string bytes;
    bytes.swap(stale_);
    if (bytes.empty()) return bytes;
    Answer unasked;
    unasked.at = now;
    unasked.unsolicited = true;
    unasked.sent = bytes;
    Record(std::move(unasked));
    return bytes;
}

// Faults, record, plug state and model survive a reset. busyUntil_ keeps its old value, which
// Schedule ignores while busy_ is false.
void Session::Reset() {
    pending_.clear();
    overlong_ = false;
    busy_ = false;
}

} // namespace rz740::emu
