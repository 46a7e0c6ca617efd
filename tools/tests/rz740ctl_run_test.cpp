// rz740ctl run as a program against the simulated library, with a bench in a
// temporary directory: output and exit codes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_program.h"
#include "tests/support/test_directory.h"

namespace rz740ctl {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One emulated controller on COM5. The expected texts in kRuns repeat its serial number, port, USB
// ids and manufacturer, so a change here has to be made there too. The emulator settings at the
// top level apply to the bench as a whole, whereas kRefusingBench and kSilentBench set theirs
// inside the port's own entry.
constexpr const char* kFastBench = R"({"emulator": {"speed": 200, "autotuneSeconds": 60}, "serialPorts": [
  {"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
   "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"}, "line": "emulator"}]})";

// How the bench reaches the library: none (the real library, or --library),
// the simulated library's own default, --bench BENCH, --sim and
// RZ740_SIM_BENCH, or the older forms --sim=BENCH and --sim BENCH.
enum class BenchVia { None, Default, Option, Environment, SimEquals, SimWord };

// One run of the program and what must come of it. RunTest::Run uses only bench, via and args;
// exitCode, out and err are compared by OutputAndExitCode. The tests further down build a RunCase
// just to call Run and make their own checks, so the expectations they fill in have no effect.
struct RunCase {
    // Becomes the last part of the GoogleTest name, so it must be unique within kRuns and made of
    // letters, digits or underscores.
    const char* name;
    // The file is written whenever this is set, whatever via says. DeviceNodeThatIsAFile relies on
    // that: it uses BenchVia::None and names bench.json as a device, merely to have an ordinary
    // file at that path.
    const char* bench; // written to {dir}/bench.json; nullptr: none
    BenchVia via;
    // Placed after the options that via adds, so options of the tool itself may still come first
    // here, ahead of the verb.
    std::vector<std::string> args; // "{dir}" stands for the temporary directory
    // 0 is success, including a list that finds no controller. 1 means the work failed, for
    // example by a time-out, a refusal from the controller or a library that cannot be loaded. 2
    // is for commands and values the tool does not accept, and for waiting on a channel that is
    // off. 3 means no controller was found or none matched the given name.
    int exitCode;
    // Compared as it stands: "{dir}" is replaced in args and err but not here.
    const char* out;  // expected in standard output ("" for anything)
    // Any string, even an empty one, demands exactly one line on standard error, so "" and nullptr
    // are not interchangeable.
    const char* err;  // expected in standard error; nullptr: standard error stays empty
};
// GoogleTest finds this overload by its name and namespace and shows the case's name in messages.
// Without it a struct like this would be printed as raw bytes.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Here the emulator turns down every command, which is how SetRefusedByController gets exit code 1
// from the controller's side. The value 10 itself is acceptable, so the tool's own check, which
// would end in 2, does not step in first.
constexpr const char* kRefusingBench = R"({"serialPorts": [{"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d",
       "manufacturer": "Quorvane", "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"},
       "line": "emulator", "emulator": {"faults": ["always undefined"]}}]})";
// The controller is listed, since its USB texts come from the bench, but it never replies. Rows
// using it pass --reply-timeout 1 to keep the wait for each missing answer short.
// GetFromSilentController expects one time-out to be fatal, while the monitor reports lost
// readings and gives up only after --max-failures of them in a row.
constexpr const char* kSilentBench = R"({"serialPorts": [{"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d",
       "manufacturer": "Quorvane", "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"},
       "line": "emulator", "emulator": {"faults": ["always silent"]}}]})";
// Device texts with terminal escapes (OSC retitles the window, CSI clears the screen) and a serial number with the tag.
constexpr const char* kHostileBench = R"({"emulator": {"speed": 200}, "serialPorts": [
  {"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
   "product": "RZ740 Temperature Controller\u001b]0;owned\u0007\u001b[2J", "serialNumber": "SIM00001"}, "line": "emulator"},
  {"port": "COM6", "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
   "product": "RZ740 Temperature Controller", "serialNumber": "RZ740-0042"}, "line": "emulator"}]})";

