/*
 * Turns a PortResult into its number by using the enum value as an index into a constant table.
 * Some results share a number, such as kOk and kClosed with 0, so a number cannot be turned back
 * into one result.
 */
#include "transport/port_result.h"

#include <iterator>

namespace rz740 {

namespace {

struct ResultCodeRow {
    PortResult result;
    int code;
};

constexpr ResultCodeRow kResultCodes[] = {
    {PortResult::kOk, 0},
    {PortResult::kClosed, 0},
    {PortResult::kIsOpen, 1},
    {PortResult::kUndefinedCommand, 234},
    {PortResult::kTimedOut, 235},
    {PortResult::kReadFailed, 236},
    {PortResult::kBadArgument, 237},
    {PortResult::kReplyTooLong, 238},
    {PortResult::kMalformedReply, 239},
    {PortResult::kOpenFailed, -1},
    {PortResult::kNothingToClose, -1},
    {PortResult::kUnknownDevice, -2},
    {PortResult::kNotSerialPort, -3},
    {PortResult::kNotOpen, -3},
};

constexpr bool RowsInEnumOrder() {
    for (std::size_t i = 0; i < std::size(kResultCodes); ++i)
        if (static_cast<std::size_t>(kResultCodes[i].result) != i) return false;
    // Ties the table's length to kNotOpen, which therefore has to stay the last enumerator: 13 + 1
    // gives 14 rows.
    return std::size(kResultCodes) == static_cast<std::size_t>(PortResult::kNotOpen) + 1;
}
static_assert(RowsInEnumOrder(), "one row per result, in the enum's order");

} // namespace

int ResultCode(PortResult result) { return kResultCodes[static_cast<std::size_t>(result)].code; }

} // namespace rz740
