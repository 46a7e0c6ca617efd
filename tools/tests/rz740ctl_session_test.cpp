// rz740ctl over several runs and while it runs: the simulated controller that
// lives on, Ctrl-C in the middle of long operations, a reading lost while
// logging, CSV files that exist, and the SVG chart rendered to pixels.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/state_lock.h"
#include "tests/support/child_program.h"
#include "tests/support/test_directory.h"

namespace rz740ctl {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Sped up, without noise, and lasting in the test's own state file.
constexpr const char* kFastBench = R"({"emulator": {"speed": 200, "noise": 0, "stateFile": "STATE"}, "serialPorts": [
  {"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
   "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"}, "line": "emulator"}]})";

// Runs the real rz740ctl binary in child processes, so what one run leaves for the next has to
// pass through files below dir_. Tests with --sim use the lasting controller found through Env();
// tests with --bench use the one described in bench.json, whose state goes to state.json.
class Session : public ::testing::Test {
protected:
    void SetUp() override {
        std::string bench = kFastBench;
        // The 5 is the length of "STATE". The search is case-sensitive, so it passes over the key
        // "stateFile" and hits the placeholder. The path goes into the JSON as it is, so it must
        // need no escaping.
        bench.replace(bench.find("STATE"), 5, Path("state.json"));
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a child opens it.
        std::ofstream(Path("bench.json")) << bench;
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    // The lasting simulated controller of this test's own runtime directory.
    std::map<std::string, std::string> Env() const { return {{"RZ740_SIM_BENCH", ""}, {"XDG_RUNTIME_DIR", dir_.string()}}; }
    // Waits for the program to end, which makes consecutive calls strictly sequential runs. Use
    // Start() when something has to happen while the program is still running.
    rz740::child::ChildResult Run(std::vector<std::string> args) {
        return rz740::child::RunProgram(RZ740CTL_PROGRAM, std::move(args), Env());
    }
    std::unique_ptr<rz740::child::ChildProgram> Start(std::vector<std::string> args) {
        return std::make_unique<rz740::child::ChildProgram>(RZ740CTL_PROGRAM, std::move(args), Env());
    }
    // Reads output lines until one starts with `text`; false at the end or the deadline.
    static bool LineStartingWith(rz740::child::ChildProgram& child, const std::string& text) {
        // An empty string from Line() ends the search. rfind with position 0 can match only at the
        // start of the line, which makes it a prefix test.
        for (std::string line = child.Line(); !line.empty(); line = child.Line())
            if (line.rfind(text, 0) == 0) return true;
        return false;
    }
    // Binary mode keeps the bytes as written, so sizes and offsets can be compared between two
    // reads. A file that cannot be opened reads as "".
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Must stay declared before dir_: members are initialized in the order of declaration, and
    // dir_ refers to the path held by this object.
    rz740::test::TestDirectory directory_{"rz740ctl-session"};
    const std::filesystem::path& dir_ = directory_.path();
};

TEST_F(Session, SettingsLiveOnFromOneRunToTheNextUntilReset) {
    ASSERT_EQ(Run({"--sim", "set", "target", "31.5"}).exitCode, 0);
    auto get = Run({"--sim", "get", "target"});
    // The literal is split before the C because a hex escape takes every hex digit that follows;
    // "\xB0C" would be read as one escape too large for a char.
    EXPECT_EQ(get.out, "31.5 \xC2\xB0" "C\n") << get.err;
    ASSERT_EQ(Run({"--sim", "set", "enable", "1"}).exitCode, 0);
    EXPECT_EQ(Run({"--sim", "get", "enable"}).out, "1\n");
    auto reset = Run({"--sim", "reset"});
    EXPECT_EQ(reset.exitCode, 0) << reset.err;
    EXPECT_EQ(Run({"--sim", "get", "target"}).out, "25 \xC2\xB0" "C\n");
    EXPECT_EQ(Run({"--sim", "get", "enable"}).out, "0\n");
}

// 31.6 has no exact binary form. A single-precision copy widened to double would print as
// 31.600000381, so get, monitor and info must each turn the value back into the short decimal.
TEST_F(Session, JsonGivesTheDecimalThatWasStored) {
    ASSERT_EQ(Run({"--sim", "set", "target", "31.6"}).exitCode, 0);
    EXPECT_EQ(Run({"--sim", "get", "target", "--json"}).out, "{\"channel\":1,\"name\":\"target\",\"unit\":\"\xC2\xB0" "C\",\"value\":31.6}\n");
    EXPECT_THAT(Run({"--sim", "monitor", "--count", "1", "--json"}).out, HasSubstr("\"target_c\":31.6,"));
    EXPECT_THAT(Run({"--sim", "info", "--json"}).out, HasSubstr("\"target\": {\n    \"unit\": \"\xC2\xB0" "C\",\n    \"value\": 31.6\n"));
}

TEST_F(Session, ResetWaitsForARunThatHoldsTheStateFile) {
    ASSERT_EQ(Run({"--sim", "set", "target", "31.5"}).exitCode, 0);
    // With --sim and the environment from Env(), the state lies below XDG_RUNTIME_DIR. The set
    // command above has to come first, since it is what creates the file.
    std::string state = (dir_ / "rz740ctl" / "sim-state.json").string();
    ASSERT_TRUE(std::filesystem::exists(state));
    auto held = rz740::sim::LockStateFile(state); // as another run does in the middle of a command
    ASSERT_TRUE(held);
    auto reset = Start({"--sim", "reset"});
    // The child must still be running after the wait, and the file must still be there: a reset
    // that deleted first and locked later would fail the next check.
    EXPECT_TRUE(reset->RunsAfter(1000)) << "the reset did not wait for the lock";
    EXPECT_TRUE(std::filesystem::exists(state));
    // Release the lock before Finish(), which waits for a child that is itself waiting for this
    // lock.
    held.reset();
    auto done = reset->Finish();
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out, "the simulated controller is in its factory state\n");
    EXPECT_FALSE(std::filesystem::exists(state));
    // The state file is gone by now, so a second reset succeeds too but says that there was
    // nothing to do.
    EXPECT_EQ(Run({"--sim", "reset"}).out, "the simulated controller is in its factory state (it was already)\n");
    EXPECT_EQ(Run({"--sim", "get", "target"}).out, "25 \xC2\xB0" "C\n");
}

