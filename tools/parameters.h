// The settings and readings that get, set and info reach by name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library_api.h"

namespace rz740ctl {

enum class ValueType { Int, Float };

// A value as the library hands it over: an int or a float.
struct Value {
    ValueType type = ValueType::Int;
    int i = 0;
    float f = 0.0f;
};

// A getter and a setter of one parameter; either may be null.
using Getter = int (*)(const LibraryApi&, int handle, int channel, Value& out);
using Setter = int (*)(const LibraryApi&, int handle, int channel, const Value& in);

struct Parameter {
    const char* name;
    bool perChannel;
    ValueType type;
    Getter get;
    Setter set;
    const char* help; // what it is, with its unit
};

// Every parameter, channel ones first, in the order info prints them.
const std::vector<Parameter>& Parameters();

// The parameter of that name, or nullptr.
const Parameter* FindParameter(std::string_view name);

// Parses a value of the given type ("." as decimal point; an int takes no fraction); nullopt when it is not one.
std::optional<Value> ParseValue(std::string_view text, ValueType type);

// The value as text: an int in decimal, a float with up to 6 significant digits.
std::string FormatValue(const Value& value);

} // namespace rz740ctl
