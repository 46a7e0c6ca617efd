// One opened controller: its identifying text, its port (the device it
// opened and the generation of the link it opened there) and its command
// table, and the operations that run one command each. Every operation
// returns a PortResult; the exports turn it into their numbers.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "command/command_table.h"
#include "command/pid_tuple.h"
#include "transport/transport.h"

namespace rz740 {

constexpr std::size_t kReplySize = 256;
using ReplyBuffer = char[kReplySize];

// The whole reply of a Query, prompt included, up to its NUL.
std::string_view WholeReply(const ReplyBuffer& reply);

// The reply text of a successful Query: what precedes the first ">", or the
// whole reply when it holds none (a reply ended by "<").
std::string_view ReplyText(std::string_view wholeReply);
inline std::string_view ReplyText(const ReplyBuffer& reply) { return ReplyText(WholeReply(reply)); }

// Whether a reply can be this query's answer (a ReplyCheck): a float
// query's text begins with a number, an integer query's with an integer that
// no decimal point follows (a fraction is no integer quantity's answer, but
// another query's read out of turn).
bool FloatReply(std::string_view wholeReply);
bool IntegerReply(std::string_view wholeReply);

class Instrument {
public:
    Instrument() = default;
    // Closes the port when the Instrument holds one.
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Opens the controller's port through the transport and keeps a copy of
    // text. kOk, or the transport's failure with no port held. May throw
    // std::bad_alloc after the port is open; the destructor then closes it.
    PortResult OpenPort(const char* text, const char* product, const char* maker, std::uint32_t baudRate,
                        int timeoutSeconds);

    // Lets go of the port once: the first call closes it unless the link is
    // no longer this Instrument's (its device was closed, moved or removed
    // since), later ones and the destructor do nothing. Waits for no
    // exchange: one running on another thread ends on its handle, which then
    // closes; calls after it fail with kNotOpen.
    void ClosePort();
    // At unload: the port is neither closed now nor by the destructor.
    void Forsake() { portHeld_ = false; }

    const std::string& PortName() const { return portName_; }
    // The id of the device it opened; -1 when it holds none.
    std::int32_t PortHandle() const { return port_.device ? port_.device->id() : -1; }
    // Whether the link it opened is still its device's current one.
    bool IsLive() const { return port_.device && PortIsLive(port_); }
    const CommandTable& Commands() const { return commands_; }

    // Sends the setting id with value in place of its "%d".
    PortResult Set(std::int32_t id, std::int32_t value);
    // Sends the text of id unchanged.
    PortResult Execute(std::int32_t id);
    // Sends the query id; the reply, prompt included, NUL-terminated into
    // reply, unless check rejects it (kMalformedReply).
    PortResult Query(std::int32_t id, ReplyBuffer& reply, ReplyCheck check = nullptr);
    // Query, then the reply text by atof rules; value written only on success.
    PortResult GetFloat(std::int32_t id, float* value);
    // Query, then the reply text by atoi rules (a reply with a fraction fails); value written only on success.
    PortResult GetInt(std::int32_t id, std::int32_t* value);
    // Query, then the reply text and a NUL into text (at least kReplySize bytes).
    PortResult GetText(std::int32_t id, char* text);
    // One of the four PID-tuple queries (PID1, PID2, APID1PAR, APID2PAR) read
    // by ParsePIDTuple; any other id is refused with kBadArgument before sending.
    PortResult GetPIDTuple(std::int32_t id, float* p, float* i, float* d, std::int32_t* period);

private:
    std::string portName_;
    OpenedPort port_;                   // set once by OpenPort, before the Instrument is shared
    std::atomic<bool> portHeld_{false}; // the link is ours to let go of
    CommandTable commands_;
};

// Writes text into command (kReplySize bytes) with value in place of its
// first "%d", or unchanged when it has none; always NUL-terminated, never
// longer than the buffer.
void FormatCommand(std::string_view text, std::int32_t value, ReplyBuffer& command);

} // namespace rz740