// The monitor keeps reading without a pause while five other runs change the target. If it wrote
// back a state it had loaded earlier, one of the changes would be undone.
TEST_F(Session, TwoRunsAtOnceShareTheControllerWithoutLosingAChange) {
    auto monitor = Start({"--sim", "monitor", "--count", "40", "--interval", "0", "--json"});
    for (const char* target : {"30", "31", "32", "33", "34.5"}) {
        auto set = Run({"--sim", "set", "target", target});
        ASSERT_EQ(set.exitCode, 0) << set.err;
    }
    auto logged = monitor->Finish();
    EXPECT_EQ(logged.exitCode, 0) << logged.err;
    // With --json each reading is one line, so 40 readings give 40 newlines. The last of the
    // sequential sets decides the final target, 34.5.
    EXPECT_EQ(std::count(logged.out.begin(), logged.out.end(), '\n'), 40);
    EXPECT_EQ(Run({"--sim", "get", "target"}).out, "34.5 \xC2\xB0" "C\n");
}

TEST_F(Session, CtrlCDuringAutotuneStopsTheTuning) {
    auto tune = Start({"--sim", "autotune", "--enable"});
    // Wait for a progress line before the signal, so that Ctrl-C meets a tuning that is already
    // under way and not a program that is still starting.
    ASSERT_TRUE(LineStartingWith(*tune, "[")) << "no progress line";
    EXPECT_EQ(tune->Stop(SIGINT), 1);
    // The state is asked for in a new run: the interrupted one must have sent the abort to the
    // controller and not merely have ended itself.
    auto state = Run({"--sim", "get", "autotune-state"});
    EXPECT_EQ(state.out, "3\n") << state.err; // aborted, not running
}

