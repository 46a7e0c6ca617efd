/*
 * Runs one controller command per call: the id is looked up in the command table, its text is
 * filled in where needed and sent on the port held here, and a query's answer is read back as a
 * float, integer, text or PID tuple. The typed getters share Query, handing it a check that
 * decides whether the reply can be their answer, and parse the same buffer afterwards. Their
 * outputs are written only once the result is kOk.
 */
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
    // The subtraction cannot wrap, because length starts at 0 and grows by at most what is left of
    // 255. At length 250 a piece of 10 characters is cut to 5. No NUL is written here;
    // FormatCommand has zeroed the buffer beforehand.
    std::size_t n = std::min(piece.size(), kReplySize - 1 - length);
    std::memcpy(command + length, piece.data(), n);
    length += n;
}

} // namespace

std::string_view WholeReply(const ReplyBuffer& reply) {
    // The search is bounded, so a buffer filled without a NUL gives a view of all 256 bytes
    // instead of reading past it.
    const void* nul = std::memchr(reply, '\0', kReplySize);
    return std::string_view(reply, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - reply) : kReplySize);
}

// A carriage return before the prompt stays in the text: "12.5\r>" gives "12.5\r". The number
// parsers stop at it.
std::string_view ReplyText(std::string_view wholeReply) { return wholeReply.substr(0, wholeReply.find('>')); }

bool FloatReply(std::string_view wholeReply) { return BeginsWithNumber(ReplyText(wholeReply)); }

// "25" passes, while "25.0" is an integer followed by a point and is refused.
bool IntegerReply(std::string_view wholeReply) {
    bool fraction = false;
    return BeginsWithInteger(ReplyText(wholeReply), &fraction) && !fraction;
}

void FormatCommand(std::string_view text, std::int32_t value, ReplyBuffer& command) {
    std::memset(command, 0, kReplySize);
    std::size_t length = 0;
    std::size_t conversion = text.find("%d");
    if (conversion == std::string_view::npos) {
        Append(command, length, text);
        return;
    }
    // The longest value, -2147483648, takes 11 characters, so the conversion cannot run out of
    // room and its end pointer can be used unchecked.
    char digits[16] = {};
    auto end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    Append(command, length, text.substr(0, conversion));
    Append(command, length, std::string_view(digits, static_cast<std::size_t>(end - digits)));
    // The 2 skips "%d" itself. A second "%d" would be copied as it stands, since only the first is
    // replaced.
    Append(command, length, text.substr(conversion + 2));
}

Instrument::~Instrument() { ClosePort(); }

void Instrument::ClosePort() {
    // The exchange hands the held state to one caller only, so ClosePort and the destructor cannot
    // both close the link.
    if (portHeld_.exchange(false)) rz740::ClosePort(port_); // a link no longer ours is left alone
}

PortResult Instrument::OpenPort(const char* text, const char* product, const char* maker, std::uint32_t baudRate,
                                int timeoutSeconds) {
    OpenedPort opened;
    PortResult result = rz740::OpenPort(text, product, maker, baudRate, timeoutSeconds, opened);
    if (result != PortResult::kOk) return result;
    // The link is stored before portHeld_ announces it, and both come before the name is copied,
    // because that copy can throw and the destructor must then find a port to close.
    port_ = std::move(opened);
    portHeld_ = true;
    portName_ = text;
    return PortResult::kOk;
}

PortResult Instrument::Set(std::int32_t id, std::int32_t value) {
    ReplyBuffer command;
    FormatCommand(commands_.Text(id), value, command);
    return SendPort(port_, command);
}

PortResult Instrument::Execute(std::int32_t id) { return SendPort(port_, commands_.Text(id)); }

PortResult Instrument::Query(std::int32_t id, ReplyBuffer& reply, ReplyCheck check) {
    ReplyBuffer command;
    // A query has no value of its own; a "%d" in its text would be sent as 0.
    FormatCommand(commands_.Text(id), 0, command);
    std::memset(reply, 0, kReplySize);
    return QueryPort(port_, command, reply, kReplySize, check);
}

PortResult Instrument::GetFloat(std::int32_t id, float* value) {
    ReplyBuffer reply;
    PortResult result = Query(id, reply, FloatReply);
    // ParseFloat reads a text without a number as 0, so it is FloatReply that keeps such a reply
    // from passing for a reading of zero.
    if (result == PortResult::kOk) *value = ParseFloat(ReplyText(reply));
    return result;
}

PortResult Instrument::GetInt(std::int32_t id, std::int32_t* value) {
    ReplyBuffer reply;
    PortResult result = Query(id, reply, IntegerReply);
    if (result == PortResult::kOk) *value = ParseInt(ReplyText(reply));
    return result;
}

// No check is passed, since any text can be an answer; one that starts with the prompt would give
// an empty string.
PortResult Instrument::GetText(std::int32_t id, char* text) {
    ReplyBuffer reply;
    PortResult result = Query(id, reply);
    if (result != PortResult::kOk) return result;
    std::string_view answer = ReplyText(reply); // below kReplySize: the reply fitted with its NUL
    std::memcpy(text, answer.data(), answer.size());
    text[answer.size()] = '\0';
    return PortResult::kOk;
}

namespace {

// Adapts the parser to the form of a check: only its verdict counts here and the tuple is dropped,
// so GetPIDTuple parses the accepted reply again to get the values.
bool PIDTupleReply(std::string_view wholeReply) {
    PIDTuple tuple;
    return ParsePIDTuple(wholeReply, tuple);
}

} // namespace

PortResult Instrument::GetPIDTuple(std::int32_t id, float* p, float* i, float* d, std::int32_t* period) {
    if (!IsPIDTupleQuery(id)) return PortResult::kBadArgument;
    ReplyBuffer reply;
    PortResult result = Query(id, reply, PIDTupleReply);
    if (result != PortResult::kOk) return result;
    PIDTuple tuple;
    ParsePIDTuple(WholeReply(reply), tuple); // the check above has read it already
    *p = tuple.p;
    *i = tuple.i;
    *d = tuple.d;
    *period = tuple.period;
    return PortResult::kOk;
}

} // namespace rz740
