/*
 * Turns the CSV text of a monitor log into a line chart in SVG. ReadMonitorLog finds the columns
 * by the header line, drops rows with a missing or implausible value and puts appended runs on one
 * time axis. ChartSvg takes the range of those rows, lets MakeScale widen it to round values, and
 * hands the same two scales to Axes and Line, so that grid and curves agree. WriteChart stores the
 * text in a neighbouring file and renames it. No state is kept between calls.
 */
#include "chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

// ReadMonitorLog relies on this order: v[0] is the time, v[1] and v[2] belong to channel 1, v[3]
// and v[4] to channel 2. The log itself may order these columns differently.
constexpr const char* kColumns[] = {"seconds", "ch1_actual_c", "ch1_target_c", "ch2_actual_c", "ch2_target_c"};
constexpr double kWidth = 800, kHeight = 450;
// Readings outside these bounds are no readings (a damaged or foreign log) and are skipped.
constexpr double kColdest = -300, kHottest = 3000, kLongest = 1e9; // degC, degC, s
constexpr int kMostTicks = 20;
// The margins leave a plot from x 70 to 625 and y 40 to 395.
constexpr double kLeft = 70, kRight = 175, kTop = 40, kBottom = 55; // the legend sits right of the plot

std::vector<std::string> SplitCsv(const std::string& line) {
    std::vector<std::string> cells;
    std::stringstream in(line);
    for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
    return cells;
}

bool Number(const std::string& text, double& value, double low, double high) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole cell must be a number, so "25x" fails. NaN fails the comparisons and infinity lies
    // outside the bounds.
    return !text.empty() && end == text.c_str() + text.size() && value >= low && value <= high;
}

std::string Escape(const std::string& text) {
    std::string xml;
    for (char c : Printable(text)) {
        if (c == '<') xml += "&lt;";
        else if (c == '>') xml += "&gt;";
        else if (c == '&') xml += "&amp;";
        else if (c == '"') xml += "&quot;";
        else xml += c;
    }
    return xml;
}

std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

// A step of 1, 2 or 5 times a power of ten that gives about `ticks` ticks over span.
double NiceStep(double span, int ticks) {
    // power is the power of ten at or below raw, so a factor of 1, 2, 5 or 10 covers raw. A span
    // of 100 with 8 ticks gives raw 12.5, power 10 and a step of 20. The logarithm needs a span
    // above zero, which MakeScale provides.
    double raw = span / ticks;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (raw <= m * power) return m * power;
    return 10 * power;
}

struct Scale {
    double low, high, step;
    int ticks; // tick i is at low + i x step
    double At(double v, double from, double to) const { return from + (v - low) / (high - low) * (to - from); }
    double Tick(int i) const { return low + i * step; }
};

Scale MakeScale(double low, double high, int ticks) {
    // Equal bounds would make the span zero: a constant 25 becomes 24 to 26.
    if (!(high > low)) {
        low -= 1;
        high += 1;
    }
    double step = NiceStep(high - low, ticks);
    // Both ends move outward to multiples of the step, so labels are round and the data stays
    // inside. For 24 to 26 with 6 ticks the step is 0.5 and the count 4.
    double first = std::floor(low / step) * step, last = std::ceil(high / step) * step;
    int count = std::clamp(static_cast<int>(std::lround((last - first) / step)), 1, kMostTicks);
    return {first, first + count * step, step, count};
}

// channel counts from 0 and indexes the arrays of LogRow; target chooses between its two arrays.
struct Series {
    const char* label;
    const char* color;
    bool dashed;
    int channel;
    bool target;
};
// Also the order of drawing and of the legend. A channel keeps one color, and dashes mark its
// target.
constexpr Series kSeries[] = {
    {"channel 1 actual", "#1f5fbf", false, 0, false}, {"channel 1 target", "#1f5fbf", true, 0, true},
    {"channel 2 actual", "#c0392b", false, 1, false}, {"channel 2 target", "#c0392b", true, 1, true},
};

