// One host's conversation with the emulated controller, independent of how
// the bytes travel: it collects the bytes a host writes into commands (each
// ends with a carriage return), runs them on the model at the time they
// complete, shapes each reply by the injected faults and says when each
// piece of it arrives. EmulatorLine (in process) and rz740-emulator (over a
// pseudo-terminal) both carry a Session.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/controller.h"
#include "emulator/fault.h"

namespace rz740::emu {

// Bytes that arrive at the host at time `at` (the caller's milliseconds).
struct Piece {
    std::int64_t at;
    std::string bytes;
};

// One entry of the session's record: a command and what the controller made
// of it, or bytes that went out unasked (a "stale" fault).
struct Answer {
    std::int64_t at = 0;      // the caller's milliseconds: when the command was complete, or the bytes went out
    bool unsolicited = false; // bytes that no command asked for
    std::string command;      // without its carriage return
    std::string reply;        // the controller's own reply, before the faults shaped it
    std::string sent;         // what the host was sent for it (shaped); empty when nothing was
};

struct SessionOptions {
    std::int64_t replyLatencyMs = 1;     // from the command's carriage return to its first reply byte
    std::size_t maxCommandBytes = 1024;  // a longer command is answered as not defined
};

class Session {
public:
    explicit Session(ControllerOptions controller = {}, SessionOptions options = {});

    // Bytes that the host wrote at time now; the reply pieces they cause, in time order.
    // A command's leading line feeds are dropped, so "\r\n" line ends work too; an
    // empty command answers the prompt alone. Nothing answers while unplugged.
    std::vector<Piece> Received(std::string_view bytes, std::int64_t now);

    // Injects a fault (see fault.h for what each kind does).
    void Inject(const Fault& fault);
    // Bytes of "stale" faults that wait to be delivered at once (at time now,
    // which the record notes); taking them empties the store.
    std::string TakeStale(std::int64_t now = 0);
    bool unplugged() const { return unplugged_; }
    // Reply faults that are still waiting for a reply, and those that apply to every reply.
    const std::vector<Fault>& nextReplyFaults() const { return once_; }
    const std::vector<Fault>& everyReplyFaults() const { return always_; }

    // Forgets a half-received command and the order of pending replies (the port was closed).
    void Reset();

    Controller& controller() { return controller_; }
    const Controller& controller() const { return controller_; }
    // The record: every complete command the host sent with the reply it got,
    // and every unsolicited piece, in order (for tests and soaks); beyond
    // 65536 entries the oldest half is dropped.
    const std::vector<Answer>& answers() const { return answers_; }
    // Called with each entry as it is recorded (rz740-emulator --record writes them out).
    void OnAnswer(std::function<void(const Answer&)> sink) { sink_ = std::move(sink); }

private:
    std::vector<Piece> Reply(const std::string& command, std::int64_t now, Answer& answer);
    void Record(Answer answer);
    std::string Shape(std::string reply, const std::vector<Fault>& faults) const;
    std::vector<Piece> Schedule(const std::string& reply, const std::vector<Fault>& faults, std::int64_t now);

    Controller controller_;
    SessionOptions options_;
    std::string pending_;
    bool overlong_ = false;
    std::vector<Fault> once_;
    std::vector<Fault> always_;
    std::string stale_;
    bool unplugged_ = false;
    bool busy_ = false;
    std::int64_t busyUntil_ = 0; // replies keep their order: one starts after the last piece of the previous
    std::vector<Answer> answers_;
    std::function<void(const Answer&)> sink_;
};

} // namespace rz740::emu