// Here the escape sequence sits in the serial number, which is also the name the tool prints, so
// the "controller" line of info has to escape it. kHostileBench has it in the product text, which
// list shows.
constexpr const char* kHostileSerialBench = R"({"serialPorts": [{"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d",
       "manufacturer": "Quorvane", "product": "RZ740 Temperature Controller", "serialNumber": "SIM\u001b]0;owned\u0007"},
       "line": "emulator"}]})";

// Every row is a test with a process and a fixture of its own, so rows don't depend on their
// order. In the expected texts the degree sign is a literal of its own, apart from the C, because
// C is a hexadecimal digit and would be read as part of the escape before it. Rows that set a
// value expect what the controller stored, not what was asked: 31.55 comes back as 31.6 for its
// steps of 0.1, and 3950.7 as 3950. A value outside the limits ends with code 2 instead.
const RunCase kRuns[] = {
    {"ListDefaultBench", nullptr, BenchVia::Default, {"list"}, 0, "SIM00001  COM5  1a2b:3c4d", nullptr},
    {"ListJson", kFastBench, BenchVia::Option, {"list", "--json"}, 0, "\"name\": \"SIM00001\"", nullptr},
    {"ListEmptyBench", "{}", BenchVia::Environment, {"list"}, 0, "no controller found", nullptr},
    {"ListBrokenBenchSaysSoOnce", "{\"serialPorts\": ", BenchVia::Environment, {"list"}, 0, "no controller found", "not JSON"},
    {"ListMissingBench", nullptr, BenchVia::None, {"--bench", "/nonexistent.json", "list"}, 2, "", "the bench /nonexistent.json does not exist"},
    // --sim takes no word of the command line; a bench comes with --bench (or as --sim=FILE, or a file's path after --sim).
    {"SimTakesNoCommandWord", nullptr, BenchVia::Default, {"lsit"}, 2, "", "unknown command \"lsit\" (did you mean list?)"},
    {"BenchBySimEquals", kHostileBench, BenchVia::SimEquals, {"list"}, 0, "\nRZ740-0042  COM6", nullptr},
    {"BenchBySimAndItsPath", kHostileBench, BenchVia::SimWord, {"list"}, 0, "\nRZ740-0042  COM6", nullptr},
    {"MissingBenchAfterSim", nullptr, BenchVia::None, {"--sim", "missing.json", "list"}, 2, "", "the bench missing.json does not exist"},
    {"MisspeltParameter", kFastBench, BenchVia::Option, {"set", "targt", "30"}, 2, "", "unknown parameter targt (did you mean target?)"},
    {"ParameterByItsBeginning", kFastBench, BenchVia::Option, {"get", "max-temp"}, 2, "", "(did you mean max-temperature?)"},
    {"MisspeltOptionOfTheVerb", kFastBench, BenchVia::Option, {"get", "target", "--chanel", "2"}, 2, "", "unknown option --chanel (did you mean --channel?)"},
    {"MisspeltOptionBeforeTheVerb", nullptr, BenchVia::None, {"--devcie", "SIM00001", "list"}, 2, "", "unknown option --devcie (did you mean --device?)"},
    {"VerbOptionBeforeTheVerb", nullptr, BenchVia::None, {"--json", "get", "target"}, 2, "", "--json is an option of list, info, get, monitor: put it after the command (see rz740ctl --help)"},
    {"AWordTooMany", kFastBench, BenchVia::Option, {"get", "target", "now"}, 2, "", "unexpected argument \"now\" for get (see rz740ctl get --help)"},
    {"ListEscapesDeviceTexts", kHostileBench, BenchVia::Option, {"list"}, 0, "Controller\\x1b]0;owned\\x07\\x1b[2J", nullptr},
    {"ListNameWithTheTagIsOneEntry", kHostileBench, BenchVia::Option, {"list"}, 0, "\nRZ740-0042  COM6", nullptr},
    {"InfoShowsIdentificationAndBothChannels", kFastBench, BenchVia::Option, {"info"}, 0, "identification  Quorvane", nullptr},
    {"InfoDecodesTheWords", kFastBench, BenchVia::Option, {"info"}, 0, "status      0 (none)", nullptr},
    {"InfoEscapesDeviceTexts", kHostileSerialBench, BenchVia::Option, {"info"}, 0, "controller      SIM\\x1b]0;owned\\x07 on COM5", nullptr},
    {"InfoJson", kFastBench, BenchVia::Option, {"info", "--json"}, 0, "\"status\": {\n   \"bits\": [],\n   \"unit\": \"\",\n   \"value\": 0\n", nullptr},
    {"GetTarget", kFastBench, BenchVia::Option, {"get", "target"}, 0, "25 \xC2\xB0" "C\n", nullptr},
    {"GetJson", kFastBench, BenchVia::Option, {"get", "current-set", "--json"}, 0, R"({"channel":1,"name":"current-set","unit":"A","value":0.0})", nullptr},
    {"GetFlagJson", kFastBench, BenchVia::Option, {"get", "enable", "--json"}, 0, R"({"channel":1,"name":"enable","unit":"","value":false})", nullptr},
    {"GetEnableFromStatus", kFastBench, BenchVia::Option, {"get", "enable", "--channel", "2"}, 0, "0\n", nullptr},
    {"GetByPortName", kFastBench, BenchVia::Environment, {"--device", "COM5", "get", "brightness"}, 0, "50\n", nullptr},
    {"GetUnknownParameter", kFastBench, BenchVia::Option, {"get", "bogus"}, 2, "", "unknown parameter bogus"},
    {"GetDeviceSettingWithChannel", kFastBench, BenchVia::Option, {"get", "brightness", "--channel", "2"}, 2, "", "takes no --channel"},
    {"GetChannelOutOfRange", kFastBench, BenchVia::Option, {"get", "target", "--channel", "3"}, 2, "", "--channel"},
    {"GetUnknownDevice", kFastBench, BenchVia::Option, {"--device", "NOPE0001", "get", "target"}, 3, "", "no controller named NOPE0001"},
    {"GetWithNoController", "{}", BenchVia::Option, {"get", "target"}, 3, "", "no controller found"},
    {"GetFromSilentController", kSilentBench, BenchVia::Option, {"--reply-timeout", "1", "get", "target"}, 1, "", "does not answer (time-out)"},
    {"SetTargetChannel2", kFastBench, BenchVia::Option, {"set", "target", "31.5", "--channel", "2"}, 0, "target of channel 2 = 31.5 \xC2\xB0" "C\n", nullptr},
    {"SetPrintsWhatWasStored", kFastBench, BenchVia::Option, {"set", "target", "31.55"}, 0, "= 31.6 \xC2\xB0" "C (asked 31.55; the controller keeps steps of 0.1)", nullptr},
    {"SetHartCTooFine", kFastBench, BenchVia::Option, {"set", "hart-c", "8.7e-8"}, 0, "hart-c of channel 1 = 0 (asked 8.7e-08", nullptr},
    {"SetBetaWhole", kFastBench, BenchVia::Option, {"set", "ntc-beta", "3950.7"}, 0, "= 3950 K (asked 3950.7", nullptr},
    {"SetCurrentInAmperes", kFastBench, BenchVia::Option, {"set", "current-set", "1.5"}, 0, "current-set of channel 1 = 1.5 A\n", nullptr},
    {"SetCurrentAboveTheLimit", kFastBench, BenchVia::Option, {"set", "current-set", "1500"}, 2, "", "above 2 A, the controller's limit"},
    {"SetTargetAboveMaximum", kFastBench, BenchVia::Option, {"set", "target", "1000"}, 2, "", "1000 \xC2\xB0" "C is above 80 \xC2\xB0" "C"},
    {"SetTargetBelowMinimum", kFastBench, BenchVia::Option, {"set", "target", "-5"}, 2, "", "is below 0 \xC2\xB0" "C"},
    {"SetCurrentLimitInMilliamperes", kFastBench, BenchVia::Option, {"set", "max-current", "2000"}, 2, "", "max-current takes 0 to 5 A, not 2000 A"},
    {"SetNegativeGain", kFastBench, BenchVia::Option, {"set", "pid-p", "-1"}, 2, "", "pid-p takes 0 or more, not -1"},
    {"SetBeyondWhatTheLibrarySends", kFastBench, BenchVia::Option, {"set", "hart-a", "1e6"}, 2, "", "hart-a 1e+06 is beyond what the controller can hold"},
    {"SetEnableTwo", kFastBench, BenchVia::Option, {"set", "enable", "2"}, 2, "", "enable takes 0 to 1, not 2"},
    {"SetEnableReadsBack", kFastBench, BenchVia::Option, {"set", "enable", "1"}, 0, "enable of channel 1 = 1\n", nullptr},
    {"SetRefusesText", kFastBench, BenchVia::Option, {"set", "mode", "abc"}, 2, "", "mode takes an integer, not \"abc\""},
    {"SetRefusesReadOnly", kFastBench, BenchVia::Option, {"set", "actual", "3"}, 2, "", "actual can only be read"},
    {"SetRefusedByController", kRefusingBench, BenchVia::Option, {"set", "brightness", "10"}, 1, "", "setting brightness to 10 failed: the controller refused it"},
    {"MonitorCountRows", kFastBench, BenchVia::Option, {"monitor", "--count", "3", "--interval", "0.05"}, 0, "ch1", nullptr},
    {"MonitorJson", kFastBench, BenchVia::Option, {"monitor", "--count", "2", "--interval", "0.05", "--json"}, 0, "\"channels\":[{\"actual_c\":", nullptr},
    {"MonitorCsvToStandardOutput", kFastBench, BenchVia::Option, {"monitor", "--count", "2", "--interval", "0.05", "--csv", "-"}, 0, "timestamp,seconds,ch1_actual_c,", nullptr},
    {"MonitorCsvCommentsToStandardOutput", kFastBench, BenchVia::Option, {"monitor", "--count", "1", "--csv", "-", "--csv-comments"}, 0, "# device SIM00001 on COM5\n", nullptr},
    {"MonitorCsvCommentsNeedACsv", kFastBench, BenchVia::Option, {"monitor", "--count", "1", "--csv-comments"}, 2, "", "--csv-comments goes with --csv FILE"},
    {"MonitorIntervalHuge", kFastBench, BenchVia::Option, {"monitor", "--interval", "1e308"}, 2, "", "\"1e308\" is not 0 to 86400 s"},
    {"MonitorIntervalNaN", kFastBench, BenchVia::Option, {"monitor", "--interval", "nan"}, 2, "", "is not 0 to 86400 s"},
    {"MonitorIntervalText", kFastBench, BenchVia::Option, {"monitor", "--interval", "abc"}, 2, "", "\"abc\" is not"},
    {"MonitorIntervalNegative", kFastBench, BenchVia::Option, {"monitor", "--interval", "-1"}, 2, "", "is not 0 to 86400 s"},
    {"MonitorSilentGivesUpAfterFailures", kSilentBench, BenchVia::Option, {"--reply-timeout", "1", "monitor", "--max-failures", "2", "--interval", "0"}, 1, "lost reading", "2 readings in a row failed"},
    {"WaitRefusesDisabledChannel", kFastBench, BenchVia::Option, {"wait"}, 2, "", "channel 1 is off"},
    {"WaitIntervalHuge", kFastBench, BenchVia::Option, {"wait", "--interval", "1e308"}, 2, "", "is not 0.01 to 3600 s"},
    {"WaitTargetOutsideLimits", kFastBench, BenchVia::Option, {"wait", "--target", "5000"}, 2, "", "is not -273 to 1000"},
    {"AutotuneDisabledChannelFails", kFastBench, BenchVia::Option, {"autotune"}, 1, "", "auto-tuning failed"},
    {"AutotuneEnableApply", kFastBench, BenchVia::Option, {"autotune", "--enable", "--apply"}, 0, "applied  P ", nullptr},
    {"AutotuneTimeoutStopsIt", kFastBench, BenchVia::Option, {"autotune", "--enable", "--timeout", "0"}, 1, "", "did not finish in 0 s; it was stopped"},
    {"AutotuneAbortWithNoneRunning", kFastBench, BenchVia::Option, {"autotune", "--abort", "-c", "2"}, 0, "no auto-tuning was running on channel 2\n", nullptr},
    {"CopyParameters", kFastBench, BenchVia::Option, {"copy-parameters"}, 0, "copied the parameters of channel 1 to channel 2", nullptr},
    {"LoadDefaultPid", kFastBench, BenchVia::Option, {"load-default-pid", "-c", "2"}, 0, "channel 2 PID: P 1.5  I 0.25  D 0.75  period 1 s", nullptr},
    {"FactoryResetNeedsYes", kFastBench, BenchVia::Option, {"factory-reset"}, 2, "", "add --yes"},
    {"FactoryReset", kFastBench, BenchVia::Option, {"factory-reset", "--yes"}, 0, "has its factory settings again", nullptr},
    {"DemoOnDefaultBench", nullptr, BenchVia::Default, {"demo"}, 0, "Channel 1 holds 35.0 \xC2\xB0" "C; channel 1 back to off, target 25.0", nullptr},
    {"ExplicitLibraryPath", nullptr, BenchVia::None, {"--library", RZ740CTL_SIM_LIBRARY, "get", "quiet"}, 0, "0\n", nullptr},
    {"NotALibrary", nullptr, BenchVia::None, {"--library", RZ740CTL_PROGRAM, "list"}, 1, "", "the library "},
    {"MissingLibrary", nullptr, BenchVia::None, {"--library", "{dir}/none.so", "list"}, 1, "", "cannot load the library"},
    {"NoCommand", nullptr, BenchVia::None, {}, 2, "", "no command given"},
    // Without --sim the real library looks at this machine, where no controller is attached.
    {"RealLibraryByDefaultFindsNothing", nullptr, BenchVia::None, {"list"}, 0, "no controller found (to try rz740ctl without hardware, add --sim)", nullptr},
    {"NoSuchDeviceNode", nullptr, BenchVia::None, {"-d", "{dir}/ttyACM0", "info"}, 3, "", "there is no {dir}/ttyACM0: nothing is attached there"},
    {"DeviceNodeThatIsAFile", "{}", BenchVia::None, {"-d", "{dir}/bench.json", "info"}, 3, "", "{dir}/bench.json is a file, not a device"},
    {"RealLibraryGetSaysToTrySim", nullptr, BenchVia::None, {"get", "target"}, 3, "", "add --sim"},
    {"SimulatedDevicesAreMarked", kFastBench, BenchVia::Option, {"list"}, 0, "Quorvane      simulated", nullptr},
    {"UnknownCommand", nullptr, BenchVia::None, {"bogus"}, 2, "", "unknown command \"bogus\""},
    {"Version", nullptr, BenchVia::Default, {"--version"}, 0, "rz740ctl 1.0.0\nlibrary  1.0.0 (77 exports) ", nullptr},
    {"HelpListsUnitsAndRanges", nullptr, BenchVia::Default, {"set", "--help"}, 0, "current-set (channel) [A]: output current in current mode", nullptr},
    {"ResetOnlyTheDefault", kFastBench, BenchVia::Option, {"reset"}, 2, "", "rz740ctl --sim reset"},
};

