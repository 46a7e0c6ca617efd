// rz740ctl monitor: a row of readings per interval, optionally also into a CSV file.
#include <fstream>
#include <iostream>

#include "commands.h"
#include "devices.h"
#include "readings.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

constexpr int kHeaderEvery = 20; // rows between repeated headers on the terminal

void PrintHeader(std::ostream& out) {
    out << "  time s |  ch1 actual  target     mA      V |  ch2 actual  target     mA      V\n";
}

std::string Pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string Row(double seconds, const ChannelReading (&r)[2]) {
    std::string row = Pad(Fixed(seconds, 1), 8);
    for (const ChannelReading& c : r)
        row += " | " + Pad(Fixed(c.actual, 2), 11) + Pad(Fixed(c.target, 1), 8) +
               Pad(std::to_string(c.currentMilli), 7) + Pad(Fixed(c.voltage, 2), 7);
    return row;
}

std::string CsvRow(double seconds, const ChannelReading (&r)[2]) {
    std::string row = UtcTimestamp() + "," + Fixed(seconds, 3);
    for (const ChannelReading& c : r)
        row += "," + Fixed(c.actual, 3) + "," + Fixed(c.target, 3) + "," + std::to_string(c.currentMilli) + "," +
               Fixed(c.voltage, 3);
    return row;
}

std::ofstream OpenCsv(const std::string& path) {
    std::ofstream csv(path, std::ios::out | std::ios::trunc);
    if (!csv) throw ToolError("cannot write " + path);
    csv << "timestamp,seconds,ch1_actual_c,ch1_target_c,ch1_current_ma,ch1_voltage_v,"
           "ch2_actual_c,ch2_target_c,ch2_current_ma,ch2_voltage_v\n";
    return csv;
}

} // namespace

int RunMonitor(const CommonOptions& common, const MonitorOptions& options, std::ostream& out) {
    auto library = Library::Load(common.library);
    OpenController c(library->api(), common.device, common.baudRate, common.timeoutSeconds);
    std::ofstream csv;
    if (!options.csvPath.empty()) csv = OpenCsv(options.csvPath);
    Stopwatch clock;
    for (int n = 0; options.count <= 0 || n < options.count; ++n) {
        if (n > 0) SleepSeconds(options.intervalSeconds * n - clock.Seconds());
        ChannelReading r[2] = {ReadChannel(c.api(), c.handle(), 1), ReadChannel(c.api(), c.handle(), 2)};
        double seconds = clock.Seconds();
        if (n % kHeaderEvery == 0) PrintHeader(out);
        out << Row(seconds, r) << std::endl;
        if (csv.is_open()) {
            csv << CsvRow(seconds, r) << "\n";
            csv.flush();
            if (!csv) throw ToolError("cannot write " + options.csvPath);
        }
    }
    return 0;
}

} // namespace rz740ctl