TEST_F(Session, AbortFromAnotherRunStopsARunningTuning) {
    auto tune = Start({"--sim", "autotune", "--enable"});
    ASSERT_TRUE(LineStartingWith(*tune, "[")) << "no progress line";
    // The abort comes from a second process, so the tuning run can learn of it only through the
    // controller they share. It then has to end by itself, with exit code 1 and a message.
    auto abort = Run({"--sim", "autotune", "--abort"});
    EXPECT_EQ(abort.out, "auto-tuning of channel 1 stopped\n") << abort.err;
    auto tuned = tune->Finish();
    EXPECT_EQ(tuned.exitCode, 1);
    EXPECT_THAT(tuned.err, HasSubstr("auto-tuning was stopped"));
    // The same command again finds nothing to stop and says so, which shows that the first abort
    // took effect.
    EXPECT_EQ(Run({"--sim", "autotune", "--abort"}).out, "no auto-tuning was running on channel 1\n");
}

TEST_F(Session, CtrlCDuringTheDemoPutsChannelOneBack) {
    auto demo = Start({"--sim", "demo", "--target", "60", "--max-seconds", "60"});
    // By step 4 the demo has enabled the channel. A signal before that could pass the checks below
    // without anything having been put back.
    ASSERT_TRUE(LineStartingWith(*demo, "4. Channel 1 enabled"));
    EXPECT_EQ(demo->Stop(SIGINT), 1);
    // 0 and 25 are the values of a controller in its factory state, and this test starts with a
    // new one; a target left at 60 would show that the cleanup was skipped.
    EXPECT_EQ(Run({"--sim", "get", "enable"}).out, "0\n");
    EXPECT_EQ(Run({"--sim", "get", "target"}).out, "25 \xC2\xB0" "C\n");
}

TEST_F(Session, WaitSetsTheTargetAndPrintsPlainLinesOnAPipe) {
    // The channel is enabled in a run of its own; the wait command finds it enabled through the
    // state file named in bench.json.
    ASSERT_EQ(Run({"--bench", Path("bench.json"), "set", "enable", "1"}).exitCode, 0);
    auto wait = Run({"--bench", Path("bench.json"), "wait", "--target", "30", "--hold", "1", "--interval", "0.05"});
    EXPECT_EQ(wait.exitCode, 0) << wait.err;
    EXPECT_THAT(wait.out, HasSubstr("channel 1: actual "));
    EXPECT_THAT(wait.out, HasSubstr("channel 1 reached 30.0 \xC2\xB0" "C"));
    // A carriage return would mean that a line is redrawn in place, which makes no sense in a pipe
    // or a log file.
    EXPECT_EQ(wait.out.find('\r'), std::string::npos);
}

TEST_F(Session, AutotuneOnAPipePrintsPlainProgressLines) {
    auto tune = Run({"--bench", Path("bench.json"), "autotune", "--enable"});
    ASSERT_EQ(tune.exitCode, 0) << tune.err;
    EXPECT_EQ(tune.out.find('\r'), std::string::npos);
    // The newlines on both sides show that the full bar stands on a line of its own, directly
    // followed by the result.
    EXPECT_THAT(tune.out, HasSubstr("\n[########################################] 100%\nresult   P "));
}

TEST_F(Session, MonitorOnAPipePrintsTheHeaderOnce) {
    auto monitor = Run({"--bench", Path("bench.json"), "monitor", "--count", "25", "--interval", "0"});
    ASSERT_EQ(monitor.exitCode, 0) << monitor.err;
    std::size_t headers = 0;
    // Each search goes on one character after the last hit. The header names the target of both
    // channels, so one header gives 2 hits and a repeated one would give 4.
    for (std::size_t at = monitor.out.find("target"); at != std::string::npos; at = monitor.out.find("target", at + 1))
        ++headers;
    EXPECT_EQ(headers, 2u); // one line, both channels
    // 25 readings and the header line.
    EXPECT_EQ(std::count(monitor.out.begin(), monitor.out.end(), '\n'), 26);
}

