/*
 * Turns the plain arguments of an export into one Instrument operation. Each helper goes through
 * RunChosen, which has the handle looked up, picks the command id for the channel and then calls
 * the helper's own step with both. A refused argument becomes PortResult::kBadArgument, which
 * WithInstrument reports as -1 just like a bad handle or a failed exchange, so the host cannot
 * tell these apart.
 */
#include "api/parameter_ops.h"

#include <cmath>

#include "api/export_guard.h"
#include "command/command_table.h"
#include "command/monitor_reply.h"

namespace rz740 {

namespace {

// The command for channel 1 or 2; -1 for any other channel.
std::int32_t CommandFor(CommandChoice ids, int channel) {
    if (channel == 1) return ids.channel1;
    if (channel == 2) return ids.channel2;
    return -1;
}

// Runs operation(instrument, id) after the handle check, the pointer check
// and the channel choice; -1 when any of them fails, else the operation's result as an export's number.
template <typename Operation>
int RunChosen(int handle, CommandChoice ids, int channel, bool pointersPresent, Operation&& operation) noexcept {
    // WithInstrument holds a shared_ptr for the whole callback, so the reference stays valid even
    // if another thread closes the handle meanwhile; operation must not keep it after returning.
    return WithInstrument(handle, [&](Instrument& instrument) {
        std::int32_t id = CommandFor(ids, channel);
        if (!pointersPresent || id < 0) return PortResult::kBadArgument;
        return operation(instrument, id);
    });
}

} // namespace

bool ConvertArgument(Conversion conversion, float value, std::int32_t& sent) {
    // Stored through a volatile float so the product is rounded to single
    // precision even where the compiler keeps wider intermediates (x87).
    volatile float product = conversion.truncate ? value : value * conversion.factor;
    // Halves go away from zero: 2.25 with factor 10 is 22.5 and gives 23, and -2.25 gives -23.
    // Truncation turns -3.9 into -3.
    float whole = conversion.truncate ? std::trunc(static_cast<float>(product)) : std::round(static_cast<float>(product));
    // The test must precede the cast, which is undefined for a value outside the target's range.
    // The upper bound is exclusive because float cannot hold 2147483647 and the next value up,
    // 2147483648, no longer fits; the lower bound is exact and allowed.
    if (!std::isfinite(whole) || whole < -2147483648.0f || whole >= 2147483648.0f) return false;
    sent = static_cast<std::int32_t>(whole);
    return true;
}

int GetIntValue(int handle, CommandChoice ids, int channel, int* value) noexcept {
    return RunChosen(handle, ids, channel, value != nullptr,
                     [&](Instrument& instrument, std::int32_t id) { return instrument.GetInt(id, value); });
}

int GetFloatValue(int handle, CommandChoice ids, int channel, float* value) noexcept {
    return RunChosen(handle, ids, channel, value != nullptr,
                     [&](Instrument& instrument, std::int32_t id) { return instrument.GetFloat(id, value); });
}

int SetIntValue(int handle, CommandChoice ids, int channel, Accepts accepts, std::int32_t value) noexcept {
    bool accepted = static_cast<std::uint32_t>(value) <= accepts.max;
    return RunChosen(handle, ids, channel, true, [&](Instrument& instrument, std::int32_t id) {
        return accepted ? instrument.Set(id, value) : PortResult::kBadArgument;
    });
}

int SetFloatValue(int handle, CommandChoice ids, int channel, Conversion conversion, float value) noexcept {
    return RunChosen(handle, ids, channel, true, [&](Instrument& instrument, std::int32_t id) {
        std::int32_t sent = 0;
        return ConvertArgument(conversion, value, sent) ? instrument.Set(id, sent) : PortResult::kBadArgument;
    });
}

int ExecuteCommand(int handle, CommandChoice ids, int channel) noexcept {
    return RunChosen(handle, ids, channel, true,
                     [&](Instrument& instrument, std::int32_t id) { return instrument.Execute(id); });
}

int GetPIDTupleValues(int handle, CommandChoice ids, int channel, float* p, float* i, float* d,
                      int* period) noexcept {
    bool present = p && i && d && period;
    return RunChosen(handle, ids, channel, present, [&](Instrument& instrument, std::int32_t id) {
        return instrument.GetPIDTuple(id, p, i, d, period);
    });
}

int GetMonitorValues(int handle, MonitorRecord* channel1, MonitorRecord* channel2) noexcept {
    bool present = channel1 && channel2;
    return RunChosen(handle, DeviceWide(kMonitorQuery), kWholeDevice, present, [&](Instrument& instrument, std::int32_t id) {
        ReplyBuffer reply;
        // MonitorReply goes along as the check on the reply. Without it the split below would work
        // on unchecked text, as its result is not tested there.
        PortResult result = instrument.Query(id, reply, MonitorReply);
        if (result != PortResult::kOk) return result;
        MonitorRecord first, second;
        SplitMonitorReply(WholeReply(reply), first, second); // the check has read it already
        *channel1 = first;
        *channel2 = second;
        return PortResult::kOk;
    });
}

} // namespace rz740
