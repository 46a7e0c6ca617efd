/*
 * Expands the command list into an array indexed by command id and answers lookups from it; the
 * static_asserts stop the build when a row is missing or out of order.
 */
#include "command/command_table.h"

namespace rz740 {

namespace {

struct CommandRow {
    std::int32_t id;
    const char* text;
};

#define RZ740_COMMAND_ROW(id, name, text) CommandRow{id, text},
constexpr CommandRow kCommands[] = {RZ740_COMMANDS(RZ740_COMMAND_ROW)};
#undef RZ740_COMMAND_ROW

static_assert(sizeof(kCommands) / sizeof(kCommands[0]) == kCommandCount, "127 commands");

// The rows are in id order, so a row's position is its id.
constexpr bool IdsAreContiguous() {
    for (std::size_t i = 0; i < kCommandCount; ++i)
        if (kCommands[i].id != static_cast<std::int32_t>(i)) return false;
    return true;
}
static_assert(IdsAreContiguous(), "command ids run 0 to 126 in order");

} // namespace

bool CommandTable::Contains(std::int32_t id) const {
    return id >= 0 && static_cast<std::size_t>(id) < kCommandCount;
}

const char* CommandTable::Text(std::int32_t id) const {
    // Contains has to come first: an id of -1 or 127 would index outside kCommands.
    return Contains(id) ? kCommands[id].text : "";
}

} // namespace rz740
