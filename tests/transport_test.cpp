// The transport entry points and the serial link, on virtual serial lines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/allocation_failure.h"
#include "support/virtual_fixture.h"
#include "transport/serial_link.h"
#include "transport/transport.h"

namespace rz740::test {
namespace {

// Works below the exports: tests seed the DeviceTable themselves instead of listing, so a lookup
// that succeeds needs no device on the machine's USB tree.
class TransportTest : public VirtualMachineTest {
protected:
    // Seeds a controller on `port`, attaches a scripted line and opens it.
    std::int32_t OpenController(const std::string& port, int timeout = 3, const std::string& serial = "SN0001") {
        // The record must be in the table before PortOpen looks for it. Ids count up from 0 in
        // each test, so the first device seeded gets 0 and the result of a successful open is that
        // id.
        SeedSerialPort(port, serial);
        line = AttachScripted(port);
        return PortOpen(serial.c_str(), kProduct, kMaker, 115200, timeout);
    }
    // The far end of the port opened last through OpenController. It stays null in tests that
    // attach their own line, and a second call replaces it.
    std::shared_ptr<ScriptedLine> line;
};

// ---- PortOpen ----------------------------------------------------------------

struct OpenCase {
    // Becomes the test name, so it has to be unique and made of letters and digits.
    const char* name;
    const char* text;
    const char* product;
    const char* maker;
    // Makes the machine refuse to open the port. With failConfigure instead, the port opens and
    // only then fails, so the library has to close it again.
    bool failOpen;
    bool failConfigure;
    int expected;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class PortOpenStatus : public TransportTest, public ::testing::WithParamInterface<OpenCase> {};

// The lookup cases show that text, product and maker must match exactly: "RZ740" is only the start
// of kProduct, and "quorvane" differs from kMaker in one capital. Both end as -2, like an unknown
// serial number, while a device that is found but cannot be opened or configured gives -1.
TEST_P(PortOpenStatus, GivesTheStatusAndChangesNothingOnFailure) {
    const OpenCase& c = GetParam();
    std::int32_t id = SeedSerialPort("COM5", "SN0001");
    auto l = AttachScripted("COM5");
    l->failOpen = c.failOpen;
    l->failConfigure = c.failConfigure;
    int result = PortOpen(c.text, c.product, c.maker, 9600, 3);
    EXPECT_EQ(result, c.expected);
    // One handle after success and none after failure. For ConfigureFails this proves that the
    // port already opened was closed again.
    EXPECT_EQ(vm.OpenHandleCount(), result >= 0 ? 1u : 0u);
    // A missed lookup refreshes, and this machine describes no device: the
    // refresh empties the table, and nothing was opened.
    if (result == -2) return;
    // After -1 the record is still in the table, so at(0) is valid, and a missing link shows that
    // the device is left closed.
    std::shared_ptr<Link> link = DeviceTable().at(0)->CurrentLink();
    if (result >= 0) {
        EXPECT_EQ(result, id);
        ASSERT_NE(link, nullptr);
        EXPECT_NE(link->readBuffer, nullptr);
        EXPECT_NE(link->replyBuffer, nullptr);
    } else {
        EXPECT_EQ(link, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortOpenStatus,
    ::testing::Values(OpenCase{"BySerialNumber", "SN0001", kProduct, kMaker, false, false, 0},
                      OpenCase{"ByPort", "COM5", kProduct, kMaker, false, false, 0},
                      OpenCase{"NullText", nullptr, kProduct, kMaker, false, false, -2},
                      OpenCase{"EmptyText", "", kProduct, kMaker, false, false, -2},
                      OpenCase{"UnknownText", "SN0002", kProduct, kMaker, false, false, -2},
                      OpenCase{"OtherCase", "sn0001", kProduct, kMaker, false, false, -2},
                      OpenCase{"WrongProduct", "SN0001", "RZ740", kMaker, false, false, -2},
                      OpenCase{"WrongMaker", "SN0001", kProduct, "quorvane", false, false, -2},
                      OpenCase{"OpenFails", "SN0001", kProduct, kMaker, true, false, -1},
                      OpenCase{"ConfigureFails", "SN0001", kProduct, kMaker, false, true, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The settings list gains an entry when the port is configured, so a size of 1 also shows that one
// open configures the line once.
TEST_F(TransportTest, OpenStoresTheLineSettings) {
    ASSERT_EQ(OpenController("COM5"), 0);
    ASSERT_EQ(line->settings.size(), 1u);
    const SerialSettings& s = line->settings[0];
    EXPECT_EQ(s.baudRate, 115200u);
    EXPECT_EQ(s.dataBits, 8);
    EXPECT_EQ(s.parity, Parity::kNone);
    EXPECT_EQ(s.stopBits, StopBits::kOne);
    EXPECT_TRUE(s.dtrOn);
    EXPECT_FALSE(s.rtsOn);
    EXPECT_FALSE(s.xonXoffInput);
}

struct PathCase {
    std::string port;
    const char* path; // nullptr: refused before anything is opened
    DevicePathRule rule = kWin32DevicePaths;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << (*c.rule.longNamePrefix ? "Windows " : "POSIX ");
    // Shortens only the long node, which prints as "/dev/... (254 characters)" and keeps failure
    // messages readable.
    if (c.port.size() > 20) *os << c.port.substr(0, 5) << "... (" << c.port.size() << " characters)";
    else *os << c.port;
}

// Five characters of "/dev/" and 249 of n make 254. A PathCase keeps a pointer into this string,
// so it must live as long as the tests and never change.
const std::string kLongestNode = "/dev/" + std::string(254 - 5, 'n'); // all that a port field holds

class DevicePath : public TransportTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(DevicePath, FollowsThePortName) {
    const PathCase& c = GetParam();
    // The rule belongs to the machine's serial side and has to be in place before PortOpen turns
    // the port name into a path.
    vm.serial.pathRule = c.rule;
    SeedSerialPort(c.port, "SN0001");
    AttachScripted(c.port);
    int result = PortOpen("SN0001", kProduct, kMaker, 9600, 3);
    if (c.path) {
        EXPECT_EQ(result, 0);
        ASSERT_EQ(vm.serial.openedPaths.size(), 1u);
        EXPECT_EQ(vm.serial.openedPaths[0], c.path);
    } else {
        EXPECT_EQ(result, -1);
        // A refused name must not reach the machine at all, so -1 alone is not enough: the list of
        // opened paths has to be empty too.
        EXPECT_TRUE(vm.serial.openedPaths.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DevicePath,
                         ::testing::Values(PathCase{"COM9", "COM9"}, PathCase{"COM10", "\\\\.\\COM10"},
                                           PathCase{"COM123", "\\\\.\\COM123"},
                                           PathCase{"ABCDEFGHIJK", "\\\\.\\ABCDEFGHIJK"},
                                           PathCase{"ABCDEFGHIJKL", nullptr},
                                           PathCase{"/dev/ttyACM0", "/dev/ttyACM0", kPosixDevicePaths},
                                           PathCase{"COM10", "COM10", kPosixDevicePaths},
                                           PathCase{kLongestNode, kLongestNode.c_str(), kPosixDevicePaths}));

// The second open returns -1 without touching the first one's link, which the exchange through id
// 0 then shows by getting its prompt.
TEST_F(TransportTest, OpenOfAnOpenPortFailsAndLeavesItWorking) {
    ASSERT_EQ(OpenController("COM5"), 0);
    EXPECT_EQ(PortOpen("SN0001", kProduct, kMaker, 9600, 3), -1);
    EXPECT_TRUE(DeviceTable()[0]->IsOpen());
    line->Reply("1>");
    EXPECT_EQ(PortSend(0, "X\r"), 0);
}

TEST_F(TransportTest, ReopenAfterCloseGivesTheSameId) {
    // Takes id 0, so the controller gets id 1 and the reopen has to return its own id, not just a
    // zero that could pass for plain success.
    SeedSerialPort("COM1", "");
    ASSERT_EQ(OpenController("COM5"), 1);
    EXPECT_EQ(PortClose(1), 0);
    EXPECT_EQ(PortOpen("SN0001", kProduct, kMaker, 9600, 3), 1);
}

// Zero is replaced by 3 when the link is made, while -4 is stored as given. A negative value has a
// meaning of its own in the exchange, so it must survive the open.
TEST_F(TransportTest, TimeoutZeroMeansThreeSecondsAndNegativeIsKept) {
    ASSERT_EQ(OpenController("COM5", 0), 0);
    EXPECT_EQ(DeviceTable()[0]->CurrentLink()->timeoutSeconds, 3);
    PortClose(0);
    ASSERT_EQ(PortOpen("SN0001", kProduct, kMaker, 9600, -4), 0);
    EXPECT_EQ(DeviceTable()[0]->CurrentLink()->timeoutSeconds, -4);
}

TEST_F(TransportTest, OpenWithoutMemoryForItsLinkClosesThePortAndLeavesTheDeviceClosed) {
    ASSERT_EQ(OpenController("COM5", 7), 0);
    ASSERT_EQ(PortClose(0), 0);
    // With room reserved in the machine's logs, an open allocates exactly the
    // machine's handle entry, then the link, its reply buffer and its read buffer.
    vm.serial.openedPaths.reserve(8);
    // The test opens the port five times in all, so room for eight entries keeps both logs from
    // allocating during an open and upsetting the count.
    line->settings.reserve(8);
    // With 1 allowed, the handle entry takes it and the link fails. With 2, the link also succeeds
    // and the reply buffer fails. With 3, only the read buffer fails. After each of them the port
    // already opened has to be closed again.
    for (long allowed : {1, 2, 3}) { // the link fails, then the reply buffer, then the read buffer
        FailAllocationsAfter exhaustion(allowed);
        EXPECT_EQ(PortOpen("SN0001", kProduct, kMaker, 9600, 2), -1) << allowed;
        EXPECT_TRUE(exhaustion.Refused());
        EXPECT_FALSE(DeviceTable()[0]->IsOpen());
        EXPECT_EQ(vm.OpenHandleCount(), 0u);
    }
    // The last FailAllocationsAfter went out of scope with the loop, so this open can allocate,
    // and it shows that the failed ones left the device usable.
    EXPECT_EQ(PortOpen("SN0001", kProduct, kMaker, 9600, 2), 0);
}

// ---- Lookups -------------------------------------------------------------------

TEST_F(TransportTest, SerialNumberMatchWinsOverPortMatch) {
    SeedSerialPort("COM7", "COM3"); // a device whose serial number reads like a port
    SeedSerialPort("COM3", "OTHER1");
    // COM3 is the serial number of the first device and the port of the second, and the first is
    // the one returned. COM7 is no serial number here, so it is found by port.
    EXPECT_EQ(FindByName("COM3", SerialPort), 0u);
    EXPECT_EQ(FindForOpen("COM3", kProduct, kMaker, SerialPort), 0u);
    EXPECT_EQ(FindByName("COM7", SerialPort), 0u);
    EXPECT_EQ(FindByName("OTHER1", SerialPort), 1u);
}

// A shorter text, a longer one and one in the other case all miss, for serial number and port
// alike. The kind filters as well: HidDevice hides this serial port, and kAnyKind accepts it.
TEST_F(TransportTest, LookupsAreExactAndCaseSensitive) {
    SeedSerialPort("COM5", "AB12CD34");
    EXPECT_EQ(FindByName("ab12cd34", SerialPort), std::nullopt);
    EXPECT_EQ(FindByName("AB12CD3", SerialPort), std::nullopt);
    EXPECT_EQ(FindByName("AB12CD345", SerialPort), std::nullopt);
    EXPECT_EQ(FindByName("com5", SerialPort), std::nullopt);
    EXPECT_EQ(FindByName("AB12CD34", HidDevice), std::nullopt);
    EXPECT_EQ(FindByName("AB12CD34", kAnyKind), 0u);
}

// Three answers: -2 when no record matches, 0 for a known closed port and 1 for an open one. The
// open goes by port name and is then seen by serial number too, as both lead to the same record.
TEST_F(TransportTest, PortIsOpenFollowsTheRecord) {
    EXPECT_EQ(PortIsOpen(nullptr, SerialPort), -2);
    EXPECT_EQ(PortIsOpen("", SerialPort), -2);
    EXPECT_EQ(PortIsOpen("SN0001", SerialPort), -2);
    SeedSerialPort("COM5", "SN0001");
    AttachScripted("COM5");
    EXPECT_EQ(PortIsOpen("SN0001", SerialPort), 0);
    ASSERT_EQ(PortOpen("COM5", kProduct, kMaker, 9600, 3), 0);
    EXPECT_EQ(PortIsOpen("SN0001", SerialPort), 1);
    EXPECT_EQ(PortIsOpen("COM5", SerialPort), 1);
    PortClose(0);
    EXPECT_EQ(PortIsOpen("COM5", SerialPort), 0);
}

// ---- Status codes of PortQuery, PortSend and PortClose ---------------------------

TEST_F(TransportTest, QueryAndSendStatusForBadArguments) {
    char reply[256];
    SeedSerialPort("HIDPATH", "H1", kProduct, kMaker, HidDevice); // id 0
    ASSERT_EQ(OpenController("COM5"), 1);                      // id 1
    SeedSerialPort("COM6", "GONE");                            // id 2, then removed
    // Removing the newest record does not free its id: 2 stays unused and the next id is still 3,
    // which gives the table below one removed id and one never given out.
    UnplugRecord(2);
    struct Case {
        std::int32_t handle;
        const char* command;
        char* reply;
        int query;
        int send;
    } cases[] = {
        {1, nullptr, reply, 237, 237}, {99, nullptr, reply, 237, 237}, // null texts come first
        {99, "X\r", nullptr, 237, -2},  {-1, "X\r", reply, -2, -2},
        {3, "X\r", reply, -2, -2},      // equal to nextDeviceId
        {2, "X\r", reply, -2, -2},      // removed by a refresh
        {0, "X\r", reply, -3, -3},      // not a serial port
    };
    // Null texts are refused with 237 before the handle is looked at, so handle 99 gives 237 as
    // well. PortSend takes no reply buffer, which is why the row with a null reply gets 237 from
    // the query but -2 from the send.
    for (const Case& c : cases) {
        EXPECT_EQ(PortQuery(c.handle, c.command, c.reply, sizeof reply), c.query) << c.handle;
        EXPECT_EQ(PortSend(c.handle, c.command), c.send) << c.handle;
    }
    // Controller 1 is open, yet none of these calls may write to it.
    EXPECT_TRUE(line->writes.empty());
}

// A known but closed device gives -3, where an id without a record gives -2. The refusal comes
// before any exchange, so the reply buffer and the line stay untouched.
TEST_F(TransportTest, QueryAndSendOnAKnownButClosedPortAreRefused) {
    ASSERT_EQ(OpenController("COM5"), 0);
    ASSERT_EQ(PortClose(0), 0);
    char reply[256] = "untouched";
    EXPECT_EQ(PortQuery(0, "ST?\r", reply, sizeof reply), -3);
    EXPECT_EQ(PortSend(0, "ST?\r"), -3);
    EXPECT_STREQ(reply, "untouched");
    EXPECT_TRUE(line->writes.empty());
}

TEST_F(TransportTest, CommandOfTooManyCharactersIsRefusedNotCut) {
    ASSERT_EQ(OpenController("COM5"), 0);
    // 255 characters is the most a command may have. The 256-character one is refused with 237
    // instead of being sent without its last character, which the controller could take for
    // another command.
    std::string longest(255, 'A'), tooLong(256, 'A');
    // Queued once for two sends: the refused one never reaches the line, so the prompt is still
    // there for the second.
    line->Reply(">");
    EXPECT_EQ(PortSend(0, tooLong.c_str()), 237);
    EXPECT_EQ(PortSend(0, longest.c_str()), 0);
    ASSERT_EQ(line->writes.size(), 1u);
    EXPECT_EQ(line->writes[0], longest);
}

// Ids without a record, -1 and 1 here, give -1, and closing a known device twice gives -3. The
// machine's close sequence has run once by then, for the one close that succeeded.
TEST_F(TransportTest, CloseStatus) {
    ASSERT_EQ(OpenController("COM5"), 0);
    EXPECT_EQ(PortClose(-1), -1);
    EXPECT_EQ(PortClose(1), -1);
    EXPECT_EQ(PortClose(0), 0);
    EXPECT_EQ(vm.serial.closeSequences, 1);
    EXPECT_EQ(PortClose(0), -3);
    EXPECT_FALSE(DeviceTable()[0]->IsOpen());
    EXPECT_EQ(vm.OpenHandleCount(), 0u);
}

TEST_F(TransportTest, StalePortHandleAfterRefreshRemovedTheRecord) {
    ASSERT_EQ(OpenController("COM5"), 0);
    // UnplugRecord closes the link and takes the record out, so the old id finds nothing. Query
    // and send report that as -2, but close reports it as -1.
    UnplugRecord(0);
    char reply[256];
    EXPECT_EQ(PortQuery(0, "X\r", reply, sizeof reply), -2);
    EXPECT_EQ(PortSend(0, "X\r"), -2);
    EXPECT_EQ(PortClose(0), -1);
}

// ---- The exchange ----------------------------------------------------------------

struct ExchangeCase {
    const char* name;
    std::vector<std::string> stale;   // waiting before the command
    // Each chunk is a delay in milliseconds and its bytes, so a reply can be split over several
    // reads or come after the time-out.
    std::vector<Chunk> reply;         // what the controller sends after the write
    int status;
    std::string text;                 // reply handed back (status 0 only)
};

void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }

class ExchangeBehaviour : public TransportTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(ExchangeBehaviour, EndsAsTheFramingSays) {
    const ExchangeCase& c = GetParam();
    ASSERT_EQ(OpenController("COM5"), 0);
    for (const std::string& s : c.stale) line->Stale(s);
    line->Reply(c.reply);
    // Sets the limit for the length cases: 254 sevens and a prompt make 255 characters, which fit
    // with the closing NUL. One more seven gives 238.
    char reply[256];
    // The fill makes an untouched buffer recognisable, as no reply in the cases starts with U.
    std::memset(reply, 'U', sizeof reply);
    EXPECT_EQ(PortQuery(0, "TACT1?\r", reply, sizeof reply), c.status);
    ASSERT_EQ(line->writes.size(), 1u);
    EXPECT_EQ(line->writes[0], "TACT1?\r");
    if (c.status == 0) EXPECT_EQ(std::string(reply), c.text);
    else EXPECT_EQ(reply[0], 'U') << "a failed query leaves the caller's buffer alone";
}

using namespace std::string_literals;

// The text is searched as it builds up, so a marker split over three reads is still found, and
// CMD_NOT_DEFINED gives 234 even with a prompt behind it. A NUL ends what one read adds: "12",
// NUL, "junk" and then ">" become "12>", and a prompt behind the NUL is lost, so that case times
// out. The replies with a NUL need the s suffix, since a plain literal would end there.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExchangeBehaviour,
    ::testing::Values(
        ExchangeCase{"PlainReply", {}, {{0, "25.3\r>"}}, 0, "25.3\r>"},
        ExchangeCase{"LessThanPrompt", {}, {{0, "25.3\r<"}}, 0, "25.3\r<"},
        ExchangeCase{"PromptAlone", {}, {{0, ">"}}, 0, ">"},
        ExchangeCase{"PromptInLaterRead", {}, {{0, "25"}, {7, ".3\r"}, {20, ">"}}, 0, "25.3\r>"},
        ExchangeCase{"TextAfterPromptKept", {}, {{0, "1\r>tail"}}, 0, "1\r>tail"},
        ExchangeCase{"UndefinedWinsOverPrompt", {}, {{0, "CMD_NOT_DEFINED\r>"}}, 234, ""},
        ExchangeCase{"UndefinedSplitAcrossReads", {}, {{0, "CMD_NOT_"}, {5, "DEFINED"}, {5, "\r>"}}, 234, ""},
        ExchangeCase{"UndefinedAfterEarlierText", {}, {{0, "xx CMD_NOT_DEF"}, {3, "INED>"}}, 234, ""},
        ExchangeCase{"NulEndsTheAppendedText", {}, {{0, "12\0junk"s}, {3, ">"}}, 0, "12>"},
        ExchangeCase{"PromptBehindNulIsNotSeen", {}, {{0, "12\0>"s}}, 235, ""},
        ExchangeCase{"StaleBytesDiscarded", {"99>", "CMD_NOT_DEFINED"}, {{0, "1>"}}, 0, "1>"},
        ExchangeCase{"NoReplyTimesOut", {}, {}, 235, ""},
        ExchangeCase{"LongestReplyThatFits", {}, {{0, std::string(254, '7') + ">"}}, 0, std::string(254, '7') + ">"},
        ExchangeCase{"ReplyTooLongForTheBuffer", {}, {{0, std::string(255, '7') + ">"}}, 238, ""},
        ExchangeCase{"PromptAfterTheTimeOut", {}, {{3500, ">"}}, 235, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Time is the machine's clock. The time-out of 0 counts as 3 seconds, and the wait ends once more
// than 3000 milliseconds have passed, at most 10 later.
TEST_F(TransportTest, SilentControllerTimesOutAfterALittleMoreThanTheTimeOut) {
    ASSERT_EQ(OpenController("COM5", 0), 0);
    std::int64_t start = vm.serial.NowMilliseconds();
    EXPECT_EQ(PortSend(0, "ST?\r"), 235);
    std::int64_t elapsed = vm.serial.NowMilliseconds() - start;
    EXPECT_GT(elapsed, 3000);
    EXPECT_LE(elapsed, 3010);
}

TEST_F(TransportTest, NegativeTimeOutEndsAfterTheFirstPollWithoutPrompt) {
    ASSERT_EQ(OpenController("COM5", -1), 0);
    // The first poll sees only "1", since the prompt comes 5 milliseconds later, and a negative
    // time-out allows no second poll.
    line->Reply({{0, "1"}, {5, ">"}});
    EXPECT_EQ(PortSend(0, "ST?\r"), 235);
    line->Reply(">"); // a prompt in the first poll still wins
    EXPECT_EQ(PortSend(0, "ST?\r"), 0);
}

// A write that fails or is cut short gets no status of its own. The exchange goes on to wait for a
// prompt, none comes from the silent line, and the caller sees 235.
TEST_F(TransportTest, FailedOrShortWriteShowsAsTimeOut) {
    ASSERT_EQ(OpenController("COM5"), 0);
    for (auto mode : {ScriptedLine::WriteMode::Fail, ScriptedLine::WriteMode::Short}) {
        line->writeMode = mode;
        line->Silence();
        EXPECT_EQ(PortSend(0, "EN1=1\r"), 235);
    }
}

// A read error ends the exchange with 236 but does not close the port, so the caller can try again
// on the same id once reads work.
TEST_F(TransportTest, FailedReadEndsWith236AndThePortStaysOpen) {
    ASSERT_EQ(OpenController("COM5"), 0);
    line->failReads = true;
    line->Reply(">");
    EXPECT_EQ(PortSend(0, "ST?\r"), 236);
    EXPECT_TRUE(DeviceTable()[0]->IsOpen());
    line->failReads = false;
    line->Reply("7>");
    char reply[256];
    EXPECT_EQ(PortQuery(0, "ST?\r", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "7>");
}

// A far end that records which queues the host purged.
class PurgeRecordingLine : public ScriptedLine {
public:
    // Records the request and passes it on. Without the base call the stale bytes would stay on
    // the line and be read as the reply.
    void Purge(int which, std::int64_t now) override {
        purges.push_back(which);
        ScriptedLine::Purge(which, now);
    }
    std::vector<int> purges;
};

TEST_F(TransportTest, ExchangePurgesBothQueuesOfTheLineBeforeWriting) {
    SeedSerialPort("COM5", "SN0001");
    auto recording = std::make_shared<PurgeRecordingLine>();
    vm.serial.Attach("COM5", recording);
    ASSERT_EQ(PortOpen("SN0001", kProduct, kMaker, 9600, 3), 0);
    recording->Stale("old>");
    recording->Reply("1>");
    EXPECT_EQ(PortSend(0, "ST?\r"), 0);
    // One entry with both flags: the queues are purged in a single call, and opening the port adds
    // no purge of its own to the list.
    EXPECT_EQ(recording->purges, std::vector<int>{kPurgeReceive | kPurgeTransmit});
}

// An exchange that ended before its reply: the reply comes later, after the
// next exchange has purged the line, and must not pass for that one's answer.
struct LateCase {
    const char* name;
    std::vector<Chunk> first; // the first command's reply, on a 1-second time-out
    int firstResult;
};
void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateReplies : public TransportTest, public ::testing::WithParamInterface<LateCase> {};

// The first exchange ends without its prompt, so the next one must first read away what still
// arrives. Otherwise "1.0.0\r>" would be returned as the answer to ST?.
TEST_P(LateReplies, AreReadAwayBeforeTheNextCommand) {
    ASSERT_EQ(OpenController("COM5", 1), 0);
    line->Reply(GetParam().first);
    EXPECT_EQ(PortSend(0, "ID?\r"), GetParam().firstResult);
    // Sent 100 milliseconds after the second command, which leaves room for a leftover of the
    // first reply to show up before it.
    line->Reply({{100, "2>"}});
    char reply[256] = {};
    EXPECT_EQ(PortQuery(0, "ST?\r", reply, sizeof reply), 0);
    EXPECT_STREQ(reply, "2>");
    line->Reply("3>");
    EXPECT_EQ(PortQuery(0, "ST?\r", reply, sizeof reply), 0) << "only the exchange after the late one drains";
    EXPECT_STREQ(reply, "3>");
}

// The late pieces arrive after the 1-second limit, from 1003 milliseconds on. The last case ends
// early instead: CMD_NOT_DEFINED gives 234 at once, and its prompt, 50 milliseconds behind, could
// end the next exchange with an empty answer.
INSTANTIATE_TEST_SUITE_P(
    Transport, LateReplies,
    ::testing::Values(LateCase{"AfterThePurge", {{1050, "1.0.0\r>"}}, 235},
                      LateCase{"InPieces", {{1030, "1.0"}, {10, ".0"}, {10, "\r>"}}, 235},
                      LateCase{"RightAfterTheTimeOut", {{1003, "1.0.0\r>"}}, 235},
                      LateCase{"WithoutPrompt", {{1030, "noise"}}, 235},
                      LateCase{"NeverComes", {}, 235},
                      LateCase{"UndefinedBeforeItsPrompt", {{0, "CMD_NOT_DEFINED"}, {50, "\r>"}}, 234}),
    ::testing::PrintToStringParamName());

// After a time-out the next exchange waits for a late reply that never comes here. That wait must
// end by itself: drain and exchange together may take 1100 milliseconds on a 1-second time-out.
TEST_F(TransportTest, TheDrainOfALateReplyIsBounded) {
    ASSERT_EQ(OpenController("COM5", 1), 0);
    line->Silence();
    EXPECT_EQ(PortSend(0, "ID?\r"), 235);
    std::int64_t start = vm.serial.NowMilliseconds();
    line->Reply("2>");
    EXPECT_EQ(PortSend(0, "ST?\r"), 0);
    EXPECT_LE(vm.serial.NowMilliseconds() - start, 1100);
}

TEST_F(TransportTest, ReplyBeyondTheLinkBufferIsCutButItsPromptIsFound) {
    ASSERT_EQ(OpenController("COM5"), 0);
    std::string flood(2 * kLinkBufferSize, 'x');
    // The first chunk alone is twice the link buffer, so the prompt arrives when no more text can
    // be stored and has to be recognised all the same.
    line->Reply({{0, flood}, {1, ">"}});
    EXPECT_EQ(PortSend(0, "ST?\r"), 0);
    // The stored text stops one short of the buffer size, which leaves the last byte for the
    // closing NUL. PortSend hands no reply back, so the cut does not turn into a 238.
    EXPECT_EQ(std::strlen(DeviceTable()[0]->CurrentLink()->replyBuffer.get()), kLinkBufferSize - 1);
    // The same holds for the marker, which also arrives after the buffer is full and must still
    // win over the prompt.
    line->Reply({{0, flood}, {1, "CMD_NOT_DEFINED>"}});
    EXPECT_EQ(PortSend(0, "ST?\r"), 234);
}

} // namespace
} // namespace rz740::test
