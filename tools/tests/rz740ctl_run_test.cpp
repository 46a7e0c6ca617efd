// rz740ctl run as a program against the simulated library, with a bench in a
// temporary directory: output and exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_program.h"

namespace rz740ctl {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kFastBench = R"({"emulator": {"speed": 200, "autotuneSeconds": 60}, "serialPorts": [
  {"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
   "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"}, "line": "emulator"}]})";

// How the bench reaches the library.
enum class BenchVia { Default, Option, Environment };

struct RunCase {
    const char* name;
    const char* bench; // written to {dir}/bench.json; nullptr: none
    BenchVia via;
    std::vector<std::string> args; // "{dir}" stands for the temporary directory
    int exitCode;
    const char* out;  // expected in standard output ("" for anything)
    const char* err;  // expected in standard error; nullptr: standard error stays empty
};
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

const RunCase kRuns[] = {
    {"ListDefaultBench", nullptr, BenchVia::Default, {"list"}, 0, "SIM00001  COM5  1a2b:3c4d", nullptr},
    {"ListJson", kFastBench, BenchVia::Option, {"list", "--json"}, 0, "\"name\": \"SIM00001\", \"port\": \"COM5\"", nullptr},
    {"ListEmptyBench", "{}", BenchVia::Environment, {"list"}, 0, "no controller found", nullptr},
    {"ListBrokenBenchSaysSoOnce", "{\"serialPorts\": ", BenchVia::Environment, {"list"}, 0, "no controller found", "not JSON"},
    {"InfoShowsIdentificationAndBothChannels", kFastBench, BenchVia::Option, {"info"}, 0, "identification  Quorvane", nullptr},
    {"GetTarget", kFastBench, BenchVia::Option, {"get", "target"}, 0, "25\n", nullptr},
    {"GetByPortName", kFastBench, BenchVia::Environment, {"--device", "COM5", "get", "brightness"}, 0, "50\n", nullptr},
    {"GetUnknownParameter", kFastBench, BenchVia::Option, {"get", "bogus"}, 1, "", "unknown parameter bogus"},
    {"GetDeviceSettingWithChannel", kFastBench, BenchVia::Option, {"get", "brightness", "--channel", "2"}, 1, "", "takes no --channel"},
    {"GetChannelOutOfRange", kFastBench, BenchVia::Option, {"get", "target", "--channel", "3"}, 1, "", "--channel"},
    {"GetUnknownDevice", kFastBench, BenchVia::Option, {"--device", "NOPE0001", "get", "target"}, 1, "", "no controller named NOPE0001"},
    {"GetWithNoController", "{}", BenchVia::Option, {"get", "target"}, 1, "", "no controller found"},
    {"SetTargetChannel2", kFastBench, BenchVia::Option, {"set", "target", "31.5", "--channel", "2"}, 0, "target of channel 2 = 31.5", nullptr},
    {"SetRefusesText", kFastBench, BenchVia::Option, {"set", "mode", "abc"}, 1, "", "mode takes an integer, not \"abc\""},
    {"SetRefusesReadOnly", kFastBench, BenchVia::Option, {"set", "actual", "3"}, 1, "", "actual can only be read"},
    {"SetRefusedByController", R"({"serialPorts": [{"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d",
       "manufacturer": "Quorvane", "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"},
       "line": "emulator", "emulator": {"faults": ["always undefined"]}}]})",
     BenchVia::Option, {"set", "brightness", "10"}, 1, "", "setting brightness to 10 failed"},
    {"MonitorCountRows", kFastBench, BenchVia::Option, {"monitor", "--count", "3", "--interval", "0.05"}, 0, "ch1 actual", nullptr},
    {"WaitReachedAtOnce", kFastBench, BenchVia::Option, {"wait", "--hold", "0.2", "--timeout", "20"}, 0, "channel 1 reached 25.0", nullptr},
    {"WaitTimesOut", kFastBench, BenchVia::Option, {"wait", "--hold", "5", "--timeout", "0.3"}, 2, "", "timed out after 0.3 s"},
    {"AutotuneDisabledChannelFails", kFastBench, BenchVia::Option, {"autotune"}, 1, "", "auto-tuning failed"},
    {"AutotuneEnableApply", kFastBench, BenchVia::Option, {"autotune", "--enable", "--apply"}, 0, "applied  P ", nullptr},
    {"DemoOnDefaultBench", nullptr, BenchVia::Default, {"demo"}, 0, "Channel 1 holds 35.0 degC", nullptr},
    {"ExplicitLibraryPath", nullptr, BenchVia::Default, {"--library", RZ740CTL_SIM_LIBRARY, "get", "quiet"}, 0, "0\n", nullptr},
    {"NotALibrary", nullptr, BenchVia::Default, {"--library", RZ740CTL_PROGRAM, "list"}, 1, "", "the library "},
    {"MissingLibrary", nullptr, BenchVia::Default, {"--library", "{dir}/none.so", "list"}, 1, "", "cannot load the library"},
    {"NoCommand", nullptr, BenchVia::Default, {}, 1, "", "subcommand is required"},
};

class RunTest : public ::testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        static int counter = 0;
        dir_ = std::filesystem::temp_directory_path() /
               ("rz740ctl-test-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    rz740::child::ChildResult Run(const RunCase& c) {
        std::string bench = (dir_ / "bench.json").string();
        if (c.bench) std::ofstream(bench) << c.bench;
        std::vector<std::string> args;
        std::map<std::string, std::string> env{{"RZ740_SIM_BENCH", ""}}; // no bench from the caller's environment
        if (c.via == BenchVia::Option) args = {"--sim", bench};
        if (c.via == BenchVia::Environment) env["RZ740_SIM_BENCH"] = bench;
        for (std::string a : c.args) {
            if (auto at = a.find("{dir}"); at != std::string::npos) a.replace(at, 5, dir_.string());
            args.push_back(a);
        }
        return rz740::child::RunProgram(RZ740CTL_PROGRAM, args, env);
    }

    std::filesystem::path dir_;
};

TEST_P(RunTest, OutputAndExitCode) {
    const RunCase& c = GetParam();
    auto result = Run(c);
    EXPECT_EQ(result.exitCode, c.exitCode) << "stdout:\n" << result.out << "stderr:\n" << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out));
    if (c.err == nullptr) {
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_THAT(result.err, HasSubstr(c.err));
        // One line, however the failure came about.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Rz740ctl, RunTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

class RunFiles : public RunTest {};

TEST_F(RunFiles, MonitorWritesOneCsvRowPerReadingWithTimestamps) {
    std::string csv = (dir_ / "readings.csv").string();
    RunCase c{"Monitor", kFastBench, BenchVia::Option, {"monitor", "--count", "4", "--interval", "0.05", "--csv", csv}, 0, "", nullptr};
    auto result = Run(c);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::ifstream in(csv);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_THAT(lines[0], HasSubstr("timestamp,seconds,ch1_actual_c"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_THAT(lines[i], ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z,.*")) << lines[i];
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 9) << lines[i];
    }
}

TEST_F(RunFiles, MonitorToAnUnwritableCsvFails) {
    RunCase c{"MonitorBadCsv", kFastBench, BenchVia::Option,
              {"monitor", "--count", "1", "--csv", (dir_ / "no-such-dir" / "x.csv").string()}, 1, "", "cannot write"};
    auto result = Run(c);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("cannot write"));
}

} // namespace
} // namespace rz740ctl
