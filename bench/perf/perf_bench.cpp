// rz740_perf: the library's exchange and List against reference clients, on
// pseudo-terminal peers that this program starts itself. Every contestant of
// a table runs in the same rounds, in a rotated order; the figures are medians.
//
//   rz740_perf [--quick] [--rounds N] [--json FILE] [--sim LIBRARY] [--wine DIR] [--only SECTION]
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "alloc_count.h"
#include "measure.h"
#include "perf_sections.h"

using namespace rz740::bench;

namespace {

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
        else {
            std::fprintf(stderr, "usage: rz740_perf [--quick] [--rounds N] [--json FILE] [--sim LIBRARY] [--wine DIR] [--only exchange|wine|list]\n");
            std::exit(2);
        }
    }
    if (o.quick) o.rounds = 1;
    return o;
}

std::string TempDirectory() {
    char pattern[] = "/tmp/rz740-perf-XXXXXX";
    const char* dir = mkdtemp(pattern);
    return dir ? dir : "/tmp";
}

} // namespace

int main(int argc, char** argv) {
    Options options = ParseOptions(argc, argv);
    options.workDir = TempDirectory();
    SimLibrary sim(options.simPath);
    if (!sim.loaded()) {
        std::fprintf(stderr, "rz740_perf: cannot load the simulated library %s\n", options.simPath.c_str());
        return 1;
    }
    Report report;
    auto wanted = [&](const char* section) { return options.only.empty() || options.only == section; };
    bool ok = true;
    if (wanted("exchange")) ok = RunExchangeSections(sim, options, report) && ok;
    if (wanted("wine")) ok = RunWineSection(options, report) && ok;
    if (wanted("list")) ok = RunListSection(sim, options, report) && ok;
    report.Print();
    if (!options.jsonPath.empty()) {
        std::ofstream out(options.jsonPath, std::ios::trunc);
        out << report.json.dump(2) << '\n';
    }
    std::string cleanup = "rm -rf '" + options.workDir + "'";
    if (options.workDir != "/tmp" && std::system(cleanup.c_str()) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "rz740_perf: some queries failed (marked FAILED above)\n");
    return ok ? 0 : 1;
}
