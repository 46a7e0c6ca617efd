// The quantity model as JSON, for front ends that are not written in C++:
// the web page (served as is) and the Python package and the documents
// (generated from it by scripts/generate-model). Header-only, so that only
// its users need nlohmann-json.
#pragma once

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "rz740/client/failure.h"
#include "rz740/client/quantities.h"

namespace rz740::client {

namespace model_json {

// A null pointer has to be caught here, since a JSON string cannot be built from one. So the "set"
// of a quantity whose setter has no name becomes null, while an empty text stays "".
inline nlohmann::json Text(const char* text) { return text ? nlohmann::json(text) : nlohmann::json(nullptr); }

// A side of a range; null for an infinite one.
inline nlohmann::json Bound(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr); }

// By the names quantities.h gives, a word's or choice's coding is also its table's "name", so a
// reader of the JSON can go from a quantity to its bits or values. Change both together.
inline const char* CodingName(Coding coding) {
    switch (coding) {
    case Coding::Number: return "number";
    case Coding::Flag: return "flag";
    case Coding::Mode: return "mode";
    case Coding::AutotuneState: return "autotune-state";
    case Coding::StatusWord: return "status";
    case Coding::ErrorWord: return "error";
    case Coding::WarningWord: return "warning";
    case Coding::ChannelStatusWord: return "channel-status";
    }
    // Reached only by a value that is no enumerator. A new Coding needs its own case, or it is
    // exported as a plain number.
    return "number";
}

// Turns the bit set into names in a fixed order: 5 (kCli + kTango) gives ["cli", "tango"], 0 gives
// an empty array. A bit missing from this list is dropped silently.
inline nlohmann::json FrontEnds(unsigned bits) {
    nlohmann::json names = nlohmann::json::array();
    for (auto [bit, name] : {std::pair{kCli, "cli"}, std::pair{kPython, "python"}, std::pair{kTango, "tango"}})
        if (bits & bit) names.push_back(name);
    return names;
}

inline nlohmann::json QuantityJson(const Quantity& q) {
    // Both limit and range start as null, so their keys are present even when there is nothing to
    // tell.
    nlohmann::json limit = nullptr;
    if (q.limit.any()) limit = {{"low", Text(q.limit.low)}, {"high", Text(q.limit.high)}, {"within", Text(q.limit.within)}};
    nlohmann::json range = nullptr;
    // A null range means no fixed range at all; a null side inside it means open on that side, so
    // 0 or more is {"low": 0, "high": null}.
    if (q.range) range = {{"low", Bound(q.range->low)}, {"high", Bound(q.range->high)}};
    // The step, range text and description are computed here by the model's own functions, so
    // other languages need not repeat those rules.
    return {{"name", q.name},
            {"python", q.python},
            {"tango", q.tango},
            {"frontEnds", FrontEnds(q.frontEnds)},
            {"perChannel", q.perChannel},
            {"type", q.type() == ValueType::Int ? "int" : "float"},
            {"get", q.get.name},
            {"statusBit", q.get.statusBit},
            {"set", Text(q.set.name)},
            {"unit", q.unit},
            {"scale", q.scale},
            {"factor", q.sent.factor},
            {"truncated", q.sent.truncated},
            {"step", Step(q)},
            {"range", range},
            {"rangeText", RangeText(q)},
            {"limit", limit},
            {"coding", CodingName(q.coding)},
            {"help", q.help},
            {"description", Description(q)}};
}

} // namespace model_json

// Every table of the model: quantities, words, choices, the monitor record's
// members and the failure reasons with their texts.
inline nlohmann::json ModelJson() {
    using namespace model_json;
    // Made an array explicitly, because a default json is null and an empty table would then come
    // out as null instead of [].
    nlohmann::json quantities = nlohmann::json::array();
    for (const Quantity& q : Quantities()) quantities.push_back(QuantityJson(q));
    nlohmann::json words = nlohmann::json::array();
    for (const WordTable& w : Words()) {
        nlohmann::json bits = nlohmann::json::array();
        for (const Bit& b : w.bits)
            bits.push_back({{"mask", b.mask}, {"channel", b.channel}, {"text", b.text}, {"python", b.python}, {"note", b.note}});
        words.push_back({{"name", w.name}, {"python", w.python}, {"title", w.title}, {"bits", bits}});
    }
    nlohmann::json choices = nlohmann::json::array();
    for (const ChoiceTable& t : Choices()) {
        nlohmann::json values = nlohmann::json::array();
        for (const Choice& c : t.choices)
            values.push_back({{"code", c.code}, {"text", c.text}, {"python", c.python}, {"note", c.note}});
        choices.push_back({{"name", t.name}, {"python", t.python}, {"title", t.title}, {"values", values}});
    }
    nlohmann::json monitor = nlohmann::json::array();
    // The member name comes from the position alone: the first field is "value1", the next
    // "value2". Reordering MonitorFields() therefore changes which record member each name points
    // to.
    int member = 1;
    for (const MonitorField& f : MonitorFields())
        monitor.push_back({{"name", f.name}, {"python", f.python}, {"member", "value" + std::to_string(member++)},
                           {"unit", f.unit}, {"scale", f.scale}, {"coding", CodingName(f.coding)}});
    nlohmann::json failures = nlohmann::json::array();
    // The reasons are listed by hand, so a new Failure must be added here to reach the other front
    // ends.
    for (Failure f : {Failure::kNotAttached, Failure::kNotOpen, Failure::kRefused, Failure::kNoAnswer,
                      Failure::kDeviceError, Failure::kLibrary})
        failures.push_back({{"name", FailureName(f)}, {"text", FailureText(f)}});
    // Dividing by 1000.0 keeps the fraction: 2500 mA would become 2.5 A, where integer division
    // would give 2.
    return {{"quantities", quantities}, {"words", words}, {"choices", choices}, {"monitor", monitor},
            {"failures", failures}, {"outputStageAmps", codes::kOutputStageMilliamps / 1000.0},
            {"libraryReplyTimeoutSeconds", kLibraryReplyTimeoutSeconds}};
}

} // namespace rz740::client
