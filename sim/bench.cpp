/*
 * Turns the JSON text of a bench into a Bench value, which describes virtual serial ports, USB
 * host controllers, hubs, port nodes and HID interfaces, and supplies a built-in sample text.
 * ParseBench parses the JSON, then a reader for each kind of object descends into it, taking the
 * value and the place where it stands, such as "hubs[0].ports[2].device". A refused value ends the
 * whole parse with a BenchError that begins with that place, so no half-filled Bench is returned.
 * The top-level "emulator" settings are read before the ports, because each port starts from them
 * and overrides only what it names.
 */
#include "sim/bench.h"

#include <nlohmann/json.hpp>

#include "emulator/controller.h"
#include "emulator/fault.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <set>
#include <sstream>

namespace rz740::sim {

namespace {

using nlohmann::json;

// Since it is [[noreturn]], SetupClass and Operation can end in a call to it without returning a
// value, and the code after a failed check may take the value as good.
[[noreturn]] void Fail(const std::string& where, const std::string& why) { throw BenchError(where + ": " + why); }

// A text of the file as a message shows it: escaped onto one line and cut when long.
std::string Shown(const std::string& text, std::size_t limit = 64) { return emu::EscapeControls(text, limit); }

// The top level has the empty place, so no path begins with a dot: "" and "hubs" give "hubs", then
// index 0 gives "hubs[0]", then "name" gives "hubs[0].name".
std::string At(const std::string& where, const std::string& key) { return where.empty() ? key : where + "." + key; }
std::string At(const std::string& where, std::size_t i) { return where + "[" + std::to_string(i) + "]"; }

// Refuses what is not an object and keys it does not know (a misspelt key would otherwise pass unnoticed).
void Keys(const json& j, const std::string& where, std::initializer_list<const char*> allowed) {
    // The object readers call this first. Without the type test, contains() would answer false on
    // a number or an array, and a value of the wrong type would pass as an object with all its
    // optional keys absent.
    if (!j.is_object()) Fail(where.empty() ? "bench" : where, "must be an object");
    for (const auto& item : j.items()) {
        bool known = false;
        for (const char* key : allowed) known = known || item.key() == key;
        // The JSON library keeps an object's keys sorted, so of several unknown keys the first in
        // sort order is reported, not the first in the file.
        if (!known) Fail(At(where, Shown(item.key())), "unknown key");
    }
}

// Hands back a reference to its own argument, so the result lives only as long as the parsed
// document it was taken from.
const json& Array(const json& j, const std::string& where) {
    if (!j.is_array()) Fail(where, "must be an array");
    return j;
}

// Converts nothing: the number 5 is refused where the text "5" is wanted.
std::string Text(const json& j, const std::string& where) {
    if (!j.is_string()) Fail(where, "must be a string");
    return j.get<std::string>();
}

// Accepts the JSON words true and false only; 0, 1 and "true" are refused.
bool Flag(const json& j, const std::string& where) {
    if (!j.is_boolean()) Fail(where, "must be true or false");
    return j.get<bool>();
}

// A number above low (or from low, when lowIncluded) up to high.
double Number(const json& j, const std::string& where, double low, bool lowIncluded, double high) {
    if (!j.is_number()) Fail(where, "must be a number");
    double value = j.get<double>();
    // The upper bound is always part of the range, the lower one only on request: with low 0, a
    // "speed" of 0 is refused while a "noise" of 0 is accepted.
    bool inside = std::isfinite(value) && (lowIncluded ? value >= low : value > low) && value <= high;
    if (!inside) {
        // A stream prints a whole bound as "0", where std::to_string would put "0.000000" into the
        // message.
        std::ostringstream range;
        range << (lowIncluded ? "must lie between " : "must be greater than ") << low
              << (lowIncluded ? " and " : " and at most ") << high;
        Fail(where, range.str());
    }
    return value;
}

// Both bounds belong to the range. The JSON library stores a number written with a fraction or an
// exponent as floating point, so 1.0 and 1e3 are refused here although their values are whole.
std::int64_t Integer(const json& j, const std::string& where, std::int64_t low, std::int64_t high) {
    if (!j.is_number_integer()) Fail(where, "must be an integer");
    // An unsigned number above the signed range would read as a negative one.
    bool fits = !j.is_number_unsigned() || j.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX);
    // When the number does not fit, high is only a placeholder that avoids the wrapping
    // conversion; the !fits test below still refuses it. For example, 18446744073709551615 would
    // otherwise read as -1 and pass a range that starts at -1.
    std::int64_t value = fits ? j.get<std::int64_t>() : high;
    if (!fits || value < low || value > high)
        Fail(where, "must lie between " + std::to_string(low) + " and " + std::to_string(high));
    return value;
}

// A 16-bit id: four hexadecimal digits ("1a2b") or a number.
std::uint16_t Hex16(const json& j, const std::string& where) {
    // A JSON number counts by its value and a text by its hexadecimal digits: "1a2b" and 6699 are
    // the same id, but "1234" is 4660 while the bare number 1234 stays 1234.
    if (j.is_number_integer()) return static_cast<std::uint16_t>(Integer(j, where, 0, 0xFFFF));
    std::string text = Text(j, where);
    bool ok = text.size() == 4;
    // isxdigit is undefined for negative values, which a plain char can have for bytes above 127,
    // hence the cast. Once four digits are confirmed, stoul below can neither throw nor exceed 16
    // bits.
    for (char c : text) ok = ok && std::isxdigit(static_cast<unsigned char>(c));
    if (!ok) Fail(where, "\"" + Shown(text) + "\" is not 4 hexadecimal digits");
    return static_cast<std::uint16_t>(std::stoul(text, nullptr, 16));
}

std::u16string Wide(const json& j, const std::string& where) { return Utf16(Text(j, where)); }

// Reads obj[key] with `read` into `out` when the key is present.
template <typename T, typename Read>
void Optional(const json& obj, const std::string& where, const char* key, T& out, Read read) {
    // An absent key leaves the default already in out. A key that is present with null is not
    // absent: it goes to the reader, which refuses it for its type.
    if (obj.contains(key)) out = read(obj.at(key), At(where, key));
}

const auto kFlag = [](const json& j, const std::string& w) { return Flag(j, w); };
const auto kText = [](const json& j, const std::string& w) { return Text(j, w); };
const auto kWide = [](const json& j, const std::string& w) { return Wide(j, w); };

// Takes base by value and changes the copy, so settings layer without touching the level above:
// built-in defaults, then the top-level "emulator", then a port's own. With speed 10 at the top
// and only "noise" given at a port, that port keeps speed 10.
EmulatorSettings ParseEmulator(const json& j, const std::string& where, EmulatorSettings base) {
    Keys(j, where, {"speed", "noise", "seed", "firmware", "autotuneSeconds", "faults", "stateFile"});
    Optional(j, where, "speed", base.speed,
             [](const json& v, const std::string& w) { return Number(v, w, 0, false, emu::kMaxSpeed); });
    Optional(j, where, "noise", base.noise,
             [](const json& v, const std::string& w) { return Number(v, w, 0, true, emu::kMaxNoiseAmplitude); });
    Optional(j, where, "seed", base.seed,
             [](const json& v, const std::string& w) { return static_cast<std::uint32_t>(Integer(v, w, 0, UINT32_MAX)); });
    Optional(j, where, "firmware", base.firmware, kText);
    if (j.contains("stateFile")) base.stateFile = Text(j.at("stateFile"), At(where, "stateFile"));
    Optional(j, where, "autotuneSeconds", base.autotuneSeconds,
             [](const json& v, const std::string& w) { return Number(v, w, 0, false, emu::kMaxAutotuneSeconds); });
    if (j.contains("faults")) {
        // A given list replaces the inherited one instead of adding to it, so "faults": [] gives a
        // port without the faults set at the top level.
        base.faults.clear();
        const json& faults = Array(j.at("faults"), At(where, "faults"));
        for (std::size_t i = 0; i < faults.size(); ++i) {
            std::string place = At(At(where, "faults"), i), why;
            base.faults.push_back(Text(faults[i], place));
            // The parse serves as a check only: the settings keep the fault's text, and a
            // malformed one is reported here with its index, as in "emulator.faults[1]".
            if (!emu::ParseFault(base.faults.back(), &why)) Fail(place, why);
        }
    }
    return base;
}

// "line": "emulator", "none" or {"path": P}.
LineSpec ParseLine(const json& j, const std::string& where, const EmulatorSettings& emulator) {
    LineSpec line;
    if (j.is_string() && j == "emulator") {
        line.kind = LineSpec::Kind::Emulator;
        // Only an emulator line carries the settings; the other two kinds leave them at their
        // defaults.
        line.emulator = emulator;
    } else if (j.is_string() && j == "none") {
        line.kind = LineSpec::Kind::None;
    } else if (j.is_object()) {
        // Allowing only "path" also refuses emulator settings put inside the line object; they
        // belong beside "line", in the port object.
        Keys(j, where, {"path"});
        if (!j.contains("path")) Fail(where, "an object line needs \"path\"");
        line.kind = LineSpec::Kind::Path;
        line.path = Text(j.at("path"), At(where, "path"));
    } else {
        Fail(where, "must be \"emulator\", \"none\" or {\"path\": ...}");
    }
    return line;
}

// The line of a port object: its "line" (default "none") with its own "emulator" settings.
LineSpec PortLine(const json& j, const std::string& where, const EmulatorSettings& defaults) {
    EmulatorSettings emulator = defaults;
    // A port's own settings are checked even when its line turns out not to be an emulator, so an
    // error in them is reported in that case too; the settings themselves are then dropped.
    if (j.contains("emulator")) emulator = ParseEmulator(j.at("emulator"), At(where, "emulator"), defaults);
    return j.contains("line") ? ParseLine(j.at("line"), At(where, "line"), emulator) : LineSpec{};
}

std::string ComPort(const json& j, const std::string& where) {
    std::string port = Text(j, where);
    // Four to six characters beginning with upper-case "COM", which spans COM5 to COM999; "com5"
    // is refused.
    if (port.size() < 4 || port.size() > 6 || port.compare(0, 3, "COM") != 0)
        Fail(where, "\"" + Shown(port) + "\" is not a port name like COM5");
    return port;
}

UsbSpec ParseUsb(const json& j, const std::string& where) {
    Keys(j, where, {"vendorId", "productId", "manufacturer", "product", "serialNumber"});
    UsbSpec usb;
    // Both ids are compulsory here, unlike in ParseDevice, where a missing id becomes 0. The texts
    // may be left out.
    if (!j.contains("vendorId") || !j.contains("productId")) Fail(where, "needs vendorId and productId");
    usb.vendorId = Hex16(j.at("vendorId"), At(where, "vendorId"));
    usb.productId = Hex16(j.at("productId"), At(where, "productId"));
    Optional(j, where, "manufacturer", usb.manufacturer, kText);
    Optional(j, where, "product", usb.product, kText);
    Optional(j, where, "serialNumber", usb.serialNumber, kText);
    return usb;
}

SerialPortSpec ParseSerialPort(const json& j, const std::string& where, const EmulatorSettings& defaults) {
    Keys(j, where, {"port", "usb", "line", "emulator"});
    if (!j.contains("port")) Fail(where, "needs \"port\"");
    SerialPortSpec spec;
    spec.port = ComPort(j.at("port"), At(where, "port"));
    if (j.contains("usb")) spec.usb = ParseUsb(j.at("usb"), At(where, "usb"));
    spec.line = PortLine(j, where, defaults);
    return spec;
}

// ---- The low-level form ------------------------------------------------------

VirtualHostController ParseHostController(const json& j, const std::string& where) {
    Keys(j, where, {"path", "rootHub", "failDetail", "refuseOpen", "failRootHubName"});
    VirtualHostController c;
    Optional(j, where, "path", c.path, kWide);
    Optional(j, where, "rootHub", c.rootHub, kWide);
    Optional(j, where, "failDetail", c.failDetail, kFlag);
    Optional(j, where, "refuseOpen", c.refuseOpen, kFlag);
    Optional(j, where, "failRootHubName", c.failRootHubName, kFlag);
    return c;
}

VirtualString ParseString(const json& j, const std::string& where) {
    Keys(j, where, {"index", "language", "text"});
    VirtualString s;
    Optional(j, where, "index", s.index, [](const json& v, const std::string& w) { return static_cast<std::uint8_t>(Integer(v, w, 0, 255)); });
    Optional(j, where, "language", s.language, [](const json& v, const std::string& w) { return Hex16(v, w); });
    Optional(j, where, "text", s.text, kWide);
    return s;
}

VirtualRawAnswer ParseRawAnswer(const json& j, const std::string& where) {
    Keys(j, where, {"index", "language", "bytes", "bytesReturned"});
    VirtualRawAnswer a;
    Optional(j, where, "index", a.index, [](const json& v, const std::string& w) { return static_cast<std::uint8_t>(Integer(v, w, 0, 255)); });
    Optional(j, where, "language", a.language, [](const json& v, const std::string& w) { return Hex16(v, w); });
    // Read apart from "bytes" and not compared with its size, so an answer can report more or
    // fewer bytes than it holds.
    Optional(j, where, "bytesReturned", a.bytesReturned, [](const json& v, const std::string& w) { return Integer(v, w, -1, 1 << 20); });
    if (j.contains("bytes")) {
        const json& bytes = Array(j.at("bytes"), At(where, "bytes"));
        // Checked before the loop, so an overlong array is refused as a whole and not at its 256th
        // element.
        if (bytes.size() > 255) Fail(At(where, "bytes"), "holds at most 255 bytes");
        for (std::size_t i = 0; i < bytes.size(); ++i)
            a.bytes.push_back(static_cast<std::uint8_t>(Integer(bytes[i], At(At(where, "bytes"), i), 0, 255)));
    }
    return a;
}

// Reads obj[key] as an array, passing each element to parse along with its own place, and keeps
// the file's order. An absent key gives an empty vector, which a caller cannot tell from "[]";
// where the difference matters, as for "languages" in ParseDevice, the caller tests for the key
// first.
template <typename T, typename Parse>
std::vector<T> List(const json& obj, const std::string& where, const char* key, Parse parse) {
    std::vector<T> items;
    if (!obj.contains(key)) return items;
    const json& array = Array(obj.at(key), At(where, key));
    for (std::size_t i = 0; i < array.size(); ++i) items.push_back(parse(array[i], At(At(where, key), i)));
    return items;
}

std::uint8_t Index(const json& v, const std::string& w) { return static_cast<std::uint8_t>(Integer(v, w, 0, 255)); }

// A device: the high-level strings (en-US, indices 1 to 3) plus anything explicit.
VirtualUsbDevice ParseDevice(const json& j, const std::string& where) {
    Keys(j, where, {"vendorId", "productId", "manufacturer", "product", "serialNumber", "iManufacturer", "iProduct",
                    "iSerialNumber", "bcdUSB", "bcdDevice", "deviceClass", "languages", "answersLanguageList",
                    "strings", "rawAnswers", "failingIndices"});
    std::string m, p, s;
    Optional(j, where, "manufacturer", m, kText);
    Optional(j, where, "product", p, kText);
    Optional(j, where, "serialNumber", s, kText);
    std::uint16_t vid = 0, pid = 0;
    Optional(j, where, "vendorId", vid, Hex16);
    Optional(j, where, "productId", pid, Hex16);
    // Builds the device from the simple keys first; the explicit keys below then overwrite or
    // extend it. Made later, this call would discard what they set.
    VirtualUsbDevice d = VirtualMachine::MakeUsbDevice(vid, pid, m, p, s);
    // Changes the index in the descriptor only; the strings stay as they are. A descriptor can
    // thus point to an index that has no string, or to one added through "strings".
    Optional(j, where, "iManufacturer", d.descriptor.iManufacturer, Index);
    Optional(j, where, "iProduct", d.descriptor.iProduct, Index);
    Optional(j, where, "iSerialNumber", d.descriptor.iSerialNumber, Index);
    Optional(j, where, "bcdUSB", d.descriptor.bcdUSB, Hex16);
    Optional(j, where, "bcdDevice", d.descriptor.bcdDevice, Hex16);
    Optional(j, where, "deviceClass", d.descriptor.bDeviceClass, Index);
    Optional(j, where, "answersLanguageList", d.answersLanguageList, kFlag);
    // Assigned only when the key is present, because List returns an empty vector for an absent
    // one and would wipe the languages that MakeUsbDevice set.
    if (j.contains("languages")) d.languages = List<std::uint16_t>(j, where, "languages", Hex16);
    // Added behind the strings made from the simple keys, not in their place.
    for (VirtualString& extra : List<VirtualString>(j, where, "strings", ParseString)) d.strings.push_back(extra);
    d.rawAnswers = List<VirtualRawAnswer>(j, where, "rawAnswers", ParseRawAnswer);
    for (std::uint8_t index : List<std::uint8_t>(j, where, "failingIndices", Index)) d.failingIndices.insert(index);
    return d;
}

VirtualHubPort ParseHubPort(const json& j, const std::string& where) {
    Keys(j, where, {"connectionStatus", "device", "hub", "failConnectionInfoEx", "failConnectionInfo", "failHubName"});
    VirtualHubPort port;
    // Status, "device" and "hub" are read independently and not compared, so a port may report a
    // status that does not match what is attached to it.
    Optional(j, where, "connectionStatus", port.connectionStatus,
             [](const json& v, const std::string& w) { return static_cast<std::uint32_t>(Integer(v, w, 0, UINT32_MAX)); });
    if (j.contains("device")) port.device = ParseDevice(j.at("device"), At(where, "device"));
    Optional(j, where, "hub", port.hubName, kWide);
    Optional(j, where, "failConnectionInfoEx", port.failConnectionInfoEx, kFlag);
    Optional(j, where, "failConnectionInfo", port.failConnectionInfo, kFlag);
    Optional(j, where, "failHubName", port.failHubName, kFlag);
    return port;
}

VirtualHub ParseHub(const json& j, const std::string& where) {
    Keys(j, where, {"name", "ports", "reportedPortCount", "refuseOpen", "failNodeInfo"});
    VirtualHub hub;
    if (!j.contains("name")) Fail(where, "needs \"name\"");
    hub.name = Wide(j.at("name"), At(where, "name"));
    hub.ports = List<VirtualHubPort>(j, where, "ports", ParseHubPort);
    // Kept apart from the number of entries in "ports", so the count a hub reports can differ from
    // the ports described.
    Optional(j, where, "reportedPortCount", hub.reportedPortCount,
             [](const json& v, const std::string& w) { return static_cast<int>(Integer(v, w, -1, 255)); });
    Optional(j, where, "refuseOpen", hub.refuseOpen, kFlag);
    Optional(j, where, "failNodeInfo", hub.failNodeInfo, kFlag);
    return hub;
}

PortNodeSpec ParsePortNode(const json& j, const std::string& where, const EmulatorSettings& defaults) {
    Keys(j, where, {"instanceId", "parentId", "friendlyName", "failInstanceId", "failFriendlyName", "port", "line",
                    "emulator"});
    PortNodeSpec spec;
    Optional(j, where, "instanceId", spec.node.instanceId, kWide);
    Optional(j, where, "parentId", spec.node.parentId, kWide);
    Optional(j, where, "friendlyName", spec.node.friendlyName, kWide);
    Optional(j, where, "failInstanceId", spec.node.failInstanceId, kFlag);
    Optional(j, where, "failFriendlyName", spec.node.failFriendlyName, kFlag);
    Optional(j, where, "port", spec.port, ComPort);
    spec.line = PortLine(j, where, defaults);
    // Tested after both keys are read, since either may be absent. A node without a line needs no
    // port name, but an emulator or a path can be reached only through one.
    if (spec.line.kind != LineSpec::Kind::None && spec.port.empty()) Fail(where, "a line needs \"port\"");
    return spec;
}

Guid SetupClass(const json& j, const std::string& where) {
    std::string name = Text(j, where);
    if (name == "hid") return kVirtualHidClass;
    if (name == "keyboard") return kVirtualKeyboardClass;
    Fail(where, "must be \"hid\" or \"keyboard\"");
}

VirtualHidInterface ParseHid(const json& j, const std::string& where, std::uint32_t nextIndex) {
    Keys(j, where, {"index", "path", "setupClass", "failDetail", "refuseOpen", "manufacturer", "product", "serialNumber"});
    VirtualHidInterface hid;
    // The running index is set first, so that an explicit "index" overrides it.
    hid.index = nextIndex;
    Optional(j, where, "index", hid.index,
             [](const json& v, const std::string& w) { return static_cast<std::uint32_t>(Integer(v, w, 0, 1 << 20)); });
    Optional(j, where, "path", hid.path, kWide);
    Optional(j, where, "setupClass", hid.setupClass, SetupClass);
    Optional(j, where, "failDetail", hid.failDetail, kFlag);
    Optional(j, where, "refuseOpen", hid.refuseOpen, kFlag);
    Optional(j, where, "manufacturer", hid.manufacturer, kWide);
    Optional(j, where, "product", hid.product, kWide);
    Optional(j, where, "serialNumber", hid.serialNumber, kWide);
    return hid;
}

std::string Operation(const json& j, const std::string& where) {
    std::string name = Text(j, where);
    // Only names that VirtualMachine lists are accepted; a misspelt one would otherwise make
    // nothing fail, and the bench would seem to work.
    for (const std::string& known : VirtualMachine::OperationNames())
        if (known == name) return name;
    Fail(where, "\"" + Shown(name) + "\" is not an operation name (such as \"usb.OpenDevice\")");
}

// Two lines behind one port name would leave one of them unreachable.
void RefuseDuplicatePorts(const Bench& bench) {
    // Names are compared exactly. The error points to the later of the two entries: COM5 at
    // positions 0 and 2 is reported at "serialPorts[2].port".
    std::set<std::string> seen;
    for (std::size_t i = 0; i < bench.serialPorts.size(); ++i)
        if (!seen.insert(bench.serialPorts[i].port).second)
            Fail(At(At("serialPorts", i), "port"), Shown(bench.serialPorts[i].port) + " is named twice");
}

} // namespace