TEST_F(Session, AnExistingCsvNeedsAppendOrForce) {
    std::string csv = Path("log.csv");
    std::vector<std::string> log{"--bench", Path("bench.json"), "monitor", "--count", "2", "--interval", "0", "--csv", csv};
    ASSERT_EQ(Run(log).exitCode, 0);
    std::string first = Read("log.csv");
    // The same command again must fail as a usage error and leave the file untouched, byte for
    // byte.
    auto again = Run(log);
    EXPECT_EQ(again.exitCode, 2);
    EXPECT_THAT(again.err, HasSubstr("exists; add --append"));
    EXPECT_EQ(Read("log.csv"), first);

    auto append = log;
    append.push_back("--append");
    ASSERT_EQ(Run(append).exitCode, 0);
    std::string appended = Read("log.csv");
    // Appending must keep the old bytes in front. The searches below start at the old size, so
    // they see just what the later run added.
    EXPECT_THAT(appended, StartsWith(first));
    EXPECT_EQ(appended.find("timestamp,", first.size()), std::string::npos); // the column header once
    // One header and two rows from the first run, then two rows from the second: 1 + 2 + 2 = 5.
    EXPECT_EQ(std::count(appended.begin(), appended.end(), '\n'), 5);        // and the rows of both runs
    append.push_back("--csv-comments");
    ASSERT_EQ(Run(append).exitCode, 0);
    EXPECT_NE(Read("log.csv").find("# start ", appended.size()), std::string::npos); // this run says when it started

    auto force = log;
    force.push_back("--force");
    ASSERT_EQ(Run(force).exitCode, 0);
    // Timestamps differ between runs, so the sizes are compared and not the bytes. Rows left over
    // from the appended runs would make the file longer.
    EXPECT_EQ(Read("log.csv").size(), first.size());
}

#ifdef RZ740_EMULATOR_PROGRAM
TEST_F(Session, MonitorSurvivesALostReading) {
    rz740::child::ChildProgram emulator(RZ740_EMULATOR_PROGRAM, {"--serial", "PTY00001", "--speed", "50"});
    // The emulator prints the path of its pseudo-terminal as its first line; the bench file below
    // needs it as the path of the serial line.
    std::string pty = emulator.Line();
    ASSERT_FALSE(pty.empty());
    std::ofstream(Path("pty.json")) << R"({"serialPorts": [{"port": "COM7", "usb": {"vendorId": "1a2b", "productId": "3c4d",
        "manufacturer": "Quorvane", "product": "RZ740 Temperature Controller", "serialNumber": "PTY00001"},
        "line": {"path": ")" + pty + R"("}}]})";
    auto monitor = Start({"--bench", Path("pty.json"), "--reply-timeout", "3", "monitor", "--count", "6", "--interval",
                          "0.3", "--csv", Path("log.csv")});
    // The first row must be out before the emulator is told to be silent, so that the loss falls
    // between good readings.
    ASSERT_TRUE(LineStartingWith(*monitor, "     0.0 |"));
    emulator.Type("silent\n");
    auto result = monitor->Finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("| lost reading: reading the actual temperature of channel"));
    // Compared in full: exactly one reading is lost, and the monitor goes on to its end with exit
    // code 0.
    EXPECT_EQ(result.err, "rz740ctl: 1 reading lost\n");
    EXPECT_THAT(Read("log.csv"), HasSubstr(",,,,,,,,,lost\n"));
}
#endif