// Gives each test a temporary directory and a way to run the tool in it. The directory holds the
// bench file and serves as the runtime directory of the child, so a simulated controller that
// outlives one run is found again by a later Run in the same test, but not by other tests.
class RunTest : public ::testing::TestWithParam<RunCase> {
protected:

    // Writes the bench, turns via into arguments or an environment variable, adds the case's own
    // arguments and waits for the program to end. It judges nothing itself: the caller gets the
    // exit code and both output streams. Entries in extra are applied over the blanked variables,
    // and it may be called repeatedly in one test.
    rz740::child::ChildResult Run(const RunCase& c, std::map<std::string, std::string> extra = {}) {
        std::string bench = (dir_ / "bench.json").string();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before the child opens it. A second Run in the same test overwrites
        // the file; one without a bench leaves the earlier file in place.
        if (c.bench) std::ofstream(bench) << c.bench;
        std::vector<std::string> args;
        // No bench from the caller's environment; the lasting simulated controller in the test's own directory.
        std::map<std::string, std::string> env{{"RZ740_SIM_BENCH", ""}, {"XDG_RUNTIME_DIR", dir_.string()},
                                               {"RZ740_LIBRARY", ""}, {"RZ740_SIM_LIBRARY", ""}};
        // Assigning by index replaces the empty values set above. An insert would keep those, and
        // a test could then never set RZ740_LIBRARY.
        for (const auto& [name, value] : extra) env[name] = value;
        // Both send a bare --sim. They differ only in RZ740_SIM_BENCH, which stays empty for
        // Default, so that the library falls back to its built-in bench, and is set further down
        // for Environment.
        if (c.via == BenchVia::Default || c.via == BenchVia::Environment) args = {"--sim"};
        if (c.via == BenchVia::Option) args = {"--bench", bench};
        if (c.via == BenchVia::SimEquals) args = {"--sim=" + bench};
        // This form depends on the word looking like a file: the scan takes it as a bench because
        // it is a path ending in .json, whereas "--sim lsit" leaves lsit to be the command.
        if (c.via == BenchVia::SimWord) args = {"--sim", bench};
        // Comes after extra has been applied, so the bench of an Environment case wins over a
        // RZ740_SIM_BENCH given there.
        if (c.via == BenchVia::Environment) env["RZ740_SIM_BENCH"] = bench;
        // Appended last because the tool's own options must precede the verb. Past it, --bench or
        // --sim would stand among the options of the verb.
        for (const std::string& a : c.args) args.push_back(InDir(a));
        return rz740::child::RunProgram(RZ740CTL_PROGRAM, args, env);
    }
    // The text with "{dir}" standing for the temporary directory.
    std::string InDir(std::string text) const {
        // Replaces the first occurrence only; 5 is the length of "{dir}". A text without it comes
        // back unchanged, so every argument can be passed through, and "{dir}/none.so" becomes a
        // path in this test's directory.
        if (auto at = text.find("{dir}"); at != std::string::npos) text.replace(at, 5, dir_.string());
        return text;
    }