Bench ParseBench(const std::string& text) {
    json j;
    try {
        j = json::parse(text);
    } catch (const json::exception& e) {
        // The parser's message can quote the input, so it is escaped and cut too, with a wider
        // limit of 200 to keep the position it names.
        throw BenchError("not JSON: " + Shown(e.what(), 200));
    }
    Keys(j, "", {"serialPorts", "emulator", "hostControllers", "hubs", "portNodes", "hid", "failing",
                 "parentLookupAvailable", "controllerEnumerationEnd"});
    // Must be complete before the port lists are read, because both lambdas below capture it by
    // reference and hand it to each port.
    EmulatorSettings defaults;
    if (j.contains("emulator")) defaults = ParseEmulator(j.at("emulator"), "emulator", defaults);
    Bench bench;
    bench.serialPorts = List<SerialPortSpec>(j, "", "serialPorts", [&](const json& v, const std::string& w) {
        return ParseSerialPort(v, w, defaults);
    });
    RefuseDuplicatePorts(bench);
    bench.hostControllers = List<VirtualHostController>(j, "", "hostControllers", ParseHostController);
    bench.hubs = List<VirtualHub>(j, "", "hubs", ParseHub);
    bench.portNodes = List<PortNodeSpec>(j, "", "portNodes", [&](const json& v, const std::string& w) {
        return ParsePortNode(v, w, defaults);
    });
    std::uint32_t nextHid = 0; // an interface without "index" takes the one after the last
    bench.hid = List<VirtualHidInterface>(j, "", "hid", [&](const json& v, const std::string& w) {
        VirtualHidInterface hid = ParseHid(v, w, nextHid);
        // Depends on List reading the entries in file order: an entry without "index", one with 5
        // and another without get 0, 5 and 6. ParseHid caps the index at 1048576, so the addition
        // cannot wrap.
        nextHid = hid.index + 1;
        return hid;
    });
    bench.failing = List<std::string>(j, "", "failing", Operation);
    Optional(j, "", "parentLookupAvailable", bench.parentLookupAvailable, kFlag);
    // The bound is 32 bits because unsigned long has only that width on Windows, so the cast loses
    // nothing on any platform.
    Optional(j, "", "controllerEnumerationEnd", bench.controllerEnumerationEnd,
             [](const json& v, const std::string& w) { return static_cast<unsigned long>(Integer(v, w, 0, UINT32_MAX)); });
    return bench;
}

// Written in the form ParseBench reads, so a renamed key has to be changed here as well, or the
// sample is refused as having an unknown key. COM5 inherits speed 10 from the top level; COM1 has
// neither USB data nor a line behind it. The pointer is to a string literal, so the caller must
// not free it.
const char* DefaultBenchText() {
    return R"({
  "emulator": {"speed": 10},
  "serialPorts": [
    {"port": "COM5",
     "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
             "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"},
     "line": "emulator"},
    {"port": "COM1", "line": "none"}
  ]
})";
}

} // namespace rz740::sim