// PNG bytes of an SVG file, rendered by rsvg-convert; "" when that fails.
std::string Render(const std::string& svg, const std::string& png) {
    // The quotes keep paths with blanks in one piece for the shell; a path must not contain a
    // single quote itself.
    std::string command = "rsvg-convert -o '" + png + "' '" + svg + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return "";
    std::ifstream in(png, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(Session, PlotDrawsBothChannelsAndRenders) {
    // A missing renderer skips the whole test, including the checks of the SVG text that do not
    // need it.
    if (std::system("rsvg-convert --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no rsvg-convert (librsvg2-bin)";
    std::string bench = Path("bench.json");
    ASSERT_EQ(Run({"--bench", bench, "set", "enable", "1"}).exitCode, 0);
    ASSERT_EQ(Run({"--bench", bench, "set", "target", "40"}).exitCode, 0);
    auto log = Run({"--bench", bench, "monitor", "--count", "8", "--interval", "0.1", "--csv", Path("log.csv"),
                    "--csv-comments", "--plot", Path("live.svg")});
    ASSERT_EQ(log.exitCode, 0) << log.err;
    auto plot = Run({"plot", Path("log.csv"), "-o", Path("chart.svg")});
    ASSERT_EQ(plot.exitCode, 0) << plot.err;
    EXPECT_EQ(plot.out, "wrote " + Path("chart.svg") + ": 8 readings\n");
    // A plain log draws the same lines; its title cannot name the device.
    ASSERT_EQ(Run({"--bench", bench, "monitor", "--count", "3", "--interval", "0", "--csv", Path("plain.csv")}).exitCode, 0);
    EXPECT_EQ(Run({"plot", Path("plain.csv"), "-o", Path("plain.svg")}).out, "wrote " + Path("plain.svg") + ": 3 readings\n");
    for (const char* file : {"chart.svg", "live.svg", "plain.svg"}) { // the live chart shows the same
        std::string svg = Read(file);
        for (const char* text : {"channel 1 actual", "channel 1 target", "channel 2 actual", "channel 2 target",
                                 "time (s)", "temperature (\xC2\xB0" "C)"})
            EXPECT_THAT(svg, HasSubstr(text)) << file;
        // Compares two truths: the device must be named in the charts made with its details at
        // hand and must be absent from plain.svg, whose log was written without --csv-comments.
        EXPECT_EQ(svg.find("SIM00001 on COM5") != std::string::npos, std::string(file) != "plain.svg") << file;
        std::size_t lines = 0;
        for (std::size_t at = svg.find("<polyline"); at != std::string::npos; at = svg.find("<polyline", at + 1)) ++lines;
        // Two channels with an actual and a target line each.
        EXPECT_EQ(lines, 4u) << file;
    }

    // The chart's pixels against a blank page of the same size: far more to compress.
    std::ofstream(Path("blank.svg")) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="800" height="450">)"
                                        R"(<rect width="100%" height="100%" fill="white"/></svg>)";
    std::string chart = Render(Path("chart.svg"), Path("chart.png"));
    std::string blank = Render(Path("blank.svg"), Path("blank.png"));
    ASSERT_FALSE(chart.empty()) << "rsvg-convert could not render the chart";
    ASSERT_FALSE(blank.empty());
    // A PNG file starts with the byte 0x89, followed by the letters PNG, hence the offset of 1.
    EXPECT_EQ(chart.substr(1, 3), "PNG");
    EXPECT_GT(chart.size(), 4 * blank.size());
}

TEST_F(Session, PlotRefusesWhatIsNoMonitorLog) {
    std::ofstream(Path("other.csv")) << "a,b,c\n1,2,3\n";
    auto plot = Run({"plot", Path("other.csv"), "-o", Path("chart.svg")});
    EXPECT_EQ(plot.exitCode, 2);
    EXPECT_THAT(plot.err, HasSubstr("not a monitor log"));
    // A log that does not exist gives the same exit code as one with foreign columns: both are
    // errors of the command line.
    EXPECT_EQ(Run({"plot", Path("none.csv"), "-o", Path("chart.svg")}).exitCode, 2);
}

} // namespace
} // namespace rz740ctl