std::string Axes(const Scale& x, const Scale& y) {
    std::string svg;
    double x0 = kLeft, x1 = kWidth - kRight, y0 = kHeight - kBottom, y1 = kTop;
    // ticks counts intervals, so there is one more mark than that.
    for (int i = 0; i <= y.ticks; ++i) {
        // The bottom edge goes first because y grows downward in SVG: on a scale from 20 to 30, 25
        // lands at 217.5.
        double v = y.Tick(i), py = y.At(v, y0, y1);
        svg += "<line x1=\"" + Num(x0) + "\" y1=\"" + Num(py) + "\" x2=\"" + Num(x1) + "\" y2=\"" + Num(py) +
               "\" stroke=\"#dddddd\"/>\n<text x=\"" + Num(x0 - 6) + "\" y=\"" + Num(py + 4) +
               "\" text-anchor=\"end\">" + FormatTick(v) + "</text>\n";
    }
    for (int i = 0; i <= x.ticks; ++i) {
        double v = x.Tick(i), px = x.At(v, x0, x1);
        svg += "<line x1=\"" + Num(px) + "\" y1=\"" + Num(y0) + "\" x2=\"" + Num(px) + "\" y2=\"" + Num(y0 + 5) +
               "\" stroke=\"#333333\"/>\n<text x=\"" + Num(px) + "\" y=\"" + Num(y0 + 20) +
               "\" text-anchor=\"middle\">" + FormatTick(v) + "</text>\n";
    }
    svg += "<rect x=\"" + Num(x0) + "\" y=\"" + Num(y1) + "\" width=\"" + Num(x1 - x0) + "\" height=\"" +
           Num(y0 - y1) + "\" fill=\"none\" stroke=\"#333333\"/>\n";
    svg += "<text x=\"" + Num((x0 + x1) / 2) + "\" y=\"" + Num(kHeight - 12) + "\" text-anchor=\"middle\">time (s)</text>\n";
    // The literal is split before the C, which the hex escape would otherwise take as another
    // digit.
    svg += "<text x=\"18\" y=\"" + Num((y0 + y1) / 2) + "\" text-anchor=\"middle\" transform=\"rotate(-90 18 " +
           Num((y0 + y1) / 2) + ")\">temperature (\xC2\xB0" "C)</text>\n";
    return svg;
}

std::string Line(const MonitorLog& log, const Series& s, const Scale& x, const Scale& y) {
    std::string points;
    for (const LogRow& r : log.rows) {
        double v = s.target ? r.target[s.channel] : r.actual[s.channel];
        points += Num(x.At(r.seconds, kLeft, kWidth - kRight)) + "," + Num(y.At(v, kHeight - kBottom, kTop)) + " ";
    }
    return "<polyline fill=\"none\" stroke=\"" + std::string(s.color) + "\" stroke-width=\"2\"" +
           (s.dashed ? " stroke-dasharray=\"6 4\"" : "") + " points=\"" + points + "\"/>\n";
}

std::string Legend() {
    std::string svg;
    double x = kWidth - kRight + 15, y = kTop + 8;
    svg += "<rect x=\"" + Num(x - 5) + "\" y=\"" + Num(y - 3) + "\" width=\"150\" height=\"76\" fill=\"white\" "
           "fill-opacity=\"0.85\" stroke=\"#999999\"/>\n";
    for (const Series& s : kSeries) {
        // Four steps of 17 put the last label at 116, inside the box that ends at 121. A further
        // series needs a taller box.
        y += 17;
        svg += "<line x1=\"" + Num(x) + "\" y1=\"" + Num(y - 4) + "\" x2=\"" + Num(x + 28) + "\" y2=\"" + Num(y - 4) +
               "\" stroke=\"" + s.color + "\" stroke-width=\"2\"" + (s.dashed ? " stroke-dasharray=\"6 4\"" : "") +
               "/>\n<text x=\"" + Num(x + 36) + "\" y=\"" + Num(y) + "\">" + s.label + "</text>\n";
    }
    return svg;
}

} // namespace

