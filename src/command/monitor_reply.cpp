#include "command/monitor_reply.h"

#include <algorithm>
#include <array>

#include "command/number_text.h"

namespace rz740 {

namespace {

static_assert(sizeof(MonitorRecord) == 11 * 4, "eleven 32-bit members without gaps");

using MonitorTokens = std::array<std::string_view, kMonitorFields>;

// Collects the strtok tokens of reply into tokens; false when there are not
// exactly 22. Fixed storage: nothing is allocated, however long the reply.
bool Tokenize(std::string_view reply, MonitorTokens& tokens) {
    int count = 0;
    std::size_t at = 0;
    while (true) {
        at = reply.find_first_not_of(',', at);
        if (at == std::string_view::npos) break;
        std::size_t end = std::min(reply.find(',', at), reply.size());
        if (count == kMonitorFields) return false;
        tokens[static_cast<std::size_t>(count++)] = reply.substr(at, end - at);
        at = end;
    }
    return count == kMonitorFields;
}

// One record from 11 tokens, member by member in reply order.
MonitorRecord ReadRecord(const std::string_view* token) {
    MonitorRecord record;
    record.value1 = ParseFloat(token[0]);
    record.value2 = ParseFloat(token[1]);
    record.value3 = ParseInt(token[2]);
    record.value4 = ParseInt(token[3]);
    record.value5 = ParseInt(token[4]);
    record.value6 = ParseInt(token[5]);
    record.value7 = ParseFloat(token[6]);
    record.value8 = ParseFloat(token[7]);
    record.value9 = ParseInt(token[8]);
    record.value10 = ParseInt(token[9]);
    record.value11 = ParseInt(token[10]);
    return record;
}

} // namespace

bool SplitMonitorReply(std::string_view reply, MonitorRecord& first, MonitorRecord& second) {
    MonitorTokens tokens;
    if (!Tokenize(reply, tokens) || !BeginsWithNumber(tokens[0])) return false;
    first = ReadRecord(&tokens[0]);
    second = ReadRecord(&tokens[kMonitorFields / 2]);
    return true;
}

bool MonitorReply(std::string_view reply) {
    MonitorRecord first, second;
    return SplitMonitorReply(reply, first, second);
}

} // namespace rz740
