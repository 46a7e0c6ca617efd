// The standalone rz740-emulator, spawned and reached over its pseudo-terminal
// with termios, as a host program would reach a controller.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_program.h"

namespace rz740::emu::test {
namespace {

constexpr int kPatienceMs = 10000; // generous: the machine is shared

// The steady clock does not jump when the system time is changed, so deadlines built on it hold.
std::int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Waits until fd is readable or hung up; false at the deadline.
bool WaitReadable(int fd, std::int64_t deadline) {
    pollfd p{fd, POLLIN, 0};
    while (true) {
        // The time left is worked out anew in each round, so a poll interrupted by a signal does
        // not start the full wait again.
        int left = static_cast<int>(deadline - NowMs());
        if (left <= 0) return false;
        int r = ::poll(&p, 1, left);
        // poll also returns above zero for a hang-up, which the read that follows then reports.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// The program running as a child, its standard input, output and error on pipes.
class Program : public child::ChildProgram {
public:
    explicit Program(std::vector<std::string> args) : ChildProgram(RZ740_EMULATOR_PROGRAM, std::move(args)) {}
};

// The host side: the slave opened raw, as a serial port.
class Port {
public:
    explicit Port(const std::string& path) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling terminal, whose hang-up
        // would send the test a SIGHUP. O_NONBLOCK keeps read from blocking past the deadline that
        // WaitReadable watches.
        fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            // Without raw mode the terminal would echo the replies back to the emulator as if they
            // were commands, turn carriage returns into line feeds and hold input back until a
            // line is complete.
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~Port() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    // Writes the command and reads until a prompt; "<hang-up>" or "<time-out>" otherwise.
    std::string Exchange(const std::string& command) {
        // Commands here are a few bytes long, so a partial write counts as a failure and is not
        // continued.
        if (write(fd_, command.data(), command.size()) != static_cast<ssize_t>(command.size())) return "<write failed>";
        return ReadReply();
    }
    // Also called by itself, without a command, to catch unsolicited bytes and to see the hang-up
    // after an unplug.
    std::string ReadReply() {
        std::string reply;
        std::int64_t deadline = NowMs() + kPatienceMs;
        // Either prompt ends a reply, since a prompt fault replaces '>' by '<'. Until then the
        // pieces of a split reply are collected over several reads.
        while (reply.empty() || (reply.back() != '>' && reply.back() != '<')) {
            if (!WaitReadable(fd_, deadline)) return "<time-out>";
            char chunk[512];
            ssize_t n = read(fd_, chunk, sizeof chunk);
            // A poll may report data that is gone by the time of the read; that is a reason to
            // wait again, not an error.
            if (n < 0 && errno == EAGAIN) continue;
            // End of file and read errors both count as a hang-up, because a terminal whose other
            // side has closed may report either.
            if (n <= 0) return "<hang-up>";
            reply.append(chunk, static_cast<std::size_t>(n));
        }
        return reply;
    }

private:
    int fd_ = -1;
};

TEST(Program, PrintsItsTerminalAndAnswersOverIt) {
    Program p({"--serial", "PTY00007"});
    // The first line on standard output is the path of the terminal, and reading it also waits
    // until the program has got that far.
    std::string path = p.Line();
    ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
    Port port(path);
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port.Exchange("IDN?\r"), "Quorvane,RZ740,PTY00007,1.0.0\r>");
    EXPECT_EQ(port.Exchange("TSET1=300\r"), ">");
    EXPECT_EQ(port.Exchange("TSET1?\r"), "30.0\r>");
    EXPECT_EQ(port.Exchange("WHAT?\r"), "CMD_NOT_DEFINED\r>");
    // The program ends by itself on the signal and returns 0, instead of being killed by it.
    EXPECT_EQ(p.Stop(SIGTERM), 0);
}

// ---- faults from the command line -------------------------------------------------

struct OptionCase {
    const char* name;
    const char* fault;
    const char* reply; // of "TSET1?\r"
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class FaultOption : public ::testing::TestWithParam<OptionCase> {};

TEST_P(FaultOption, ShapesTheFirstReply) {
    Program p({"--fault", GetParam().fault});
    Port port(p.Line());
    ASSERT_TRUE(port.ok());
    // The lines come in a fixed order, the terminal's path first and then an "ok" for the fault,
    // so the path has to be read before this one.
    EXPECT_EQ(p.Line(), std::string("ok ") + GetParam().fault);
    EXPECT_EQ(port.Exchange("TSET1?\r"), GetParam().reply);
    EXPECT_EQ(port.Exchange("KB?\r"), "1\r>"); // one-shot
    EXPECT_EQ(p.Stop(SIGTERM), 0);
}

// The host sees a split or delayed reply as an ordinary one, because Exchange waits for the
// prompt; these two cases show that nothing is lost or reordered on the way.
INSTANTIATE_TEST_SUITE_P(Cases, FaultOption,
                         ::testing::Values(OptionCase{"Prompt", "prompt <", "25.0\r<"},
                                           OptionCase{"Undefined", "undefined", "CMD_NOT_DEFINED\r>"},
                                           OptionCase{"Garbage", "garbage XYZ", "XYZ25.0\r>"},
                                           OptionCase{"Split", "split 3 30", "25.0\r>"},
                                           OptionCase{"Delay", "delay 100", "25.0\r>"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    std::vector<std::string> args;
    const char* message; // part of the line on standard error
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedOptions : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedOptions, EndWithExitCodeTwoAndSayWhy) {
    Program p(GetParam().args);
    // The message stays in the pipe after the program has ended, so it can still be read once the
    // exit code is known.
    EXPECT_EQ(p.Wait(), 2);
    EXPECT_NE(p.ErrorLine().find(GetParam().message), std::string::npos);
}

// "nan" is listed because it compares false with every bound and slips through a range check
// written as "below or above". The serial number and the firmware text become part of the IDN?
// reply, whose fields are separated by commas and which ends in "\r>", so a comma, prompt or
// control character in them would garble it for the host.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedOptions,
                         ::testing::Values(RefusalCase{"UnknownFault", {"--fault", "loud"}, "unknown fault"},
                                           RefusalCase{"FaultArguments", {"--fault", "delay x"}, "delay"},
                                           RefusalCase{"ZeroSpeed", {"--speed", "0"}, "--speed"},
                                           RefusalCase{"SpeedNotANumber", {"--speed", "nan"}, "--speed"},
                                           RefusalCase{"SpeedInfinite", {"--speed", "inf"}, "--speed"},
                                           RefusalCase{"SpeedTooHigh", {"--speed", "1e7"}, "--speed"},
                                           RefusalCase{"NoiseNotANumber", {"--noise", "nan"}, "--noise"},
                                           RefusalCase{"NoiseTooHigh", {"--noise", "1e308"}, "--noise"},
                                           RefusalCase{"NegativeNoise", {"--noise", "-1"}, "--noise"},
                                           RefusalCase{"SerialWithCarriageReturn", {"--serial", "AB\r>"}, "--serial"},
                                           RefusalCase{"SerialWithPrompt", {"--serial", "AB>CD"}, "--serial"},
                                           RefusalCase{"SerialWithEscape", {"--serial", "\x1b[2J"}, "--serial"},
                                           RefusalCase{"SerialWithComma", {"--serial", "A,B"}, "--serial"},
                                           RefusalCase{"EmptySerial", {"--serial", ""}, "--serial"},
                                           RefusalCase{"FirmwareWithEscape", {"--firmware", "1.0\x1b]0;x\x07"}, "--firmware"},
                                           RefusalCase{"FaultOutOfRange", {"--fault", "long 2000000000"}, "2097152"},
                                           RefusalCase{"RecordInNoDirectory", {"--record", "/nonexistent/dir/record.tsv"}, "--record"},
                                           RefusalCase{"UnknownOption", {"--bogus"}, "--bogus"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- faults from standard input ---------------------------------------------------

TEST(Program, TakesFaultsFromStandardInput) {
    Program p({});
    Port port(p.Line());
    ASSERT_TRUE(port.ok());
    // The comment line must pass without a message, so the first line on standard error has to be
    // the one about "nonsense".
    p.Type("# a comment, then a bad line\nnonsense\n");
    EXPECT_NE(p.ErrorLine().find("nonsense"), std::string::npos);
    p.Type("undefined\n");
    // Standard input and the terminal are separate channels, and a command could overtake the
    // fault. Waiting for the "ok" line makes sure that the fault is in place before the exchange.
    EXPECT_EQ(p.Line(), "ok undefined");
    EXPECT_EQ(port.Exchange("KB?\r"), "CMD_NOT_DEFINED\r>");
    EXPECT_EQ(port.Exchange("KB?\r"), "1\r>");
    p.Type("always prompt <\n");
    EXPECT_EQ(p.Line(), "ok always prompt <");
    EXPECT_EQ(port.Exchange("KB?\r"), "1\r<");
    EXPECT_EQ(port.Exchange("KB?\r"), "1\r<");
    p.Type("clear\n");
    EXPECT_EQ(p.Line(), "ok clear");
    EXPECT_EQ(port.Exchange("KB?\r"), "1\r>");
    EXPECT_EQ(p.Stop(SIGINT), 0);
}

TEST(Program, SkipsAnOverlongInputLineAndGoesOn) {
    Program p({});
    Port port(p.Line());
    ASSERT_TRUE(port.ok());
    // The first line is longer than the 65536 bytes allowed. It must be dropped up to its line
    // feed; if its tail were taken as a line of its own, a second error would follow and the text
    // could be misread as a fault.
    p.Type("garbage " + std::string(200000, 'x') + "\nundefined\n");
    EXPECT_NE(p.ErrorLine().find("over 65536 bytes is skipped"), std::string::npos);
    EXPECT_EQ(p.Line(), "ok undefined");
    EXPECT_EQ(port.Exchange("KB?\r"), "CMD_NOT_DEFINED\r>");
    EXPECT_EQ(p.Stop(SIGTERM), 0);
}

// The record file: each command with the controller's own reply and what the
// host got, and the unsolicited bytes, one escaped line each, as they happen.
TEST(Program, RecordsWhatItAnsweredToWhichCommand) {
    // The process number in the name keeps test runs that go on at the same time from writing to
    // one file.
    std::string path = ::testing::TempDir() + "rz740-emulator-record-" + std::to_string(getpid()) + ".tsv";
    {
        Program p({"--record", path});
        Port port(p.Line());
        ASSERT_TRUE(port.ok());
        EXPECT_EQ(port.Exchange("TSET1?\r"), "25.0\r>");
        p.Type("garbage xyz\n");
        EXPECT_EQ(p.Line(), "ok garbage xyz");
        EXPECT_EQ(port.Exchange("KB?\r"), "xyz1\r>");
        // The doubled backslash sends a backslash and an "r", which the fault language turns into
        // a carriage return. Stale bytes go out at once, so the host reads them without asking.
        p.Type("stale 99.9\\r>\n");
        EXPECT_EQ(p.Line(), "ok stale 99.9\\r>");
        EXPECT_EQ(port.ReadReply(), "99.9\r>");
        // The program is stopped before the file is read, so every line it had to write is there.
        EXPECT_EQ(p.Stop(SIGTERM), 0);
    }
    std::ifstream in(path);
    std::vector<std::string> lines;
    // A line begins with two tab-separated times that change from run to run; the search for the
    // second tab finds where the comparable part starts. Lines with a leading '#' are left out.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("#", 0) != 0) lines.push_back(line.substr(line.find('\t', line.find('\t') + 1) + 1)); // without the times
    std::remove(path.c_str());
    // The columns are the kind, the command, the controller's own reply and what was sent. Line
    // ends inside them are escaped, so each entry stays on one line.
    EXPECT_EQ(lines, (std::vector<std::string>{"answer\tTSET1?\t25.0\\r>\t25.0\\r>",
                                               "answer\tKB?\t1\\r>\txyz1\\r>",
                                               "unsolicited\t\t\t99.9\\r>"}));
}

TEST(Program, UnplugHangsUpAndPlugServesANewTerminal) {
    Program p({});
    std::string first = p.Line();
    {
        Port port(first);
        ASSERT_TRUE(port.ok());
        EXPECT_EQ(port.Exchange("TSET1=300\r"), ">");
        p.Type("unplug\n");
        EXPECT_EQ(p.Line(), "ok unplug");
        // The port is still open on the host's side here, and the unplug has to reach it as a
        // hang-up, not as silence.
        EXPECT_EQ(port.ReadReply(), "<hang-up>");
    }
    p.Type("plug\n");
    EXPECT_EQ(p.Line(), "ok plug");
    // A plug is answered with "ok plug" and then with the path of the terminal that now serves the
    // controller, which has to be opened afresh.
    Port again(p.Line());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.Exchange("TSET1?\r"), "30.0\r>"); // the controller kept its state
    EXPECT_EQ(p.Stop(SIGTERM), 0);
}

// ---- running in the background ----------------------------------------------------

TEST(Program, KeepsServingWhenStandardInputEnds) {
    Program p({});
    Port port(p.Line());
    // The end of input only closes the way in for faults; without --exit-on-eof the program goes
    // on serving the terminal, as it must when started in the background.
    p.CloseInput();
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port.Exchange("KB?\r"), "1\r>");
    EXPECT_EQ(p.Stop(SIGTERM), 0);
}

TEST(Program, ExitsAtTheEndOfInputWhenAsked) {
    Program p({"--exit-on-eof"});
    // Reading the path first shows that the program is up, so the end of input reaches a running
    // program and not one that is still starting.
    ASSERT_FALSE(p.Line().empty());
    p.CloseInput();
    EXPECT_EQ(p.Wait(), 0);
}

TEST(Program, LinksTheTerminalAndRemovesTheLinkAtExit) {
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/rz740-emulator-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/ttyRZ740";
    {
        Program p({"--link", link});
        std::string path = p.Line();
        char target[256] = {};
        // readlink adds no terminating zero. The zero-filled buffer, with one byte held back from
        // the call, supplies it.
        ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
        EXPECT_EQ(path, target);
        Port port(link);
        ASSERT_TRUE(port.ok());
        EXPECT_EQ(port.Exchange("KB?\r"), "1\r>");
        EXPECT_EQ(p.Stop(SIGTERM), 0);
    }
    struct stat st {};
    // lstat looks at the link itself. stat would also fail on a link that is still there but
    // points to a terminal already gone, and so would prove nothing.
    EXPECT_NE(lstat(link.c_str(), &st), 0);
    rmdir(dir);
}

// A path that is there already is the user's: it is refused, never replaced, and stays.
TEST(Program, RefusesALinkPathThatExistsAndLeavesItAlone) {
    char dir[] = "/tmp/rz740-emulator-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/com5";
    // The link need not lead to an existing device: its own presence is enough for the path to be
    // refused.
    ASSERT_EQ(symlink("/dev/ttyUSB0", link.c_str()), 0);
    std::string file = std::string(dir) + "/notes";
    close(open(file.c_str(), O_WRONLY | O_CREAT, 0600));
    // Both kinds are tried, a symbolic link and a plain file, since either would be lost if the
    // program replaced it.
    for (const std::string& path : {link, file}) {
        Program p({"--link", path});
        EXPECT_EQ(p.Wait(), 2);
        EXPECT_NE(p.ErrorLine().find("already exists"), std::string::npos);
    }
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    // The link must still point where the test made it point, not merely exist.
    EXPECT_STREQ(target, "/dev/ttyUSB0");
    struct stat st {};
    EXPECT_EQ(lstat(file.c_str(), &st), 0);
    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(dir);
}

// After a plug the link follows the new terminal; one the user put in its place meanwhile stays.
TEST(Program, ReplacesOnlyItsOwnLink) {
    char dir[] = "/tmp/rz740-emulator-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string link = std::string(dir) + "/ttyRZ740";
    // Gives where the link points at this moment, or an empty string when there is no link.
    auto target = [&] {
        char points[256] = {};
        return readlink(link.c_str(), points, sizeof points - 1) > 0 ? std::string(points) : std::string();
    };
    {
        Program p({"--link", link});
        EXPECT_EQ(target(), p.Line());
        p.Type("unplug\n");
        EXPECT_EQ(p.Line(), "ok unplug");
        p.Type("plug\n");
        EXPECT_EQ(p.Line(), "ok plug");
        EXPECT_EQ(target(), p.Line());
        // The program's link is swapped for another behind its back, so at exit it has to check
        // where the link points before it removes anything.
        unlink(link.c_str());
        ASSERT_EQ(symlink("/dev/ttyS0", link.c_str()), 0); // the user's own link now
        EXPECT_EQ(p.Stop(SIGTERM), 0);
    }
    EXPECT_EQ(target(), "/dev/ttyS0");
    unlink(link.c_str());
    rmdir(dir);
}

TEST(Program, SpeedUpRunsThePlantInRealTime) {
    Program p({"--speed", "1000"});
    Port port(p.Line());
    ASSERT_TRUE(port.ok());
    EXPECT_EQ(port.Exchange("EN1=1\r"), ">");
    EXPECT_EQ(port.Exchange("TSET1=400\r"), ">");
    // 600 ms at speed 1000 are 600 model seconds. The sleep may last longer on a busy machine,
    // which does no harm, as the channel has settled by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(600)); // ten model minutes
    std::string reply = port.Exchange("TACT1?\r");
    EXPECT_NEAR(std::atof(reply.c_str()), 40.0, 0.05) << reply;
    EXPECT_EQ(p.Stop(SIGTERM), 0);
}

} // namespace
} // namespace rz740::emu::test
