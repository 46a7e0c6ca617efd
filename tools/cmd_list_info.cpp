// rz740ctl list and rz740ctl info.
#include <cstring>

#include "commands.h"
#include "devices.h"
#include "parameters.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

void PrintJson(const std::vector<DeviceEntry>& devices, std::ostream& out) {
    out << "[";
    for (std::size_t i = 0; i < devices.size(); ++i) {
        const DeviceEntry& d = devices[i];
        out << (i ? ",\n " : "\n ") << "{\"name\": " << JsonString(d.name) << ", \"port\": " << JsonString(d.port)
            << ", \"vendorId\": " << JsonString(d.vendorId) << ", \"productId\": " << JsonString(d.productId)
            << ", \"product\": " << JsonString(d.product) << ", \"manufacturer\": " << JsonString(d.manufacturer)
            << ", \"kind\": " << JsonString(d.tag) << "}";
    }
    out << (devices.empty() ? "]\n" : "\n]\n");
}

void PrintTable(const std::vector<DeviceEntry>& devices, std::ostream& out) {
    if (devices.empty()) {
        out << "no controller found\n";
        return;
    }
    TextTable table({"NAME", "PORT", "VID:PID", "PRODUCT", "MANUFACTURER"});
    for (const DeviceEntry& d : devices)
        table.Add({d.name, d.port, d.vendorId + ":" + d.productId, d.product, d.manufacturer});
    table.Print(out);
}

// A getter's value as text, or "-" when the controller does not answer it.
std::string Read(const OpenController& c, const Parameter& p, int channel) {
    Value value;
    if (p.get == nullptr) return "";
    return p.get(c.api(), c.handle(), channel, value) == 0 ? FormatValue(value) : "-";
}

void PrintIdentity(const OpenController& c, std::ostream& out) {
    char id[512];
    std::memset(id, 0, sizeof id);
    Check(c.api().GetId(c.handle(), id), "GetId");
    id[sizeof id - 1] = '\0';
    out << "controller      " << c.device().name << " on " << c.device().port << "\n";
    out << "identification  " << id << "\n";
}

void PrintDeviceParameters(const OpenController& c, std::ostream& out) {
    TextTable table({"DEVICE", "VALUE", ""});
    for (const Parameter& p : Parameters())
        if (!p.perChannel && p.get) table.Add({p.name, Read(c, p, 0), p.help});
    table.Print(out);
}

void PrintChannelParameters(const OpenController& c, std::ostream& out) {
    TextTable table({"CHANNEL", "1", "2", ""});
    for (const Parameter& p : Parameters())
        if (p.perChannel && p.get) table.Add({p.name, Read(c, p, 1), Read(c, p, 2), p.help});
    table.Print(out);
}

std::string Tuple(int (*fn)(int, int, float*, float*, float*, int*), int handle, int channel) {
    float p = 0, i = 0, d = 0;
    int period = 0;
    if (fn(handle, channel, &p, &i, &d, &period) != 0) return "-";
    return FormatValue({ValueType::Float, 0, p}) + " " + FormatValue({ValueType::Float, 0, i}) + " " +
           FormatValue({ValueType::Float, 0, d}) + " " + std::to_string(period);
}

void PrintPidTuples(const OpenController& c, std::ostream& out) {
    TextTable table({"PID (P I D PERIOD)", "1", "2"});
    table.Add({"in use", Tuple(c.api().GetPIDParameter, c.handle(), 1), Tuple(c.api().GetPIDParameter, c.handle(), 2)});
    table.Add({"auto-tuned", Tuple(c.api().GetAutoPIDResult, c.handle(), 1),
               Tuple(c.api().GetAutoPIDResult, c.handle(), 2)});
    table.Print(out);
}

} // namespace

int RunList(const CommonOptions& common, const ListOptions& options, std::ostream& out) {
    auto library = Library::Load(common.library);
    std::vector<DeviceEntry> devices = ListDevices(library->api());
    if (options.json) PrintJson(devices, out);
    else PrintTable(devices, out);
    return 0;
}

int RunInfo(const CommonOptions& common, std::ostream& out) {
    auto library = Library::Load(common.library);
    OpenController c(library->api(), common.device, common.baudRate, common.timeoutSeconds);
    PrintIdentity(c, out);
    out << "\n";
    PrintDeviceParameters(c, out);
    out << "\n";
    PrintChannelParameters(c, out);
    out << "\n";
    PrintPidTuples(c, out);
    return 0;
}

} // namespace rz740ctl
