// The temperature chart of a monitor log: the CSV that monitor writes, read
// back, and drawn as an SVG with both channels' actual and target
// temperatures, axes, units and a legend. No dependency beyond the standard library.
#pragma once

#include <istream>
#include <string>
#include <vector>

namespace rz740ctl {

struct LogRow {
    double seconds;
    double actual[2], target[2];
};

struct MonitorLog {
    std::string device; // from the "# device" comment, "" when none
    std::vector<LogRow> rows;
};

// Reads a monitor CSV: comment lines start with "#", the column header names
// the columns, rows marked as lost readings are skipped. Each appended run
// restarts at 0 s; it is drawn after the one before. Throws ToolError for a text that is no monitor log.
MonitorLog ReadMonitorLog(std::istream& in, const std::string& name);

// An axis label: "25", "2.5", "0".
std::string FormatTick(double v);

// The chart as an SVG document.
std::string ChartSvg(const MonitorLog& log);

// Writes the chart to a file through a temporary file, so that a viewer never sees half of it.
void WriteChart(const MonitorLog& log, const std::string& path);

} // namespace rz740ctl
