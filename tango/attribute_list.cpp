// rz740-tango-attributes: prints the device's attributes as JSON (name,
// type, access, unit, format, limits, polling and events, expert), for
// scripts/generate-model, which writes the attribute tables of docs/TANGO.md.
#include <iostream>
#include <nlohmann/json.hpp>

#include "attribute_table.h"

namespace {

// The text is the "type" value of the printed JSON, so changing a word here changes what
// scripts/generate-model reads.
const char* TypeName(rz740tango::ValueKind kind) {
    switch (kind) {
    case rz740tango::ValueKind::Double: return "double";
    case rz740tango::ValueKind::Long: return "long";
    case rz740tango::ValueKind::Bool: return "boolean";
    case rz740tango::ValueKind::Text: return "string";
    }
    // Reached only by a value outside the four kinds; without it such a value would run off the
    // end of a function that must return.
    return "string";
}

} // namespace

int main() {
    nlohmann::json attributes = nlohmann::json::array();
    // Each slot's row pointer leads into the static row table, so it stays valid throughout the
    // loop. A row that does not fit the model makes ExpandAttributes throw, which main does not
    // catch: the program then ends before anything is printed.
    for (const rz740tango::AttributeSlot& slot : rz740tango::ExpandAttributes()) {
        const rz740tango::AttributeRow& row = *slot.row;
        // The quantity is null for a row that reads on its own. Both limits are texts, empty when
        // there is none.
        attributes.push_back({{"name", slot.name},
                              {"quantity", slot.quantity ? nlohmann::json(slot.quantity->name) : nlohmann::json(nullptr)},
                              {"channel", slot.channel},
                              {"type", TypeName(row.kind)},
                              {"writable", slot.writable()},
                              {"unit", slot.unit()},
                              {"format", row.format},
                              {"min", slot.minValue()},
                              {"max", slot.maxValue()},
                              {"pollMs", row.pollMs},
                              {"absChange", row.absChange},
                              {"expert", row.expert},
                              {"description", slot.description()}});
    }
    // Indents by one space per level.
    std::cout << attributes.dump(1) << "\n";
    return 0;
}
