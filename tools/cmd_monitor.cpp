// rz740ctl monitor: a row of readings per interval on the terminal, as CSV or
// as NDJSON; lost readings are counted and marked, not fatal; an SVG chart
// may follow the log. rz740ctl plot draws the chart of a finished log.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "chart.h"
#include "commands.h"
#include "json_output.h"
#include "session.h"
#include "host.h"
#include "options.h"
#include "readings.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

// Samples both channels at a fixed interval and passes each sample to the outputs chosen: terminal
// table, NDJSON, CSV and SVG chart. RunMonitor owns the loop; Take turns a failed reading into a
// sample without values, and the row formatters and the chart then handle that case by themselves.
// CsvLog decides once, when built, where CSV goes and whether a header is due, and its Header must
// be called before the first Write. The plot command needs no controller: it reads a finished log
// and draws it with the same WriteChart.
struct MonitorOptions {
    double intervalSeconds = 1.0;
    int count = 0;          // 0: until interrupted
    std::string csvPath;    // "-": standard output
    bool comments = false;  // start the CSV with "#" lines: the device, its identification, the start time, the units
    bool append = false;    // add to an existing CSV file
    bool force = false;     // replace an existing CSV file
    bool json = false;      // NDJSON rows on standard output
    int maxFailures = 5;    // readings that fail in a row before monitor gives up
    std::string plotPath;   // an SVG chart redrawn while logging
};

struct PlotOptions {
    std::string csvPath;
    std::string outputPath;
};

MonitorOptions monitorOptions;
PlotOptions plotOptions;

constexpr int kHeaderEvery = 20; // rows between repeated headers on a terminal
// CsvRow must write its fields in this order: two time fields, four for each channel and the
// reading mark, eleven in all.
constexpr const char* kCsvColumns =
    "timestamp,seconds,ch1_actual_c,ch1_target_c,ch1_current_a,ch1_voltage_v,"
    "ch2_actual_c,ch2_target_c,ch2_current_a,ch2_voltage_v,reading";

struct Sample {
    double seconds = 0;
    std::string timestamp;
    // Holds both channels or neither; there is no half-filled sample.
    std::optional<std::array<ChannelReading, 2>> readings; // none: the reading was lost
    std::string why;                                       // of a lost reading
};

