// The device's attributes as one table: each row names an attribute, its
// Tango type, unit, display format, limits and event defaults, and how it is
// read from and written to the controller through the C interface.
#pragma once

#include <string>
#include <vector>

#include "library_api.h"

namespace rz740tango {

enum class ValueKind { Double, Long, Bool, Text };

// One attribute value in the device's units (°C, A, V, s).
struct Value {
    double number = 0; // Double, Long and Bool (0 or 1) kinds
    std::string text;  // Text kind
};

// What a reader or writer works on: the library, an open handle, a channel (1, 2; 0 device-wide).
struct Target {
    const rz740ctl::LibraryApi& api;
    int handle;
    int channel;
};

// Each returns the library's result: 0 on success.
using Reader = int (*)(const Target&, Value&);
using Writer = int (*)(const Target&, const Value&);

struct AttributeRow {
    const char* name;        // per-channel rows get the channel digit appended
    bool perChannel;
    ValueKind kind;
    Reader read;
    Writer write;            // nullptr: read-only
    const char* unit;
    const char* format;
    const char* minValue;    // "" for none
    const char* maxValue;
    const char* description;
    long pollMs;             // 0: not polled by default
    const char* absChange;   // change and archive event threshold ("" for none)
};

// Every row, device-wide ones first.
const std::vector<AttributeRow>& AttributeRows();

// One attribute of a device: a row on a channel, with its Tango name.
struct AttributeSlot {
    const AttributeRow* row;
    int channel;
    std::string name;
};

// The rows expanded to the attributes a device has, in table order.
std::vector<AttributeSlot> ExpandAttributes();

} // namespace rz740tango