    rz740::test::TestDirectory directory_{"rz740ctl-test"};
    // A reference into directory_, so it has to be declared after it: members are initialised in
    // the order of declaration, and path() needs a finished object.
    const std::filesystem::path& dir_ = directory_.path();
};

// Runs one row of kRuns and compares all three results. The expectations don't stop at the first
// mismatch, so a wrong exit code is reported together with the output that explains it.
TEST_P(RunTest, OutputAndExitCode) {
    const RunCase& c = GetParam();
    auto result = Run(c);
    EXPECT_EQ(result.exitCode, c.exitCode) << "stdout:\n" << result.out << "stderr:\n" << result.err;
    EXPECT_THAT(result.out, HasSubstr(c.out));
    // A null err means that the run must be silent on standard error, so a stray warning fails
    // even a run that exits with 0. The pointer has to be tested first, as no string can be made
    // from null.
    if (c.err == nullptr) {
        EXPECT_EQ(result.err, "");
    } else {
        // The program prints the real path, so "{dir}" in the expected text is replaced in the
        // same way as in the arguments.
        EXPECT_THAT(result.err, HasSubstr(InDir(c.err)));
        // One line, however the failure came about.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    }
}

// Names each test after its row, as in Rz740ctl/RunTest.OutputAndExitCode/GetTarget, so that a
// single row can be chosen with a filter. The default would be the row's index, which shifts
// whenever a row is inserted.
INSTANTIATE_TEST_SUITE_P(Rz740ctl, RunTest, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// Lends Run, InDir and dir_ to tests that need files or several runs. They are TEST_F tests
// without a parameter, so GetParam must not be called in them.
class RunFiles : public RunTest {};

// A file that cannot be opened gives an empty list, which the size checks of the callers then
// report. The line break ending the last line adds no empty line.
std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Checks the file left behind, not the standard output: first the plain form, which any CSV reader
// can take, then the one with "#" lines ahead of the header.
TEST_F(RunFiles, MonitorCsvIsOneHeaderRowAndARowPerReading) {
    std::string csv = (dir_ / "readings.csv").string();
    RunCase c{"Monitor", kFastBench, BenchVia::Option, {"monitor", "--count", "4", "--interval", "0.05", "--csv", csv}, 0, "", nullptr};
    auto result = Run(c);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::vector<std::string> lines = Lines(csv);
    // One header and four readings. The assertion also keeps lines[0] from being read out of an
    // empty list.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "timestamp,seconds,ch1_actual_c,ch1_target_c,ch1_current_a,ch1_voltage_v,"
                        "ch2_actual_c,ch2_target_c,ch2_current_a,ch2_voltage_v,reading");
    // Starts at 1 to leave out the header.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_THAT(lines[i], ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z,.*")) << lines[i];
        // Eleven columns make ten commas: the time stamp, the seconds, four values for each of two
        // channels, and the state of the reading. A lost reading would have as many commas, so the
        // ending "ok" is checked separately.
        EXPECT_EQ(std::count(lines[i].begin(), lines[i].end(), ','), 10) << lines[i];
        EXPECT_THAT(lines[i], ::testing::EndsWith(",ok"));
    }

    // The "#" lines come only when asked for, before the header row.
    std::string annotated = (dir_ / "annotated.csv").string();
    RunCase a{"Annotated", kFastBench, BenchVia::Option, {"monitor", "--count", "1", "--csv", annotated, "--csv-comments"}, 0, "", nullptr};
    ASSERT_EQ(Run(a).exitCode, 0);
    lines = Lines(annotated);
    // Five "#" lines, the header at index 5 and a single reading make seven.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "# rz740ctl monitor log");
    EXPECT_EQ(lines[1], "# device SIM00001 on COM5");
    EXPECT_THAT(lines[2], ::testing::StartsWith("# identification Quorvane,"));
    EXPECT_THAT(lines[5], ::testing::StartsWith("timestamp,seconds,"));
}