// Aligns to the right and counts bytes, not characters. Text longer than the width is returned
// whole, so a large value widens its column and is not cut.
std::string Pad(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

void PrintHeader(std::ostream& out) {
    std::string line = Pad("time s", 8);
    // "ch1 °C" is 7 bytes but 6 characters, so padding to 10 bytes gives 9 visible columns, the
    // width Row uses for the actual temperature. The literal is split before "C" because C is a
    // hex digit and would otherwise be read as part of the \xB0 escape.
    for (const char* ch : {"ch1", "ch2"})
        line += std::string(" | ") + Pad(std::string(ch) + " \xC2\xB0" "C", 10) + Pad("target", 8) + Pad("A", 7) + Pad("V", 7); // "°" is 2 bytes
    out << line << "\n";
}

std::string Row(const Sample& s) {
    std::string row = Pad(Fixed(s.seconds, 1), 8);
    // The time column is kept, and the reason takes the place of the values.
    if (!s.readings) return row + " | lost reading: " + s.why;
    for (const ChannelReading& c : *s.readings)
        row += " | " + Pad(Fixed(c.actual, 2), 9) + Pad(Fixed(c.target, 1), 8) + Pad(Fixed(c.currentMilli / 1000.0, 3), 7) +
               Pad(Fixed(c.voltage, 2), 7);
    return row;
}

std::string CsvRow(const Sample& s) {
    std::string row = s.timestamp + "," + Fixed(s.seconds, 3);
    // Nine commas leave the eight value fields empty and put "lost" in the eleventh column, so a
    // lost row has as many fields as a good one.
    if (!s.readings) return row + ",,,,,,,,,lost";
    for (const ChannelReading& c : *s.readings)
        row += "," + Fixed(c.actual, 3) + "," + Fixed(c.target, 3) + "," + Fixed(c.currentMilli / 1000.0, 3) + "," +
               Fixed(c.voltage, 3);
    return row + ",ok";
}

std::string JsonRow(const Sample& s) {
    nlohmann::json j{{"timestamp", s.timestamp}, {"seconds", std::round(s.seconds * 1e6) / 1e6}}; // to the µs
    // A lost reading has a "lost" key and no "channels" key, so a consumer can tell the two kinds
    // of row by either.
    if (!s.readings) {
        j["lost"] = s.why;
        return JsonText(j);
    }
    for (int ch = 0; ch < 2; ++ch) {
        const ChannelReading& c = (*s.readings)[static_cast<std::size_t>(ch)];
        // The first push_back turns the still null "channels" value into an array, so it needs no
        // separate setup.
        j["channels"].push_back({{"channel", ch + 1}, {"actual_c", ShortestDecimal(c.actual)},
                                 {"target_c", ShortestDecimal(c.target)}, {"current_a", Thousandths(c.currentMilli)},
                                 {"voltage_v", ShortestDecimal(c.voltage)}});
    }
    return JsonText(j);
}

// The CSV destination: standard output for "-", else a file that must not be
// there already unless --append or --force says what to do with it.
class CsvLog {
public:
    CsvLog(const MonitorOptions& o, std::ostream& stdOut) : path_(o.csvPath), comments_(o.comments) {
        // Without a path out_ stays null, which makes Header and Write do nothing; callers need
        // not ask whether a CSV was wanted.
        if (path_.empty()) return;
        if (path_ == "-") {
            out_ = &stdOut;
            fresh_ = true;
            return;
        }
        std::error_code error;
        // The error_code overload does not throw; if the check itself fails, exists is false and
        // the open below decides.
        bool exists = std::filesystem::exists(path_, error);
        if (exists && !o.append && !o.force)
            throw UsageError(path_ + " exists; add --append to add to it or --force to replace it");
        // Must be worked out before the file is opened, since opening creates or empties it. A
        // missing file, a replaced one and an empty one being appended to get the column header; a
        // file that already has content does not, so the header is not repeated among its rows.
        fresh_ = !exists || o.force || std::filesystem::file_size(path_, error) == 0;
        // --force wins when both flags are given: the file is emptied, not appended to.
        file_.open(path_, std::ios::out | (o.append && !o.force ? std::ios::app : std::ios::trunc));
        if (!file_) throw ToolError("cannot write " + path_);
        out_ = &file_;
    }
    bool active() const { return out_ != nullptr; }
    // One header row; the "#" lines only when asked for (a plain CSV reads anywhere as it is).
    void Header(const rz740::Controller& c, const std::string& firmware) {
        if (!out_) return;
        // Written whenever asked for, even when appending, so each run's lines stand ahead of its
        // own rows; only the column header depends on fresh_.
        if (comments_)
            *out_ << "# rz740ctl monitor log\n# device " << Printable(c.info().name) << " on "
                  << Printable(c.info().port) << "\n# identification " << Printable(firmware) << "\n# start "
                  << UtcTimestamp() << "\n# units: temperatures \xC2\xB0" "C, currents A, voltages V, times s\n";
        if (fresh_) *out_ << kCsvColumns << "\n";
        Flush();
    }
    void Write(const Sample& s) {
        if (!out_) return;
        *out_ << CsvRow(s) << "\n";
        Flush();
    }

private:
    // Requires out_ to be set, which both callers check first. Flushing after each write hands the
    // rows on at once and brings a buffered write error, such as a full disk, to light at the row
    // where it happens.
    void Flush() {
        out_->flush();
        if (!*out_) throw ToolError("cannot write " + (path_ == "-" ? std::string("standard output") : path_));
    }
    std::string path_;
    std::ofstream file_;
    // Not owned: it points to the caller's stream or to this object's own file_, so the object
    // must not be moved once built.
    std::ostream* out_ = nullptr;
    bool comments_ = false;
    bool fresh_ = false;
};

// If either channel fails, the exception leaves readings empty, and a value already read from
// channel 1 is dropped with it. Only rz740::Error counts as a lost reading; other exceptions end
// the command.
Sample Take(const rz740::Controller& c, const Stopwatch& clock) {
    Sample s;
    try {
        s.readings = std::array<ChannelReading, 2>{ReadChannel(c, 1), ReadChannel(c, 2)};
    } catch (const rz740::Error& e) {
        s.why = e.what();
    }
    // Taken after the attempt, so the time marks the end of the reading, for lost ones too.
    s.seconds = clock.Seconds();
    s.timestamp = UtcTimestamp();
    return s;
}

// Lost samples add no point. The rows stay in memory for the whole run, since the chart is redrawn
// from all of them.
void AddToChart(MonitorLog& chart, const Sample& s) {
    if (!s.readings) return;
    const auto& r = *s.readings;
    chart.rows.push_back({s.seconds, {r[0].actual, r[1].actual}, {r[0].target, r[1].target}});
}

} // namespace

