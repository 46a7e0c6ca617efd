// rz740_perf: the library's exchange and List, the Windows link under wine,
// and the spots around it that users feel (the dashboard's events, the CLI's
// start-up, the Python package's calls), each against a reference, side by
// side in one run. Peers, servers and clients run as processes of their own;
// every contestant of a table runs in the same rounds, in a rotated order,
// and each figure shows its median and quartiles over the rounds.
//
//   rz740_perf [--quick] [--rounds N] [--json FILE] [--sim LIBRARY] [--wine DIR] [--only SECTION]
//              [--rz740ctl-before PATH] (another rz740ctl's start-up in the same rounds)
//
// SECTION: exchange, wine, list, dashboard, startup, python. The processes
// it starts run this program again: rz740_perf --child MODE ...
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "perf_sections.h"

using namespace rz740::bench;

namespace {

const char* const kSections[] = {"exchange", "wine", "list", "dashboard", "startup", "python"};

[[noreturn]] void Usage() {
    std::fprintf(stderr, "usage: rz740_perf [--quick] [--rounds N] [--json FILE] [--sim LIBRARY] [--wine DIR] "
                         "[--only exchange|wine|list|dashboard|startup|python] [--rz740ctl-before PATH]\n");
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--quick") o.quick = true;
        else if (a == "--rounds" && more) o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--json" && more) o.jsonPath = argv[++i];
        else if (a == "--sim" && more) o.simPath = argv[++i];
        else if (a == "--wine" && more) o.wineDir = argv[++i];
        else if (a == "--only" && more) o.only = argv[++i];
        else if (a == "--rz740ctl-before" && more) o.rz740ctlBefore = argv[++i];
        else Usage();
    }
    bool known = o.only.empty();
    for (const char* s : kSections) known = known || o.only == s;
    if (!known) Usage();
    if (o.quick) o.rounds = 1;
    return o;
}

std::string TempDirectory() {
    char pattern[] = "/tmp/rz740-perf-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

// The machine's load average over the last minute, as it is now.
double LoadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) return RunChild(argc, argv);
    Options options = ParseOptions(argc, argv);
    options.workDir = TempDirectory();
    SimLibrary sim(options.simPath);
    if (!sim.loaded()) {
        std::fprintf(stderr, "rz740_perf: cannot load the simulated library %s\n", options.simPath.c_str());
        return 1;
    }
    Report report;
    const double loadBefore = LoadAverage();
    auto wanted = [&](const char* section) { return options.only.empty() || options.only == section; };
    bool ok = true;
    if (wanted("exchange")) ok = RunExchangeSections(sim, options, report) && ok;
    if (wanted("wine")) ok = RunWineSection(options, report) && ok;
    if (wanted("list")) ok = RunListSection(sim, options, report) && ok;
    if (wanted("dashboard")) ok = RunDashboardSection(options, report) && ok;
    if (wanted("startup")) ok = RunStartupSection(options, report) && ok;
    if (wanted("python")) ok = RunPythonSection(sim, options, report) && ok;
    const double loadAfter = LoadAverage();
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    report.Put({"machine", "loadAverageBefore"}, loadBefore);
    report.Put({"machine", "loadAverageAfter"}, loadAfter);
    report.Put({"machine", "cores"}, static_cast<double>(cores));
    report.tables.push_back({"Machine", {}, {}, {"load average before " + Fixed(loadBefore, 1) + ", after " +
                                                 Fixed(loadAfter, 1) + " (1 min), " + std::to_string(cores) + " cores"}});
    report.Print();
    if (!options.jsonPath.empty()) {
        std::ofstream out(options.jsonPath, std::ios::trunc);
        out << report.JsonText() << '\n';
    }
    std::string cleanup = "rm -rf '" + options.workDir + "'";
    if (options.workDir != "/tmp" && std::system(cleanup.c_str()) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "rz740_perf: some measurements failed (marked FAILED above)\n");
    return ok ? 0 : 1;
}
