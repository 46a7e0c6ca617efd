// The reply of "MONITOR?": 22 comma-separated numbers, the 11 readings of
// channel 1 followed by the 11 of channel 2.
#pragma once

#include <string_view>

#include "RZ740COMMANDLIB_win32.h"

namespace rz740 {

constexpr int kMonitorFields = 22;

// Splits reply (the whole reply, prompt included) at "," as strtok does:
// delimiters at the start are skipped, a run of them counts as one, and no
// token is empty. With exactly 22 tokens, the first of which begins with a
// number, fills first from tokens 1 to 11 and second from 12 to 22 (float or
// int members, by their type) and returns true; otherwise returns false and
// touches neither record: such a reply is not this query's answer.
bool SplitMonitorReply(std::string_view reply, MonitorRecord& first, MonitorRecord& second);

// Whether a reply can be the monitor query's answer (a ReplyCheck): SplitMonitorReply reads it.
bool MonitorReply(std::string_view reply);

} // namespace rz740
