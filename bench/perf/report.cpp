/*
 * Collects the sections' figures and tables and turns them into two outputs: JSON text built from
 * the figures, and aligned text printed from the tables. The two are filled separately, so a
 * figure put in one does not show up in the other. Figures stay a flat list until JsonText nests
 * them by their paths.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "perf_sections.h"

namespace rz740::bench {

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string Shown(const Spread& s, int decimals) {
    // With two decimals, quartiles 1.1 and 1.4 around a median of 1.25 read "1.25 [1.10-1.40]".
    return Fixed(s.median, decimals) + " [" + Fixed(s.q1, decimals) + "-" + Fixed(s.q3, decimals) + "]";
}

std::string Rz740ctlOrSkip(Report& report, const std::string& title) {
    const std::string rz740ctl = RZ740_PERF_RZ740CTL;
    if (!rz740ctl.empty() && access(rz740ctl.c_str(), X_OK) == 0) return rz740ctl;
    // The empty result tells the caller to skip, and the table keeps the gap visible in the
    // printed report.
    report.tables.push_back({title, {}, {}, {"skipped: this build has no rz740ctl"}});
    return {};
}

std::string RuntimeDirectory(const Options& options) {
    std::string dir = options.workDir + "/xdg";
    // The result is ignored, so a directory that an earlier call made is simply used again.
    mkdir(dir.c_str(), 0700);
    return dir;
}

// The middle field is the median, which is where JsonText looks for a plain number.
void Report::Put(const JsonPath& path, double value) { figures_.push_back({path, Figure::kNumber, {0, value, 0}}); }

// A kind of its own makes the document say true or false instead of 1 or 0.
void Report::Put(const JsonPath& path, bool value) { figures_.push_back({path, Figure::kFlag, {0, value ? 1.0 : 0.0, 0}}); }

void Report::Put(const JsonPath& path, const Spread& spread) { figures_.push_back({path, Figure::kSpread, spread}); }

std::string Report::JsonText() const {
    nlohmann::json document = nlohmann::json::object();
    for (const Figure& f : figures_) {
        nlohmann::json* at = &document;
        // Indexing creates missing objects on the way down, so paths with a common beginning share
        // them. A path put twice keeps its later value, and a path must not run through a name
        // that already holds a number or flag.
        for (const std::string& name : f.path) at = &(*at)[name];
        if (f.kind == Figure::kNumber) *at = f.value.median;
        else if (f.kind == Figure::kFlag) *at = f.value.median != 0;
        else *at = {{"median", f.value.median}, {"q1", f.value.q1}, {"q3", f.value.q3}};
    }
    return document.dump(2);
}

namespace {

// Column widths: the widest cell of each column (UTF-8 counted as bytes, near enough).
std::vector<std::size_t> Widths(const Report::Table& t) {
    // The header sets the number of columns: cells beyond it are neither measured nor printed, and
    // a table without columns shows just its title and notes.
    std::vector<std::size_t> w;
    for (const std::string& c : t.columns) w.push_back(c.size());
    for (const auto& row : t.rows)
        for (std::size_t i = 0; i < row.size() && i < w.size(); ++i) w[i] = std::max(w[i], row[i].size());
    return w;
}

void PrintRow(const std::vector<std::string>& cells, const std::vector<std::size_t>& w) {
    // The first column holds labels and is aligned left; the others are aligned right so that
    // their figures line up.
    for (std::size_t i = 0; i < cells.size() && i < w.size(); ++i)
        std::printf(i == 0 ? "  %-*s" : "  %*s", static_cast<int>(w[i]), cells[i].c_str());
    std::printf("\n");
}

} // namespace

void Report::Print() const {
    for (const Table& t : tables) {
        std::printf("\n%s\n", t.title.c_str());
        std::vector<std::size_t> w = Widths(t);
        if (!t.columns.empty()) PrintRow(t.columns, w);
        for (const auto& row : t.rows) PrintRow(row, w);
        for (const std::string& note : t.notes) std::printf("  %s\n", note.c_str());
    }
    // Pushes the tables out before main may write its failure message to stderr.
    std::fflush(stdout);
}

} // namespace rz740::bench