// The trace goes to standard error, so the value on standard output can still be piped. Three runs
// are compared: one exchange traced, the same command without --trace, and a list on the built-in
// bench.
TEST_F(RunFiles, TraceShowsTheLibrarysExchangesOnStandardError) {
    RunCase c{"Trace", kFastBench, BenchVia::Option, {"--trace", "get", "brightness"}, 0, "", ""};
    auto result = Run(c);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // This is the first look for ports in a new process, so the one controller of the bench counts
    // as both found and added.
    EXPECT_THAT(result.err, HasSubstr("rz740: refresh found=1 added=1 removed=0\n"));
    // The trace writes a carriage return as a visible backslash and r. Matching that backslash
    // takes two in the regular expression and four in the C++ literal. The value and the time
    // vary, so they are matched as digits only.
    EXPECT_THAT(result.err, ::testing::ContainsRegex("rz740: exchange port=COM5 command=\"BRIGHT\\?\\\\r\" reply=\"[0-9]+\\\\r>\" status=0 time=[0-9]+us"));
    // The prefix "rz740:" belongs to the library's lines. Messages of the tool itself begin with
    // "rz740ctl:", which does not contain it.
    EXPECT_THAT(Run({"NoTrace", kFastBench, BenchVia::Option, {"get", "brightness"}, 0, "", ""}).err, ::testing::Not(HasSubstr("rz740:")));
    // The default bench's bare COM1 is found and not listed: the trace says so.
    EXPECT_THAT(Run({"TraceList", nullptr, BenchVia::Default, {"--trace", "list"}, 0, "", ""}).err,
                HasSubstr("rz740: not listed port=COM1 usb=none: no \"rz740\" in its texts, so it is no controller\n"));
}

