// The subcommands of rz740ctl. Each returns the process's exit code and
// throws ToolError for a failure; output goes to `out`.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "library.h"

namespace CLI {
class App;
}

namespace rz740ctl {

// Options every subcommand shares.
struct CommonOptions {
    LibraryChoice library;
    std::string device;  // --device: serial number or port; empty: the first controller
    int baudRate = 115200;
    int timeoutSeconds = 0; // reply time-out given to Open; 0: the library's 3 s
    bool terminal = false;  // standard output is a terminal: progress lines may use "\r"
};

struct ListOptions {
    bool json = false;
};

struct InfoOptions {
    bool json = false;
};

struct GetSetOptions {
    std::string name;
    std::string value; // set only
    int channel = 1;
    bool channelGiven = false;
    bool json = false; // get only
};

struct MonitorOptions {
    double intervalSeconds = 1.0;
    int count = 0;          // 0: until interrupted
    std::string csvPath;    // "-": standard output
    bool append = false;    // add to an existing CSV file
    bool force = false;     // replace an existing CSV file
    bool json = false;      // NDJSON rows on standard output
    int maxFailures = 5;    // readings that fail in a row before monitor gives up
    std::string plotPath;   // an SVG chart redrawn while logging
};

struct WaitOptions {
    int channel = 1;
    std::optional<double> target; // set first
    double tolerance = 0.5;       // degrees
    double holdSeconds = 2.0;
    double timeoutSeconds = 120.0;
    double intervalSeconds = 0.2;
};

struct AutotuneOptions {
    int channel = 1;
    bool enable = false; // enable the channel's output first
    bool apply = false;
    bool abort = false;  // stop a running tuning and do nothing else
    double timeoutSeconds = 900.0;
    double intervalSeconds = 0.25;
};

struct DemoOptions {
    double target = 0.0; // 0: ten degrees above the actual temperature
    double maxSeconds = 20.0;
};

struct ActionOptions {
    int channel = 1;
    bool yes = false; // factory-reset: the user confirmed it
};

struct ServeOptions {
    std::string listen = "127.0.0.1:8740";
    bool allowControl = false;        // the page may steer the controllers (needs the token)
    double rateHz = 5;                // polls of each controller per second
    double recordMinutes = 60;        // the recording kept for the CSV download
    std::vector<std::string> origins; // further origins the page may be loaded from
    std::string tokenFile;            // the token is kept there ("": a new one per start, where needed)
    std::string config;               // the file of options not given on the command line
    int maxConnections = 128;         // open at once, in all and from one address
    int maxPerAddress = 32;
};
// Sets serve's options that the command line left out from a config file (CLI11's format,
// "key = value" with the long option names as keys); throws CLI::ValidationError naming the file.
void ApplyServeConfig(CLI::App& serve, const std::string& path);

struct PlotOptions {
    std::string csvPath;
    std::string outputPath;
};

int RunList(const CommonOptions& common, const ListOptions& options, std::ostream& out);
int RunInfo(const CommonOptions& common, const InfoOptions& options, std::ostream& out);
int RunGet(const CommonOptions& common, const GetSetOptions& options, std::ostream& out);
int RunSet(const CommonOptions& common, const GetSetOptions& options, std::ostream& out);
int RunMonitor(const CommonOptions& common, const MonitorOptions& options, std::ostream& out);
int RunWait(const CommonOptions& common, const WaitOptions& options, std::ostream& out);
int RunAutotune(const CommonOptions& common, const AutotuneOptions& options, std::ostream& out);
int RunDemo(const CommonOptions& common, const DemoOptions& options, std::ostream& out);
int RunCopyParameters(const CommonOptions& common, std::ostream& out);
int RunLoadDefaultPid(const CommonOptions& common, const ActionOptions& options, std::ostream& out);
int RunFactoryReset(const CommonOptions& common, const ActionOptions& options, std::ostream& out);
int RunReset(const CommonOptions& common, std::ostream& out);
int RunServe(const CommonOptions& common, const ServeOptions& options, std::ostream& out);
int RunPlot(const PlotOptions& options, std::ostream& out);
int RunVersion(const CommonOptions& common, std::ostream& out);

} // namespace rz740ctl
