// One opened controller: its identifying text, its port handle and its
// command table, and the operations that run one command each. Every
// operation returns 0 or -1; the transport's status codes stop here.
#pragma once

#include <cstddef>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "command/command_table.h"
#include "command/pid_tuple.h"

namespace rz740 {

constexpr std::size_t kReplySize = 256;
using ReplyBuffer = char[kReplySize];

// The whole reply of a Query, prompt included, up to its NUL.
std::string_view WholeReply(const ReplyBuffer& reply);

// The reply text of a successful Query: what precedes the first ">", or the
// whole NUL-terminated reply when it holds none (a reply ended by "<").
std::string_view ReplyText(const ReplyBuffer& reply);

class Instrument {
public:
    Instrument() = default;
    // Closes the port when the Instrument holds one.
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Opens the controller's port through the transport and keeps a copy of
    // text. 0, or -1 with no port held. May throw std::bad_alloc after the
    // port is open; the destructor then closes it.
    int OpenPort(const char* text, const char* product, const char* maker, std::uint32_t baudRate,
                 int timeoutSeconds);

    // Closes the port once: the first call closes it (waiting for a running
    // exchange), later ones and the destructor do nothing. Safe beside the
    // operations on other threads, which then fail with -1.
    void ClosePort();

    const std::string& PortName() const { return portName_; }
    std::int32_t PortHandle() const { return portHandle_; }
    const CommandTable& Commands() const { return commands_; }

    // Sends the setting id with value in place of its "%d".
    int Set(std::int32_t id, std::int32_t value);
    // Sends the text of id unchanged.
    int Execute(std::int32_t id);
    // Sends the query id; the reply, prompt included, NUL-terminated into reply.
    int Query(std::int32_t id, ReplyBuffer& reply);
    // Query, then the reply text by atof rules; value written only on success.
    int GetFloat(std::int32_t id, float* value);
    // Query, then the reply text by atoi rules; value written only on success.
    int GetInt(std::int32_t id, std::int32_t* value);
    // Query, then the reply text and a NUL into text (at least kReplySize bytes).
    int GetText(std::int32_t id, char* text);
    // One of the four PID-tuple queries (PID1, PID2, APID1PAR, APID2PAR) read
    // by ParsePIDTuple; any other id is refused with -1 before sending.
    int GetPIDTuple(std::int32_t id, float* p, float* i, float* d, std::int32_t* period);

private:
    std::string portName_;
    std::int32_t portHandle_ = -1;
    std::atomic<bool> portHeld_{false}; // the port is ours to close
    CommandTable commands_;
};

// Writes text into command (kReplySize bytes) with value in place of its
// first "%d", or unchanged when it has none; always NUL-terminated, never
// longer than the buffer.
void FormatCommand(std::string_view text, std::int32_t value, ReplyBuffer& command);

} // namespace rz740
