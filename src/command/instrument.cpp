#include "command/instrument.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "command/number_text.h"
#include "transport/transport.h"

namespace rz740 {

namespace {

bool IsPIDTupleQuery(std::int32_t id) {
    return id == kPid1Query || id == kPid2Query || id == kApid1ParQuery || id == kApid2ParQuery;
}

// Appends piece to command at *length, bounded to the buffer less its NUL.
void Append(ReplyBuffer& command, std::size_t& length, std::string_view piece) {
    std::size_t n = std::min(piece.size(), kReplySize - 1 - length);
    std::memcpy(command + length, piece.data(), n);
    length += n;
}

} // namespace

std::string_view WholeReply(const ReplyBuffer& reply) {
    const void* nul = std::memchr(reply, '\0', kReplySize);
    return std::string_view(reply, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - reply) : kReplySize);
}

std::string_view ReplyText(const ReplyBuffer& reply) {
    std::string_view text = WholeReply(reply);
    return text.substr(0, text.find('>'));
}

void FormatCommand(std::string_view text, std::int32_t value, ReplyBuffer& command) {
    std::memset(command, 0, kReplySize);
    std::size_t length = 0;
    std::size_t conversion = text.find("%d");
    if (conversion == std::string_view::npos) {
        Append(command, length, text);
        return;
    }
    char digits[16] = {};
    auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    Append(command, length, text.substr(0, conversion));
    Append(command, length, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    Append(command, length, text.substr(conversion + 2));
}

Instrument::~Instrument() { ClosePort(); }

void Instrument::ClosePort() {
    if (portHeld_.exchange(false)) PortClose(portHandle_); // its result changes nothing here
}

int Instrument::OpenPort(const char* text, const char* product, const char* maker, std::uint32_t baudRate,
                         int timeoutSeconds) {
    int handle = PortOpen(text, product, maker, baudRate, timeoutSeconds);
    if (handle < 0) return -1;
    portHandle_ = handle;
    portHeld_ = true;
    portName_ = text;
    return 0;
}

int Instrument::Set(std::int32_t id, std::int32_t value) {
    ReplyBuffer command;
    FormatCommand(commands_.Text(id), value, command);
    return PortSend(portHandle_, command) == 0 ? 0 : -1;
}

int Instrument::Execute(std::int32_t id) { return PortSend(portHandle_, commands_.Text(id)) == 0 ? 0 : -1; }

int Instrument::Query(std::int32_t id, ReplyBuffer& reply) {
    ReplyBuffer command;
    FormatCommand(commands_.Text(id), 0, command);
    std::memset(reply, 0, kReplySize);
    return PortQuery(portHandle_, command, reply, kReplySize) == 0 ? 0 : -1;
}

int Instrument::GetFloat(std::int32_t id, float* value) {
    ReplyBuffer reply;
    if (Query(id, reply) != 0) return -1;
    *value = ParseFloat(ReplyText(reply));
    return 0;
}

int Instrument::GetInt(std::int32_t id, std::int32_t* value) {
    ReplyBuffer reply;
    if (Query(id, reply) != 0) return -1;
    *value = ParseInt(ReplyText(reply));
    return 0;
}

int Instrument::GetText(std::int32_t id, char* text) {
    ReplyBuffer reply;
    if (Query(id, reply) != 0) return -1;
    std::string_view answer = ReplyText(reply); // below kReplySize: the reply fitted with its NUL
    std::memcpy(text, answer.data(), answer.size());
    text[answer.size()] = '\0';
    return 0;
}

int Instrument::GetPIDTuple(std::int32_t id, float* p, float* i, float* d, std::int32_t* period) {
    if (!IsPIDTupleQuery(id)) return -1;
    ReplyBuffer reply;
    if (Query(id, reply) != 0) return -1;
    PIDTuple tuple;
    if (!ParsePIDTuple(WholeReply(reply), tuple)) return -1;
    *p = tuple.p;
    *i = tuple.i;
    *d = tuple.d;
    *period = tuple.period;
    return 0;
}

} // namespace rz740
