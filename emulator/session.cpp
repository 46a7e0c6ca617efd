#include "emulator/session.h"

#include <algorithm>

#include "emulator/command_set.h"

namespace rz740::emu {

Session::Session(ControllerOptions controller, SessionOptions options)
    : controller_(std::move(controller)), options_(options) {}

std::vector<Piece> Session::Received(std::string_view bytes, std::int64_t now) {
    std::vector<Piece> out;
    for (char c : bytes) {
        if (c != '\r') {
            if (c == '\n' && pending_.empty()) continue;
            if (pending_.size() < options_.maxCommandBytes) pending_ += c;
            else overlong_ = true;
            continue;
        }
        std::string command = overlong_ ? std::string(options_.maxCommandBytes + 1, '?') : pending_;
        pending_.clear();
        overlong_ = false;
        commands_.push_back(command);
        for (Piece& p : Answer(command, now)) out.push_back(std::move(p));
    }
    return out;
}

std::vector<Piece> Session::Answer(const std::string& command, std::int64_t now) {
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
    if (has(FaultKind::Silent)) return {};
    return Schedule(Shape(std::move(reply), faults), faults, now);
}

// Prompt, padding and garbage, in that order.
std::string Session::Shape(std::string reply, const std::vector<Fault>& faults) const {
    for (const Fault& f : faults)
        if (f.kind == FaultKind::Prompt && !reply.empty()) reply.back() = f.text.empty() ? '>' : f.text[0];
    for (const Fault& f : faults) {
        if (f.kind != FaultKind::Long || reply.size() >= static_cast<std::size_t>(f.amount)) continue;
        // Pad before the carriage return that ends the value, or before the prompt.
        std::size_t at = reply.size() >= 2 && reply[reply.size() - 2] == '\r' ? reply.size() - 2 : reply.size() - 1;
        reply.insert(at, static_cast<std::size_t>(f.amount) - reply.size(), '#');
    }
    for (const Fault& f : faults)
        if (f.kind == FaultKind::Garbage) reply.insert(0, f.text);
    return reply;
}

std::vector<Piece> Session::Schedule(const std::string& reply, const std::vector<Fault>& faults, std::int64_t now) {
    std::int64_t start = std::max(now, busy_ ? busyUntil_ : now) + options_.replyLatencyMs;
    std::size_t pieces = 1;
    std::int64_t gap = 0;
    for (const Fault& f : faults) {
        if (f.kind == FaultKind::Delay) start += f.amount;
        if (f.kind == FaultKind::Split) {
            pieces = static_cast<std::size_t>(f.amount);
            gap = f.gapMs;
        }
    }
    pieces = std::max<std::size_t>(1, std::min(pieces, reply.size()));
    std::vector<Piece> out;
    std::size_t taken = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        std::size_t size = (reply.size() - taken) / (pieces - i); // as even as the bytes allow
        out.push_back(Piece{start + static_cast<std::int64_t>(i) * gap, reply.substr(taken, size)});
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

std::string Session::TakeStale() {
    std::string bytes;
    bytes.swap(stale_);
    return bytes;
}

void Session::Reset() {
    pending_.clear();
    overlong_ = false;
    busy_ = false;
}

} // namespace rz740::emu
