// The device's attributes as one table. Most rows show a quantity of the
// client's model (rz740/client/quantities.h), which gives the attribute's
// name, the getter and setter, the unit, the conversion from the library's
// units and the ranges; a row adds the Tango type, the display format and the
// polling and event defaults. A row without a quantity reads on its own.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "rz740/client/quantities.h"

namespace rz740tango {

enum class ValueKind { Double, Long, Bool, Text };

// One attribute value in the shown units (°C, A, V, s).
struct Value {
    double number = 0; // Double, Long and Bool (0 or 1) kinds
    std::string text;  // Text kind
};

// What a read or write works on: the library, an open handle, a channel (1, 2; 0 device-wide).
struct Target {
    const rz740::client::LibraryApi& api;
    int handle;
    int channel;
};

// A reader of a row without a parameter; returns the library's result.
using Reader = int (*)(const Target&, Value&);

struct AttributeRow {
    const char* quantity;   // the model's quantity shown ("target"), or "" for a row that reads on its own
    ValueKind kind;
    const char* format;
    long pollMs;            // 0: not polled by default
    const char* absChange;  // change and archive event threshold ("" for none)
    bool expert;            // shown to experts only
    // Rows without a quantity only:
    const char* name = "";  // per-channel rows get the channel digit appended
    Reader read = nullptr;
    bool perChannel = false;
    const char* unit = "";
    const char* description = "";
};

const std::vector<AttributeRow>& AttributeRows();

// One attribute of a device: a row on a channel, resolved against its quantity.
struct AttributeSlot {
    const AttributeRow* row;
    const rz740::client::Quantity* quantity; // nullptr for rows that read on their own
    int channel;                             // 0 for device-wide rows
    std::string name;
    bool writable() const { return quantity != nullptr && !quantity->readOnly(); }
    std::string unit() const;             // as Tango shows it ("degC" for °C)
    std::string description() const;
    // The fixed limits of a new value, as texts for Tango ("" for none).
    std::string minValue() const;
    std::string maxValue() const;
};

// The rows expanded to the attributes a device has, in table order. Throws
// std::logic_error when a row names a quantity that does not exist or that
// Tango does not offer.
std::vector<AttributeSlot> ExpandAttributes();

int ReadValue(const AttributeSlot& slot, const Target& target, Value& value);
int WriteValue(const AttributeSlot& slot, const Target& target, const Value& value);
// Whether the attribute's setting bounds others (the temperature limits bound the target), by the model's limits.
bool BoundsOtherSettings(const AttributeSlot& slot);
// The range that the controller's other settings put a new value in now
// (the target within the temperature limits, ...); nullopt when the
// attribute has none or it cannot be read.
std::optional<rz740::client::Range> CurrentLimits(const AttributeSlot& slot, const Target& target);

} // namespace rz740tango