void DeclareMonitor(Command& command) {
    MonitorOptions& monitor = monitorOptions;
    command.Option("--interval", monitor.intervalSeconds, "seconds between rows")
        .Within(0, 86400, "s").ShowDefault();
    command.Option("--count", monitor.count, "stop after this many rows (0: never)").NonNegative();
    command.Option("--csv", monitor.csvPath,
                   "also write the rows, with timestamps, as CSV to this file (-: standard output instead of the "
                   "table): one header row, the units in the column names");
    command.Flag("--csv-comments", monitor.comments,
                 "start the CSV with # lines: the device, its identification, the start time and the units");
    command.Flag("--append", monitor.append, "add to an existing CSV file");
    command.Flag("--force", monitor.force, "replace an existing CSV file");
    command.Flag("--json", monitor.json, "one JSON object per row (NDJSON) instead of the table");
    command.Option("--max-failures", monitor.maxFailures, "stop after this many lost readings in a row")
        .Range(1, 1000000).ShowDefault();
    command.Option("--plot", monitor.plotPath, "keep an SVG chart of the temperatures up to date in this file");
}

int RunMonitor(CommonOptions& common, const Command&, std::ostream& out) {
    const MonitorOptions& options = monitorOptions;
    if (options.csvPath == "-" && options.json) throw UsageError("--csv - and --json both want standard output");
    if (options.comments && options.csvPath.empty()) throw UsageError("--csv-comments goes with --csv FILE");
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    // Comes after the controller is opened, so a failed connection neither creates nor empties the
    // CSV file.
    CsvLog csv(options, out);
    std::string identification = "unknown";
    try {
        // Asked for only when the "#" lines will show it; on failure the text stays "unknown".
        if (options.comments) identification = c.Identification();
    } catch (const rz740::Error&) {
        // a lost reading like any other: the log goes on
    }
    csv.Header(c, identification);
    bool table = !options.json && options.csvPath != "-";
    MonitorLog chart{Printable(c.info().name) + " on " + Printable(c.info().port), {}};
    Stopwatch clock;
    int lost = 0, inARow = 0;
    for (int n = 0; (options.count <= 0 || n < options.count) && !Interrupted(); ++n) {
        // Waits until n intervals after the start, not one interval after the last row, so time
        // spent reading does not add up. With an interval of 1 s, n at 3 and the clock at 2.4 s,
        // the wait is 0.6 s. The result is negative when readings lag behind the schedule.
        if (n > 0) SleepSeconds(options.intervalSeconds * n - clock.Seconds());
        // An interrupt may arrive during the wait; without this second look one more reading would
        // be taken.
        if (Interrupted()) break;
        Sample s = Take(c, clock);
        inARow = s.readings ? 0 : inARow + 1;
        lost += s.readings ? 0 : 1;
        // Output that is not a terminal gets the header once; a terminal gets it again at rows 20,
        // 40 and so on.
        if (table && (n == 0 || (common.terminal && n % kHeaderEvery == 0))) PrintHeader(out);
        if (table) out << Row(s) << std::endl;
        if (options.json) out << JsonRow(s) << std::endl;
        csv.Write(s);
        AddToChart(chart, s);
        if (!options.plotPath.empty()) WriteChart(chart, options.plotPath);
        // Tested after the outputs, so the last lost row is still recorded. With the default of 5,
        // the fifth failure in a row ends the run; a good reading resets inARow but not lost.
        if (inARow >= options.maxFailures)
            throw ToolError(std::to_string(inARow) + " readings in a row failed (" + std::to_string(lost) +
                            " lost in all); the last: " + s.why);
    }
    // Goes to standard error so that CSV or NDJSON on standard output stays parseable.
    if (lost > 0) std::cerr << "rz740ctl: " << lost << " reading" << (lost == 1 ? "" : "s") << " lost\n";
    return 0;
}

void DeclarePlot(Command& command) {
    command.Option("LOG", plotOptions.csvPath, "a CSV file written by monitor --csv").Required();
    command.Option("-o,--output", plotOptions.outputPath, "the SVG file to write").Required();
}

// Works from the log file alone and loads no library. An input that cannot be opened is reported
// before the output file is touched.
int RunPlot(CommonOptions&, const Command&, std::ostream& out) {
    const PlotOptions& options = plotOptions;
    std::ifstream in(options.csvPath);
    if (!in) throw UsageError("cannot read " + options.csvPath);
    MonitorLog log = ReadMonitorLog(in, options.csvPath);
    WriteChart(log, options.outputPath);
    out << "wrote " << options.outputPath << ": " << log.rows.size() << " readings\n";
    return 0;
}

} // namespace rz740ctl
