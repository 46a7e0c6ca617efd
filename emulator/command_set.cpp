/*
 * Answers the text commands of the emulated controller. Rows in constant tables tie a command to a
 * settings field or a small function; they are expanded for channels 1 and 2 into one map, built
 * at first use and then only read. A command loses its carriage return, is sorted by its shape
 * into query, setting or action, and is looked up in that map. The handlers keep no state of their
 * own: what they read or change lives in the Controller passed in. The list of known texts comes
 * from the same map, so a new row appears in both.
 */
#include "emulator/command_set.h"

#include <climits>
#include <functional>
#include <map>
#include <optional>

#include "emulator/controller.h"
#include "emulator/number_text.h"

namespace rz740::emu {

namespace {

enum class Form { Query, Setting, Action };

// What one command does: a query gives its value text; a setting takes the
// value and says whether it was accepted; an action just runs.
struct Handler {
    // Tells which one of the three functions is filled; the other two are empty, and calling an
    // empty std::function throws.
    Form form;
    std::function<std::string(Controller&)> query;
    std::function<bool(Controller&, int)> set;
    std::function<void(Controller&)> action;
};

using Table = std::map<std::string, Handler>; // key: "TSET1?", "TSET1=", "PID1DEF!", "COPYPARA"

struct Range {
    // The defaults span every int, so a row with this range refuses no number that parses.
    int lo = INT_MIN;
    int hi = INT_MAX;
};
constexpr Range kAny{};
constexpr Range kFlag{0, 1};

// ---- the tables ------------------------------------------------------------------
// In a pattern, "n" stands for the channel digit.

enum Access { kQuery = 1, kSet = 2, kBoth = 3 };

// Channel settings stored as the library sends them and answered in the controller's units.
struct ChannelField {
    const char* pattern;
    // A pointer to member names the field without a channel; the handler applies it to the
    // settings of the channel it was built for.
    int ChannelSettings::*field;
    int decimals; // places of the answer: the library's scale factor
    Access access;
    Range range;
};

// CSETn and CURRn share one field: CURR1= writes the set current and CSET1? reads it back, while
// CURR1? comes from the readings below. Giving the CURRn row query access would put two handlers
// on one key, and the one added later would win.
const ChannelField kChannelFields[] = {
    {"TSETn", &ChannelSettings::targetTenths, 1, kBoth, kAny},
    {"TMAXn", &ChannelSettings::maxTemperature, 0, kBoth, kAny},
    {"TMINn", &ChannelSettings::minTemperature, 0, kBoth, kAny},
    {"VMAXn", &ChannelSettings::maxVoltageTenths, 1, kBoth, kAny},
    {"CMAXn", &ChannelSettings::maxCurrentMilli, 3, kBoth, kAny},
    {"CSETn", &ChannelSettings::currentSetMilli, 0, kQuery, kAny},
    {"CURRn", &ChannelSettings::currentSetMilli, 0, kSet, kAny}, // CURRn? reads the live current
    {"MODn", &ChannelSettings::mode, 0, kBoth, {0, 3}},
    {"OFFSETn", &ChannelSettings::offsetTenths, 1, kBoth, kAny},
    {"TYPEn", &ChannelSettings::sensorType, 0, kBoth, {0, 7}},
    {"PARAn", &ChannelSettings::sensorParameter, 0, kBoth, {0, 4}},
    {"BETAn", &ChannelSettings::ntcBeta, 0, kBoth, kAny},
    {"EXTBETAn", &ChannelSettings::extBeta, 0, kBoth, kAny},
    {"T0CHn", &ChannelSettings::t0, 0, kBoth, kAny},
    {"R0CHn", &ChannelSettings::r0, 0, kBoth, kAny},
    {"HARTAn", &ChannelSettings::hartA, 4, kBoth, kAny},
    {"HARTBn", &ChannelSettings::hartB, 4, kBoth, kAny},
    {"HARTCn", &ChannelSettings::hartC, 4, kBoth, kAny},
    {"TRIGn", &ChannelSettings::trigger, 0, kBoth, kFlag},
    {"KPn", &ChannelSettings::kpHundredths, 2, kBoth, kAny},
    {"TIn", &ChannelSettings::tiHundredths, 2, kBoth, kAny},
    {"TDn", &ChannelSettings::tdHundredths, 2, kBoth, kAny},
    {"PERIODn", &ChannelSettings::periodMs, 0, kBoth, kAny},
};

// Four numbers separated by spaces, the first three with two decimals and the period as whole
// milliseconds.
std::string Tuple(const PidTuple& t) {
    return FormatFixed(t.kpHundredths, 2) + " " + FormatFixed(t.tiHundredths, 2) + " " +
           FormatFixed(t.tdHundredths, 2) + " " + std::to_string(t.periodMs);
}

PidTuple PidOf(const ChannelSettings& s) { return {s.kpHundredths, s.tiHundredths, s.tdHundredths, s.periodMs}; }

// Channel readings: queries whose answer the model computes.
struct ChannelReading {
    const char* pattern;
    std::string (*answer)(Controller&, int n);
};

// The current is held in A and answered in mA, so 1.5 A becomes 1500. Until a tuning run has a
// result, APIDnPAR answers with a default tuple instead of refusing.
const ChannelReading kChannelReadings[] = {
    {"TACTn", [](Controller& c, int n) { return FormatReading(c.ReadTemperature(n), 2); }},
    {"VOLTn", [](Controller& c, int n) { return FormatReading(c.channel(n).voltage, 2); }},
    {"CURRn", [](Controller& c, int n) { return FormatReading(c.channel(n).currentAmps * 1000.0, 0); }},
    {"PIDn", [](Controller& c, int n) { return Tuple(PidOf(c.channel(n).settings)); }},
    {"APIDnPAR", [](Controller& c, int n) { return Tuple(c.channel(n).tune.hasResult ? c.channel(n).tune.result : PidTuple{}); }},
    {"APIDnST", [](Controller& c, int n) { return std::to_string(c.channel(n).tune.state); }},
    {"APIDnPGS", [](Controller& c, int n) { return std::to_string(c.channel(n).tune.progress); }},
};

// Channel settings that act: false refuses the value.
struct ChannelSwitch {
    const char* pattern;
    bool (*apply)(Controller&, int n, int value);
};

const ChannelSwitch kChannelSwitches[] = {
    {"ENn", [](Controller& c, int n, int v) { c.Enable(n, v); return true; }},
    {"APIDnEN", [](Controller& c, int n, int v) {
         if (v == 1) c.StartAutotune(n);
         else if (v == 0) c.StopAutotune(n);
         return v == 0 || v == 1;
     }},
    {"APIDnAPP", [](Controller& c, int n, int v) {
         // 0 is accepted but does nothing; only 1 takes over the tuned values.
         if (v == 1) c.ApplyAutotune(n);
         return v == 0 || v == 1;
     }},
};

struct ChannelAction {
    const char* pattern;
    void (*run)(Controller&, int n);
};

const ChannelAction kChannelActions[] = {
    {"PIDnDEF!", [](Controller& c, int n) { c.LoadDefaultPid(n); }},
};

// Device settings: integers, answered as stored.
struct DeviceField {
    const char* name;
    int DeviceSettings::*field;
    Range range;
};

const DeviceField kDeviceFields[] = {
    {"CHANNELS", &DeviceSettings::channels, kFlag},
    {"BRIGHT", &DeviceSettings::brightness, kAny},
    {"KB", &DeviceSettings::knob, kFlag},
    {"DARK", &DeviceSettings::dark, kFlag},
    {"QUIET", &DeviceSettings::quiet, kFlag},
};

// The monitor report of one channel: 11 members (float, float, int x4, float, float, int x3).
std::string MonitorOf(Controller& c, int n) {
    const ChannelState& ch = c.channel(n);
    const ChannelSettings& s = ch.settings;
    const std::string fields[] = {
        FormatReading(c.ReadTemperature(n), 2),      // actual temperature
        FormatFixed(c.TargetTenths(n), 1),           // target temperature
        FormatReading(ch.currentAmps * 1000.0, 0),   // output current, mA
        std::to_string(s.maxCurrentMilli),           // current limit, mA
        std::to_string(s.mode),                      // control mode
        std::to_string(ch.enabled ? 1 : 0),          // enabled
        FormatReading(ch.voltage, 2),                // output voltage
        FormatFixed(s.maxVoltageTenths, 1),          // voltage limit
        std::to_string(c.ChannelStatus(n)),          // channel status bits
        std::to_string(c.ErrorWord()),               // error word
        std::to_string(c.WarningWord()),             // warning word
    };
    std::string text;
    // The comma goes before each field but the first, which is recognised by the text still being
    // empty.
    for (const std::string& f : fields) text += (text.empty() ? "" : ",") + f;
    return text;
}

struct DeviceReading {
    const char* name;
    std::string (*answer)(Controller&);
};

const DeviceReading kDeviceReadings[] = {
    {"IDN", [](Controller& c) {
         return "Quorvane,RZ740," + c.options().serialNumber + "," + c.options().firmware;
     }},
    {"ST", [](Controller& c) { return std::to_string(c.StatusWord()); }},
    {"MONITOR", [](Controller& c) { return MonitorOf(c, 1) + "," + MonitorOf(c, 2); }},
    {"ERR", [](Controller& c) { return std::to_string(c.ErrorWord()); }},
    {"WARN", [](Controller& c) { return std::to_string(c.WarningWord()); }},
};

struct DeviceAction {
    const char* text;
    void (*run)(Controller&);
};

const DeviceAction kDeviceActions[] = {
    {"COPYPARA", [](Controller& c) { c.CopyChannelOneToTwo(); }},
    {"LOADFACT!", [](Controller& c) { c.LoadFactory(); }},
};

// ---- building the table ---------------------------------------------------------

std::string ForChannel(const char* pattern, int n) {
    std::string name(pattern);
    // Replaces the first lower-case n, so APIDnPAR becomes APID2PAR for channel 2. The position is
    // used directly as an index, so a pattern must contain an n, and n must be a single digit.
    name[name.find('n')] = static_cast<char>('0' + n);
    return name;
}

// Both ends belong to the range.
bool InRange(int value, Range r) { return value >= r.lo && value <= r.hi; }

void AddQuery(Table& t, const std::string& name, std::function<std::string(Controller&)> answer) {
    // The mark is part of the key, so a query and a setting of the same name stay separate
    // entries. Assigning to a key already present replaces its handler.
    t[name + "?"] = Handler{Form::Query, std::move(answer), nullptr, nullptr};
}

void AddSetting(Table& t, const std::string& name, std::function<bool(Controller&, int)> set) {
    t[name + "="] = Handler{Form::Setting, nullptr, std::move(set), nullptr};
}

void AddAction(Table& t, const std::string& text, std::function<void(Controller&)> run) {
    t[text] = Handler{Form::Action, nullptr, nullptr, std::move(run)};
}

void AddChannelRows(Table& t, int n) {
    for (const ChannelField& f : kChannelFields) {
        std::string name = ForChannel(f.pattern, n);
        auto field = f.field;
        // Access is a set of bits: kBoth is 3 and so passes this test and the one for kSet.
        if (f.access & kQuery)
            AddQuery(t, name, [=](Controller& c) { return FormatFixed(c.channel(n).settings.*field, f.decimals); });
        if (f.access & kSet)
            AddSetting(t, name, [=](Controller& c, int v) {
                // The check comes before the write, so a refused value leaves the old setting in
                // place.
                if (!InRange(v, f.range)) return false;
                c.channel(n).settings.*field = v;
                return true;
            });
    }
    for (const ChannelReading& r : kChannelReadings)
        AddQuery(t, ForChannel(r.pattern, n), [=](Controller& c) { return r.answer(c, n); });
    for (const ChannelSwitch& s : kChannelSwitches)
        AddSetting(t, ForChannel(s.pattern, n), [=](Controller& c, int v) { return s.apply(c, n, v); });
    for (const ChannelAction& a : kChannelActions)
        AddAction(t, ForChannel(a.pattern, n), [=](Controller& c) { a.run(c, n); });
}

void AddDeviceRows(Table& t) {
    for (const DeviceField& f : kDeviceFields) {
        auto field = f.field;
        AddQuery(t, f.name, [=](Controller& c) { return std::to_string(c.device().*field); });
        AddSetting(t, f.name, [=](Controller& c, int v) {
            if (!InRange(v, f.range)) return false;
            c.device().*field = v;
            return true;
        });
    }
    // These functions already take just the controller, so they go into the table without a
    // wrapper.
    for (const DeviceReading& r : kDeviceReadings) AddQuery(t, r.name, r.answer);
    for (const DeviceAction& a : kDeviceActions) AddAction(t, a.text, a.run);
}

const Table& Commands() {
    // Built once, on the first call. Since handlers receive the controller as an argument, one
    // table serves any number of controllers.
    static const Table table = [] {
        Table t;
        AddChannelRows(t, 1);
        AddChannelRows(t, 2);
        AddDeviceRows(t);
        return t;
    }();
    return table;
}

// ---- running a command ----------------------------------------------------------

std::string Run(Controller& c, std::string_view text) {
    const Table& table = Commands();
    // The question mark is tested before the equals sign, so a text such as TSET1=5? is looked up
    // whole as a query and gets the undefined reply.
    if (!text.empty() && text.back() == '?') {
        auto it = table.find(std::string(text));
        // The answer ends with a carriage return and then the prompt; accepted settings and
        // actions reply with the prompt alone.
        if (it != table.end() && it->second.form == Form::Query) return it->second.query(c) + "\r>";
        return std::string(kUndefinedReply);
    }
    std::size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
        // The key keeps its equals sign: TSET1=255 splits into TSET1= and 255. Keys of this shape
        // are made only by AddSetting, so the set function is filled.
        auto it = table.find(std::string(text.substr(0, equals + 1)));
        std::optional<int> value = ParseInt(text.substr(equals + 1));
        // The order matters: the handler runs only once the name is known and the number has
        // parsed. An unknown name, a bad number and a refused value all get the same reply.
        if (it != table.end() && value && it->second.set(c, *value)) return ">";
        return std::string(kUndefinedReply);
    }
    // Actions must match in full, including an exclamation mark. An empty command ends up here too
    // and finds no key.
    auto it = table.find(std::string(text));
    if (it != table.end() && it->second.form == Form::Action) {
        it->second.action(c);
        return ">";
    }
    return std::string(kUndefinedReply);
}

} // namespace

const std::vector<std::string>& KnownCommandTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (const auto& [key, handler] : Commands())
            out.push_back(handler.form == Form::Setting ? key + "%d\r" : key + "\r");
        return out;
    }();
    return texts;
}

std::string RunCommand(Controller& controller, std::string_view command) {
    // Removes one carriage return at most, and a command without one is run just the same.
    if (!command.empty() && command.back() == '\r') command.remove_suffix(1);
    return Run(controller, command);
}

} // namespace rz740::emu
