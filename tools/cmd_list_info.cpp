// rz740ctl list and rz740ctl info.
#include <cstring>

#include <nlohmann/json.hpp>

#include "commands.h"
#include "json_output.h"
#include "session.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

using json = nlohmann::json;

// Lists the attached controllers, or reports everything the command line offers about one of them,
// as text tables or as JSON. Listing asks only the library and opens no controller, while info
// opens one and walks the quantity table once per output section. A quantity that cannot be read
// is carried as an empty optional and ends up as "-" in a table or null in JSON, so a single
// failure does not cost the rest of the report.
struct ListOptions {
    bool json = false;
};

struct InfoOptions {
    bool json = false;
};

ListOptions listOptions;
InfoOptions infoOptions;

std::string JsonDump(const json& j) { return JsonText(j, 1); }

json DeviceJson(const DeviceEntry& d) {
    return {{"name", d.name}, {"port", d.port}, {"vendorId", d.vendorId}, {"productId", d.productId},
            {"product", d.product}, {"manufacturer", d.manufacturer}, {"kind", d.tag}};
}

// The devices of the simulated library carry "simulated" in a column of their own.
void PrintTable(const std::vector<DeviceEntry>& devices, bool simulated, std::ostream& out) {
    if (devices.empty()) {
        // The hint about --sim is dropped when the simulated library is already in use.
        out << (simulated ? "no controller found\n"
                          : "no controller found (to try rz740ctl without hardware, add --sim)\n");
        return;
    }
    // The column count is the same in both cases; without simulation the last heading and its
    // cells are empty, so headings and rows stay in step.
    TextTable table({"NAME", "PORT", "VID:PID", "PRODUCT", "MANUFACTURER", simulated ? "SOURCE" : ""});
    for (const DeviceEntry& d : devices)
        table.Add({Printable(d.name), Printable(d.port), Printable(d.vendorId + ":" + d.productId),
                   Printable(d.product), Printable(d.manufacturer), simulated ? "simulated" : ""});
    table.Print(out);
}

// A nonzero status from the library means failure and gives an empty optional, where the get
// command's reader raises an error and stops.
std::optional<Value> Read(const rz740::Controller& c, const Quantity& p, int channel) {
    Value value;
    if (p.get.call(c.api(), c.handle(), channel, value) != 0) return std::nullopt;
    return value;
}

// The words get their bits spelt out; every other value its unit.
std::string Cell(const Quantity& p, const std::optional<Value>& v) {
    if (!v) return "-";
    // Word-coded quantities are taken from the integer member of Value, so their get entry must
    // fill i.
    if (std::optional<Word> word = WordCoded(p.coding)) return std::to_string(v->i) + " (" + DescribeWord(*word, v->i) + ")";
    return FormatShown(p, *v);
}

void PrintDeviceParameters(const rz740::Controller& c, std::ostream& out) {
    TextTable table({"DEVICE", "VALUE", ""});
    // These quantities belong to the whole device, so 0 merely fills the channel argument.
    for (const Quantity* p : CliQuantities())
        if (!p->perChannel) table.Add({p->name, Cell(*p, Read(c, *p, 0)), Description(*p)});
    table.Print(out);
}

void PrintChannelParameters(const rz740::Controller& c, std::ostream& out) {
    TextTable table({"CHANNEL", "1", "2", ""});
    for (const Quantity* p : CliQuantities())
        if (p->perChannel) table.Add({p->name, Cell(*p, Read(c, *p, 1)), Cell(*p, Read(c, *p, 2)), Description(*p)});
    table.Print(out);
}

// Takes the library function as a pointer because the PID values in use and the auto-tuned ones
// are read through the same signature. A nonzero status gives "-"; otherwise the period goes from
// milliseconds to seconds, so 1500 is shown as 1.5.
std::string Tuple(int (*fn)(int, int, float*, float*, float*, int*), int handle, int channel) {
    float p = 0, i = 0, d = 0;
    int period = 0;
    if (fn(handle, channel, &p, &i, &d, &period) != 0) return "-";
    return FormatNumber(p) + " " + FormatNumber(i) + " " + FormatNumber(d) + " " + FormatNumber(period / 1000.0);
}

void PrintPidTuples(const rz740::Controller& c, std::ostream& out) {
    TextTable table({"PID (P I D PERIOD/s)", "1", "2"});
    table.Add({"in use", Tuple(c.api().GetPIDParameter, c.handle(), 1), Tuple(c.api().GetPIDParameter, c.handle(), 2)});
    table.Add({"auto-tuned", Tuple(c.api().GetAutoPIDResult, c.handle(), 1),
               Tuple(c.api().GetAutoPIDResult, c.handle(), 2)});
    table.Print(out);
}

// The value key is present even for a failed read, as null, so consumers find the same keys each
// time. The decoded bits are added only when there is a value and the quantity is a coded word.
json ParameterJson(const Quantity& p, const std::optional<Value>& v) {
    json j{{"value", v ? JsonValue(p, *v) : json(nullptr)}, {"unit", p.unit}};
    std::optional<Word> word = WordCoded(p.coding);
    if (v && word) j["bits"] = DecodeWord(*word, v->i);
    return j;
}

void PrintInfoJson(const rz740::Controller& c, std::ostream& out) {
    // Both channel objects are created up front, so channel 1 fills index 0 and channel 2 index 1
    // in the loop below.
    json device = json::object(), channels = json::array({json::object(), json::object()});
    for (const Quantity* p : CliQuantities()) {
        if (!p->perChannel) device[p->name] = ParameterJson(*p, Read(c, *p, 0));
        else
            for (int ch = 1; ch <= 2; ++ch) channels[ch - 1][p->name] = ParameterJson(*p, Read(c, *p, ch));
    }
    // Assembled completely before anything is written, so an error while asking for the
    // identification leaves no half-finished JSON on the output.
    json j{{"device", DeviceJson(c.info())}, {"identification", c.Identification()}, {"settings", device},
           {"channels", channels}};
    out << JsonDump(j) << "\n";
}

} // namespace

void DeclareList(Command& command) { command.Flag("--json", listOptions.json, "as a JSON array"); }

int RunList(CommonOptions& common, const Command&, std::ostream& out) {
    const ListOptions& options = listOptions;
    auto library = LoadLibrary(common.library);
    std::vector<DeviceEntry> devices = ListDevices(library->api());
    if (!options.json) {
        PrintTable(devices, library->simulated(), out);
        return 0;
    }
    // Starts as an explicit array so that no devices gives [] and not null.
    json all = json::array();
    for (const DeviceEntry& d : devices) {
        json entry = DeviceJson(d);
        // The flag belongs to the loaded library, so it is the same in each entry of one listing.
        entry["simulated"] = library->simulated();
        all.push_back(entry);
    }
    out << JsonDump(all) << "\n";
    return 0;
}

void DeclareInfo(Command& command) { command.Flag("--json", infoOptions.json, "as one JSON object"); }

int RunInfo(CommonOptions& common, const Command&, std::ostream& out) {
    const InfoOptions& options = infoOptions;
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    if (options.json) {
        PrintInfoJson(c, out);
        return 0;
    }
    out << "controller      " << Printable(c.info().name) << " on " << Printable(c.info().port) << "\n";
    out << "identification  " << Printable(c.Identification()) << "\n\n";
    PrintDeviceParameters(c, out);
    out << "\n";
    PrintChannelParameters(c, out);
    out << "\n";
    PrintPidTuples(c, out);
    return 0;
}

} // namespace rz740ctl
