// The termios serial seam against a pseudo-terminal: line settings, bytes
// both ways, purging, a hang-up reported as a failure at once, and the node
// that a link in a temporary directory leads to.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/posix_serial.h"
#include "devices/device_table.h"
#include "transport/serial_link.h"

namespace rz740::test {
namespace {

// A pseudo-terminal pair: the test holds the master, the seam opens the slave's path.
class PtyPair {
public:
    // None of the three calls throws here: if posix_openpt, grantpt or unlockpt fails, path_ stays
    // empty, and that empty path is the only sign of failure, so users of this class assert on
    // path() before they open anything.
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        // A slave cannot be opened until its master has been granted and unlocked, so the path is
        // published only after both succeeded. ptsname returns a static buffer that a later call
        // may overwrite, which is why it is copied into path_ at once.
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) path_ = ptsname(master_);
    }
    ~PtyPair() { CloseMaster(); }
    const std::string& path() const { return path_; }
    // ASSERT_EQ leaves only this function, not the calling test: a short write marks the test as
    // failed, but the caller runs on to its next line.
    void Send(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // What arrived at the master within a generous time.
    std::string Receive(std::size_t count) {
        // Gives back whatever has come when the time runs out, so missing bytes show up as a
        // mismatch in the caller instead of a hang. It may also return more than count, since a
        // read takes up to 256 bytes.
        std::string got;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{master_, POLLIN, 0};
            // The wait is cut into slices of 100 ms so that the deadline is looked at again; a
            // timeout (0) and an error (-1) both just go round once more.
            if (poll(&p, 1, 100) <= 0) continue;
            char chunk[256];
            ssize_t n = read(master_, chunk, sizeof chunk);
            if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Closing the master is what the slave side sees as a hang-up. Setting -1 makes a second call
    // do nothing, so a test may hang up early and the destructor will not close a descriptor
    // number that has since been given to something else.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string path_;
};

// Waits until the seam reports bytes (or a failure) within a generous time.
long AwaitWaiting(PosixSerial& serial, SerialPortHandle h) {
    // Returns the first answer of Waiting that is not 0: a positive byte count, or a negative
    // failure without waiting any longer. A result of 0 means that ten seconds passed with
    // nothing.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    long n = 0;
    while ((n = serial.Waiting(h)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return n;
}

// Opens the port but leaves it unconfigured, so a test that moves bytes calls Configure first. The
// handle is closed in TearDown, before the members are destroyed, while the seam and the terminal
// still exist.
class PosixSerialTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can use handle_
    // without checking it.
    void SetUp() override {
        ASSERT_FALSE(pty_.path().empty());
        handle_ = serial_.Open(pty_.path().c_str());
        ASSERT_NE(handle_, nullptr);
    }
    // Runs even when SetUp failed, and also after a test whose own reopening gave null, hence the
    // check.
    void TearDown() override {
        if (handle_) serial_.Close(handle_);
    }
    PtyPair pty_;
    PosixSerial serial_;
    SerialPortHandle handle_ = nullptr;
};

// One rate and its expected outcome. The speed is compared only for accepted rates; the 0 in the
// refused cases is a filler.
struct BaudCase {
    std::uint32_t baud;
    bool accepted;
    speed_t speed;
};
// GoogleTest finds this overload by argument-dependent lookup and prints the rate in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const BaudCase& c, std::ostream* os) { *os << c.baud; }

class BaudTest : public PosixSerialTest, public ::testing::WithParamInterface<BaudCase> {};

// Reads the settings back from the kernel through the seam's descriptor, so it checks what
// Configure really put on the line and not just what it returned.
TEST_P(BaudTest, ConfiguresCommonRatesRawEightNOneAndRefusesOthers) {
    EXPECT_EQ(serial_.Configure(handle_, LinkSettings(GetParam().baud)), GetParam().accepted);
    // A refused rate has no line settings to compare, so the returned false is the whole check.
    if (!GetParam().accepted) return;
    termios t{};
    ASSERT_EQ(tcgetattr(PosixSerial::FileDescriptor(handle_), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), GetParam().speed);
    EXPECT_EQ(cfgetispeed(&t), GetParam().speed);
    // CSIZE is a field of several bits, so the masked value is compared with CS8 as a whole; a
    // test for nonzero would also let 6 or 7 data bits through.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // Zero here means no parity, one stop bit and no RTS/CTS flow control.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
    // ICANON would hold replies back until a line end, ECHO would send them back to the device,
    // and ISIG would turn some control bytes into signals.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // With IXON or IXOFF the bytes 0x11 and 0x13 would act as flow control instead of data, and
    // ICRNL would turn a received CR into LF.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

// The rate becomes the test's suffix, so a rate may appear only once. 12345 has no termios
// constant, and 0 must be refused as well because termios takes speed zero as a request to hang
// up.
INSTANTIATE_TEST_SUITE_P(Posix, BaudTest,
                         ::testing::Values(BaudCase{9600, true, B9600}, BaudCase{57600, true, B57600},
                                           BaudCase{115200, true, B115200}, BaudCase{921600, true, B921600},
                                           BaudCase{12345, false, 0}, BaudCase{0, false, 0}),
                         [](const auto& info) { return std::to_string(info.param.baud); });

TEST(PosixSerialOpen, MissingDeviceGivesNoHandle) {
    PosixSerial serial;
    EXPECT_EQ(serial.Open("/dev/rz740-no-such-device"), nullptr);
    EXPECT_EQ(serial.Open(nullptr), nullptr);
}

// Two guards are checked in turn: the terminal's exclusive flag, read back with TIOCGEXCL, and the
// lock that makes a second Open fail with EBUSY.
TEST_F(PosixSerialTest, OpenIsExclusive) {
    int exclusive = 0;
    ASSERT_EQ(ioctl(PosixSerial::FileDescriptor(handle_), TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0);
    // The lock holds back a second opener, root too (whom TIOCEXCL lets through).
    errno = 0;
    // This second Open comes from the same process and the same seam object. An flock lock belongs
    // to the open file description and not to the process, so it conflicts here just as it would
    // between two programs.
    EXPECT_EQ(serial_.Open(pty_.path().c_str()), nullptr);
    EXPECT_EQ(errno, EBUSY);
}

// The other program is played by a plain open plus flock that bypasses the seam. The failed Open
// must leave no trace on the holder's port, and the same seam object must be able to open it once
// the holder has gone.
TEST(PosixSerialOpen, PortLockedByAnotherProgramIsBusy) {
    PtyPair pty;
    ASSERT_FALSE(pty.path().empty());
    int other = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0); // as a program that opens the port exclusively does
    PosixSerial serial;
    errno = 0;
    EXPECT_EQ(serial.Open(pty.path().c_str()), nullptr);
    EXPECT_EQ(errno, EBUSY);
    // Starts at 1 so that the 0 expected below has to come from the ioctl. The exclusive flag
    // belongs to the terminal, not to a descriptor, so a flag set by the losing Open would be
    // visible through this one.
    int exclusive = 1;
    ASSERT_EQ(ioctl(other, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the failed open left the holder's port in exclusive mode";
    // Closing the only descriptor of that open file also drops its lock, so the next Open finds
    // the port free.
    close(other);
    SerialPortHandle h = serial.Open(pty.path().c_str());
    EXPECT_NE(h, nullptr);
    serial.Close(h);
}

// An exclusive flag or lock left behind by Close would make the second Open fail. The new handle
// replaces the old one in handle_, so TearDown closes it and does not close the first one twice.
TEST_F(PosixSerialTest, CloseReleasesTheDeviceForTheNextOpen) {
    serial_.Close(handle_);
    handle_ = serial_.Open(pty_.path().c_str());
    EXPECT_NE(handle_, nullptr);
}

TEST_F(PosixSerialTest, BytesTravelBothWaysUnchanged) {
    ASSERT_TRUE(serial_.Configure(handle_, LinkSettings(115200)));
    // The closing CR is the byte at risk: output processing could turn it into something else on
    // its way to the master.
    const std::string command = "TSET1=250\r";
    EXPECT_EQ(serial_.Write(handle_, command.data(), command.size()), static_cast<long>(command.size()));
    EXPECT_EQ(pty_.Receive(command.size()), command); // no CR to LF mapping on the way out
    pty_.Send("25.0\r\n>");
    // "25.0" is four bytes, CR and LF two more and the prompt one, which makes 7.
    ASSERT_EQ(AwaitWaiting(serial_, handle_), 7);
    // Zeroed and larger than the reply, so the byte after the 7 read is a NUL and the buffer can
    // be turned into a string below.
    char reply[16] = {};
    EXPECT_EQ(serial_.Read(handle_, reply, sizeof reply), 7);
    EXPECT_EQ(std::string(reply), "25.0\r\n>");
    EXPECT_EQ(serial_.Waiting(handle_), 0);
    EXPECT_EQ(serial_.Read(handle_, reply, sizeof reply), 0); // nothing there is not a failure
}

TEST_F(PosixSerialTest, PurgeDropsWhatArrived) {
    ASSERT_TRUE(serial_.Configure(handle_, LinkSettings(115200)));
    pty_.Send("old>");
    // The bytes must have arrived before the purge. Without this wait the purge could run on an
    // empty queue and the check after it would prove nothing.
    ASSERT_GT(AwaitWaiting(serial_, handle_), 0);
    serial_.Purge(handle_, kPurgeReceive | kPurgeTransmit);
    EXPECT_EQ(serial_.Waiting(handle_), 0);
}

TEST_F(PosixSerialTest, HangUpFailsWaitingAndReadAtOnce) {
    ASSERT_TRUE(serial_.Configure(handle_, LinkSettings(115200)));
    pty_.CloseMaster();
    // Asked once, without AwaitWaiting: the failure has to show on the first call. An answer of 0
    // would look like a quiet line, and a caller would keep polling until its own timeout.
    EXPECT_EQ(serial_.Waiting(handle_), -1);
    char byte = 0;
    EXPECT_EQ(serial_.Read(handle_, &byte, 1), -1);
}

// The two bytes are counted and read while the master is still open, and the hang-up follows.
// Nothing is left in the queue by then, so Waiting has only the failure to report.
TEST_F(PosixSerialTest, BytesBeforeAHangUpAreStillDelivered) {
    ASSERT_TRUE(serial_.Configure(handle_, LinkSettings(115200)));
    pty_.Send("1>");
    ASSERT_EQ(AwaitWaiting(serial_, handle_), 2);
    char reply[4] = {};
    EXPECT_EQ(serial_.Read(handle_, reply, sizeof reply), 2);
    pty_.CloseMaster();
    EXPECT_EQ(serial_.Waiting(handle_), -1);
}

// WaitReadable sleeps until bytes come, the other end hangs up or the
// deadline passes; the bounds are generous, only the order of events counts.
struct WaitCase {
    const char* name;
    const char* send;   // what the far end sends after 50 ms, or nullptr
    bool hangUp;        // whether it then hangs up
    int deadlineMs;     // from the start of the wait
    std::uint32_t spinMicroseconds; // how long the wait looks before it sleeps
    bool returnsEarly;  // well before the deadline
    long waitingAfter;  // what the wait answers and Waiting says afterwards
};
// The printed name also becomes the test's suffix through PrintToStringParamName, so names must be
// unique and consist of letters, digits and underscores.
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitTest : public PosixSerialTest, public ::testing::WithParamInterface<WaitCase> {};

// A second thread plays the far end while this one sits in WaitReadable. Three things are then
// compared: how long the wait took, what it answered, and what Waiting says afterwards.
TEST_P(WaitTest, ReturnsForBytesAHangUpOrTheDeadline) {
    ASSERT_TRUE(serial_.Configure(handle_, LinkSettings(115200)));
    const WaitCase& c = GetParam();
    std::thread farEnd([&] {
        // 50 ms is far longer than the 400 microseconds of the longest spin, so the cases with a
        // spin also get past it and into the sleep before anything happens.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (c.send) pty_.Send(c.send);
        if (c.hangUp) pty_.CloseMaster();
    });
    auto start = std::chrono::steady_clock::now();
    // The deadline is an absolute time on the seam's own clock, not a duration: the case's
    // milliseconds are added to the present reading.
    long answered = serial_.WaitReadable(handle_, serial_.NowMilliseconds() + c.deadlineMs, c.spinMicroseconds);
    // With a deadline of 20000 ms an early return must take less than 10000 ms; with 300 ms the
    // wait must last at least 299 ms.
    auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // Joined before the first check, so the far end has finished sending or hanging up when
    // Waiting is asked, and the references the thread captured stay valid for as long as it runs.
    farEnd.join();
    // The deadline is a whole millisecond of the serial clock, so the wait may
    // end up to 1 ms short of the deadline counted from this clock.
    if (c.returnsEarly) EXPECT_LT(tookMs, c.deadlineMs / 2);
    else EXPECT_GE(tookMs, c.deadlineMs - 1);
    // The wait may wake on the first of two bytes, so a positive answer is enough here and the
    // full count is awaited below. The answers 0 and -1 have to match exactly.
    if (c.waitingAfter > 0) EXPECT_GT(answered, 0) << "answers as Waiting would";
    else EXPECT_EQ(answered, c.waitingAfter) << "answers as Waiting would";
    if (c.waitingAfter > 0) EXPECT_EQ(AwaitWaiting(serial_, handle_), c.waitingAfter);
    else EXPECT_EQ(serial_.Waiting(handle_), c.waitingAfter);
}

// Bytes, a hang-up and silence, each without a spin and with one of 400 microseconds. The silent
// cases sit out their whole deadline, so theirs is 300 ms instead of 20 seconds.
INSTANTIATE_TEST_SUITE_P(Posix, WaitTest,
                         ::testing::Values(WaitCase{"BytesArrive", "1>", false, 20000, 0, true, 2},
                                           WaitCase{"BytesArriveAfterASpin", "1>", false, 20000, 400, true, 2},
                                           WaitCase{"HangUp", nullptr, true, 20000, 0, true, -1},
                                           WaitCase{"HangUpAfterASpin", nullptr, true, 20000, 400, true, -1},
                                           WaitCase{"Nothing", nullptr, false, 300, 0, false, 0},
                                           WaitCase{"NothingAfterASpin", nullptr, false, 300, 400, false, 0}),
                         ::testing::PrintToStringParamName());

TEST_F(PosixSerialTest, WaitReturnsAtOnceWhenBytesWaitOrTheDeadlinePassed) {
    ASSERT_TRUE(serial_.Configure(handle_, LinkSettings(115200)));
    auto start = std::chrono::steady_clock::now();
    // The deadline lies 1 ms in the past. A negative remainder handed to poll as its timeout would
    // block without end, so the wait must answer 0 by itself.
    EXPECT_EQ(serial_.WaitReadable(handle_, serial_.NowMilliseconds() - 1, 0), 0);
    pty_.Send("1>");
    ASSERT_EQ(AwaitWaiting(serial_, handle_), 2);
    EXPECT_EQ(serial_.WaitReadable(handle_, serial_.NowMilliseconds() + 20000, 400), 2);
    // One clock covers both waits: had the second slept until its deadline, 20 seconds would have
    // passed.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// ---- CanonicalName over real links ------------------------------------------------

// A temporary directory for links, removed with everything in it.
class TempDirectory {
public:
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array. If it fails, path_ stays empty and the fixture's SetUp reports it.
    TempDirectory() {
        char pattern[] = "/tmp/rz740-links-XXXXXX";
        // The path is made canonical because /tmp may itself be a link on some systems, and the
        // tests compare names as text.
        if (mkdtemp(pattern)) path_ = std::filesystem::canonical(pattern);
    }
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    // Links are removed as links, so the terminals and files they lead to stay.
    ~TempDirectory() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct LinkCase {
    const char* name;
    bool devicesInTree; // the device directory is <tmp>/dev (as the Linux platform's test tree), else /dev
    // Made in the order given. A target may not exist yet, or ever, and a relative one counts from
    // the directory of its link.
    std::vector<std::pair<std::string, std::string>> links; // link below <tmp> -> target
    std::string text;
    std::string expected; // empty: no other name
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// {tmp} and {pty} in text become the temporary directory and the terminal's path.
std::string Expand(std::string text, const std::string& tmp, const std::string& pty) {
    // Replaces one key until none is left, then the next. With a terminal at /dev/pts/3,
    // "/dev/..{pty}" becomes "/dev/../dev/pts/3". A value must not contain its own key, or the
    // inner loop would not end.
    for (auto [key, value] : {std::pair<std::string, std::string>{"{tmp}", tmp}, {"{pty}", pty}})
        for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
    return text;
}

class CanonicalNameTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty_.path().empty());
        ASSERT_FALSE(tmp_.path().empty());
    }
    // This member hides the free function of the same name, so the call has to be qualified with
    // test:: to reach the version with three arguments.
    std::string Expand(const std::string& text) const { return test::Expand(text, tmp_.path().string(), pty_.path()); }
    void MakeLinks(const LinkCase& c) const {
        for (const auto& [at, target] : c.links) {
            std::filesystem::path link = tmp_.path() / at;
            // Creates the directories a link sits in, such as by-id for "by-id/usb-if00"; symlink
            // creation does not do that itself.
            std::filesystem::create_directories(link.parent_path());
            std::filesystem::create_symlink(Expand(target), link);
        }
    }
    PtyPair pty_;
    TempDirectory tmp_;
};

TEST_P(CanonicalNameTest, AnswersTheNodeALinkLeadsTo) {
    const LinkCase& c = GetParam();
    MakeLinks(c);
    // The argument tells the seam which directory counts as the device directory. The directory
    // itself is made only on the next line, which the case that puts no link below dev depends on.
    PosixSerial serial(c.devicesInTree ? (tmp_.path() / "dev").string() : "/dev");
    if (c.devicesInTree) std::filesystem::create_directories(tmp_.path() / "dev");
    // The marker shows that a refusal leaves the caller's buffer as it was.
    char name[255] = "untouched";
    const bool found = serial.CanonicalName(Expand(c.text).c_str(), name, sizeof name);
    EXPECT_EQ(found, !c.expected.empty());
    EXPECT_EQ(std::string(name), c.expected.empty() ? "untouched" : Expand(c.expected));
}

// An empty expectation covers two outcomes: the text already is the node, or it leads to none, as
// with a dangling link, a loop or a file outside the device directory. In a tree, resolving stops
// at the first name inside it: from dev/serial/by-id, "../../ttyACM0" gives dev/ttyACM0, and that
// is the answer although it is itself a link to the terminal. In the last case the link goes
// straight to the terminal, which lies outside <tmp>/dev, so there is no answer.
INSTANTIATE_TEST_SUITE_P(
    Posix, CanonicalNameTest,
    ::testing::Values(
        LinkCase{"LinkToTheNode", false, {{"rz740", "{pty}"}}, "{tmp}/rz740", "{pty}"},
        LinkCase{"RelativeLinkThroughALink", false, {{"by-id/usb-if00", "../node"}, {"node", "{pty}"}},
                 "{tmp}/by-id/usb-if00", "{pty}"},
        LinkCase{"TheNodeItself", false, {}, "{pty}", ""},
        LinkCase{"AnUntidyPathToTheNode", false, {}, "/dev/..{pty}", "{pty}"},
        LinkCase{"DanglingLink", false, {{"rz740", "{tmp}/unplugged"}}, "{tmp}/rz740", ""},
        LinkCase{"LinkToAFileOutsideTheDevices", false, {{"rz740", "/etc/hostname"}}, "{tmp}/rz740", ""},
        LinkCase{"LinksInALoop", false, {{"a", "{tmp}/b"}, {"b", "{tmp}/a"}}, "{tmp}/a", ""},
        LinkCase{"NoSuchPath", false, {}, "{tmp}/nothing", ""},
        // The test tree's nodes are links to terminals; the name in the tree is the node.
        LinkCase{"ByIdLinkInATree", true, {{"dev/ttyACM0", "{pty}"}, {"dev/serial/by-id/usb-if00", "../../ttyACM0"}},
                 "{tmp}/dev/serial/by-id/usb-if00", "{tmp}/dev/ttyACM0"},
        LinkCase{"OutsideLinkToAByIdLinkInATree", true,
                 {{"dev/ttyACM0", "{pty}"}, {"dev/serial/by-id/usb-if00", "../../ttyACM0"},
                  {"mine", "{tmp}/dev/serial/by-id/usb-if00"}},
                 "{tmp}/mine", "{tmp}/dev/ttyACM0"},
        LinkCase{"TheTreesNodeItself", true, {{"dev/ttyACM0", "{pty}"}}, "{tmp}/dev/ttyACM0", ""},
        LinkCase{"LinkPastTheTree", true, {{"rz740", "{pty}"}}, "{tmp}/rz740", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST_F on a parameterized fixture: there is no parameter here, so GetParam must not be
// called, and the link is made by hand instead of through MakeLinks.
TEST_F(CanonicalNameTest, RefusesRelativeNullAndNamesThatDoNotFit) {
    std::filesystem::create_symlink(pty_.path(), tmp_.path() / "rz740");
    const std::string link = (tmp_.path() / "rz740").string();
    // This path leads to the same link from the current directory, so the refusal is due to its
    // being relative and not to a missing file.
    const std::string relative = std::filesystem::relative(link, std::filesystem::current_path()).string();
    PosixSerial serial;
    char name[255] = "untouched";
    EXPECT_FALSE(serial.CanonicalName(relative.c_str(), name, sizeof name)) << relative << " resolves from here";
    EXPECT_FALSE(serial.CanonicalName(nullptr, name, sizeof name));
    // A terminal at /dev/pts/3 has a name of 10 characters: a size of 10 is refused here, and 11,
    // one more for the NUL, is just enough below.
    EXPECT_FALSE(serial.CanonicalName(link.c_str(), name, pty_.path().size())); // no room for the NUL
    EXPECT_STREQ(name, "untouched");
    EXPECT_TRUE(serial.CanonicalName(link.c_str(), name, pty_.path().size() + 1));
    EXPECT_EQ(std::string(name), pty_.path());
}

} // namespace
} // namespace rz740::test