std::string FormatTick(double v) {
    char text[32];
    // Rounding can leave a tick such as 1e-16, or a negative zero, where 0 is meant.
    std::snprintf(text, sizeof text, "%g", std::fabs(v) < 1e-9 ? 0.0 : v);
    return text;
}

MonitorLog ReadMonitorLog(std::istream& in, const std::string& name) {
    MonitorLog log;
    std::vector<int> at; // the column of each of kColumns
    // last is the time as logged, without the offset.
    double offset = 0, last = -1;
    for (std::string line; std::getline(in, line);) {
        // Otherwise the last column name of a CRLF file would not match.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("# device ", 0) == 0 && log.device.empty()) log.device = line.substr(9);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> cells = SplitCsv(line);
        if (!cells.empty() && cells[0] == "timestamp") {
            // Appended runs may repeat the header, and the columns are then looked up afresh.
            at.clear();
            for (const char* column : kColumns) {
                auto found = std::find(cells.begin(), cells.end(), column);
                if (found == cells.end()) throw ToolError(name + ": the header has no column " + column, kExitUsage);
                at.push_back(static_cast<int>(found - cells.begin()));
            }
            continue;
        }
        if (at.empty()) throw ToolError(name + ": not a monitor log (no header line)", kExitUsage);
        double v[5];
        bool ok = true;
        // Stops at the first bad cell and leaves the rest of v unset, so the row must be skipped
        // before v is used.
        for (int i = 0; i < 5 && ok; ++i)
            ok = static_cast<std::size_t>(at[i]) < cells.size() &&
                 Number(cells[at[i]], v[i], i == 0 ? 0 : kColdest, i == 0 ? kLongest : kHottest);
        if (!ok) continue; // a lost reading
        // Times 0, 5, 10, 0, 5 become 0, 5, 10, 10, 15: the drop from 10 to 0 adds 10 to the
        // offset.
        if (v[0] < last) offset += last; // an appended run starts at 0 s again
        if (offset > kLongest) continue;
        last = v[0];
        log.rows.push_back({v[0] + offset, {v[1], v[3]}, {v[2], v[4]}});
    }
    return log;
}

std::string ChartSvg(const MonitorLog& log) {
    double tLow = 0, tHigh = 1, low = 1e300, high = -1e300;
    for (const LogRow& r : log.rows) {
        tHigh = std::max(tHigh, r.seconds);
        for (int c = 0; c < 2; ++c)
            for (double v : {r.actual[c], r.target[c]}) low = std::min(low, v), high = std::max(high, v);
    }
    // Without rows low and high still hold their start values, which are no usable range.
    if (log.rows.empty()) low = 20, high = 30;
    Scale x = MakeScale(tLow, tHigh, 8), y = MakeScale(low, high, 6);
    std::string title = "RZ740 temperatures" + (log.device.empty() ? "" : " \xE2\x80\x94 " + log.device);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Num(kWidth) + "\" height=\"" + Num(kHeight) + "\" viewBox=\"0 0 " + Num(kWidth) + " " +
                      Num(kHeight) + "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" "
                      "height=\"100%\" fill=\"white\"/>\n<text x=\"" + Num(kWidth / 2) + "\" y=\"24\" "
                      "text-anchor=\"middle\" font-size=\"15\">" + Escape(title) + "</text>\n";
    // Later elements cover earlier ones: the grid lies under the curves, the legend on top.
    svg += Axes(x, y);
    for (const Series& s : kSeries) svg += Line(log, s, x, y);
    svg += Legend();
    if (log.rows.empty())
        svg += "<text x=\"" + Num(kWidth / 2) + "\" y=\"" + Num(kHeight / 2) + "\" text-anchor=\"middle\">no readings yet</text>\n";
    return svg + "</svg>\n";
}

void WriteChart(const MonitorLog& log, const std::string& path) {
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << ChartSvg(log);
        // Flushing here brings out a failed open or write before the old chart is replaced.
        if (!out.flush()) throw ToolError("cannot write " + temporary);
    }
    // The stream has been closed by the end of its block, since Windows does not normally rename
    // an open file.
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) throw ToolError("cannot write " + path + ": " + error.message());
}

} // namespace rz740ctl