// Three runs settle the order of precedence. RZ740_LIBRARY replaces the library used without
// --sim, RZ740_SIM_LIBRARY the one used with a bench, and --library overrides both. A variable
// naming a file that cannot be loaded is an error, not a reason to look elsewhere.
TEST_F(RunFiles, TheLibraryVariablesNameTheFileUnlessLibraryDoes) {
    // RZ740_LIBRARY names the library (here the simulated one, on its built-in bench), RZ740_SIM_LIBRARY the simulated one.
    auto real = Run({"Real", nullptr, BenchVia::None, {"list"}, 0, "", nullptr}, {{"RZ740_LIBRARY", RZ740CTL_SIM_LIBRARY}});
    EXPECT_EQ(real.exitCode, 0) << real.err;
    // The controller appears although --sim was not given, which shows that the variable was
    // followed: the real library would have found none.
    EXPECT_THAT(real.out, HasSubstr("SIM00001  COM5"));
    // Nothing creates this file, so whichever run tries to load it must fail and name it.
    std::string none = (dir_ / "none.so").string();
    auto simulated = Run({"Sim", kFastBench, BenchVia::Option, {"list"}, 1, "", ""}, {{"RZ740_SIM_LIBRARY", none}});
    EXPECT_EQ(simulated.exitCode, 1);
    EXPECT_THAT(simulated.err, HasSubstr("cannot load the library " + none));
    // Both variables point to the missing file, so this run can succeed only if neither is
    // followed.
    auto given = Run({"Given", kFastBench, BenchVia::Option, {"--library", RZ740CTL_SIM_LIBRARY, "list"}, 0, "", ""},
                     {{"RZ740_SIM_LIBRARY", none}, {"RZ740_LIBRARY", none}});
    EXPECT_EQ(given.exitCode, 0) << "--library wins: " << given.err;
}

#ifdef RZ740CTL_HAVE_SERVE
TEST_F(RunFiles, ServeRunsTheProgramBesideTheTool) {
    // A copy of rz740ctl alone, without rz740ctl-serve beside it.
    std::filesystem::copy_file(RZ740CTL_PROGRAM, dir_ / "rz740ctl");
    // Calls RunProgram directly because Run starts the program at its usual place, where
    // rz740ctl-serve is beside it. Port 0 asks for whichever port is free, though this run fails
    // before it could listen.
    auto alone = rz740::child::RunProgram((dir_ / "rz740ctl").string(), {"--sim", "serve", "--listen", "127.0.0.1:0"},
                                          {{"XDG_RUNTIME_DIR", dir_.string()}});
    EXPECT_EQ(alone.exitCode, 1);
    // Compared in full: the path must be the one beside the copy, which shows that the tool looks
    // next to itself and not in PATH. The reason is the system's own text for a missing file.
    EXPECT_EQ(alone.err, "rz740ctl: cannot run " + (dir_ / "rz740ctl-serve").string() +
                             ": No such file or directory (it is installed beside rz740ctl)\n");
    // Beside it, rz740ctl-serve takes the same command line.
    auto help = Run({"Help", nullptr, BenchVia::None, {"serve", "--help"}, 0, "", nullptr});
    // Help naming --listen has to come from the other program having been started, with "serve
    // --help" handed on to it.
    EXPECT_THAT(help.out, HasSubstr("--listen"));
}
#endif

// The directory of the CSV file does not exist, so opening it fails. The command line itself is
// well formed, hence exit code 1 and not 2, and the user must be told instead of losing the
// readings unnoticed.
TEST_F(RunFiles, MonitorToAnUnwritableCsvFails) {
    RunCase c{"MonitorBadCsv", kFastBench, BenchVia::Option,
              {"monitor", "--count", "1", "--csv", (dir_ / "no-such-dir" / "x.csv").string()}, 1, "", "cannot write"};
    auto result = Run(c);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.err, HasSubstr("cannot write"));
}

} // namespace
} // namespace rz740ctl
