// The dashboard's rules that need no network: who gets in (Host, Origin, token, the form of a
// write), when a stream's data counts as taken, when a poll is late, the metrics text, the
// numbers of the stream, query strings and the token file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "serve/access.h"
#include "serve/events.h"
#include "serve/metrics.h"
#include "serve/poll_schedule.h"
#include "serve/taken.h"
#include "serve/token_file.h"
#include "tool_error.h"

namespace rz740ctl::serve {
namespace {

constexpr int kPort = 8740;
// As long as a token that LoadOrCreateToken makes, 64 characters.
const std::string kToken = std::string(64, 'a');

// Builds a request without a network or a parser. Header names must be given in lower case, since
// the upgrade test compares name and value exactly. A vector of pairs lets a header occur twice,
// which several cases of the table need.
HttpRequest Request(std::string method, std::string path, std::vector<std::pair<std::string, std::string>> headers) {
    HttpRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = std::move(headers);
    r.upgrade = false;
    // Once set, the flag stays set through the rest of the loop, so the position of the upgrade
    // header does not matter.
    for (const auto& [name, value] : r.headers) r.upgrade = r.upgrade || (name == "upgrade" && value == "websocket");
    return r;
}

// One row of the access table: how the server is set up, the request it gets, and the answer
// expected. 0 is no HTTP status, so it can stand for a request that is let through.
struct ScreenCase {
    const char* what;
    const char* listen;   // host listened on
    bool control;
    bool token;           // a token is required
    HttpRequest request;
    int status;           // 0: let through
};

// The port must agree with kPort, or the cases that use this as a valid Host would be refused for
// their port.
const std::string kOwn = "127.0.0.1:8740";
// Built from kToken, so it must be defined after it: constants of one source file are initialized
// from top to bottom.
const std::string kAuth = "Bearer " + kToken;
const std::pair<std::string, std::string> kJson{"content-type", "application/json"};

// Most refusals differ from an accepted request in one point, so that the status can be put down
// to that rule. For example, "a rebound name" has the right port with a foreign name, and "another
// port" the right name with a foreign port; both give 400. A row that breaks two rules at once
// would also pin which of them is checked first, so add rows with care.
std::vector<ScreenCase> ScreenCases() {
    return {
        {"loopback names", "127.0.0.1", false, false, Request("GET", "/api/controllers", {{"host", "localhost:8740"}}), 0},
        {"IPv6 loopback", "127.0.0.1", false, false, Request("GET", "/", {{"host", "[::1]:8740"}}), 0},
        {"the listen address", "127.0.0.2", false, false, Request("GET", "/", {{"host", "127.0.0.2:8740"}}), 0},
        {"an origin's host", "127.0.0.1", false, false, Request("GET", "/", {{"host", "lab.example"}}), 0},
        {"an origin's host with its port", "127.0.0.1", false, false, Request("GET", "/", {{"host", "lab-pc:9000"}}), 0},
        {"an origin's host without its port", "127.0.0.1", false, false, Request("GET", "/", {{"host", "lab-pc"}}), 0},
        {"any case", "127.0.0.1", false, false, Request("GET", "/", {{"host", "LOCALHOST:8740"}}), 0},
        {"a rebound name", "127.0.0.1", false, false, Request("GET", "/", {{"host", "evil.example:8740"}}), 400},
        {"another port", "127.0.0.1", false, false, Request("GET", "/", {{"host", "127.0.0.1:1"}}), 400},
        {"no Host", "127.0.0.1", false, false, Request("GET", "/", {}), 400},
        {"two Hosts", "127.0.0.1", false, false, Request("GET", "/", {{"host", kOwn}, {"host", "evil.example"}}), 400},
        {"two Hosts off loopback", "0.0.0.0", false, true, Request("GET", "/", {{"host", "a"}, {"host", "b"}}), 400},
        {"any Host off loopback", "0.0.0.0", false, true, Request("GET", "/", {{"host", "lab-pc:8740"}}), 0},
        {"another method", "127.0.0.1", true, false, Request("PUT", "/api/session", {{"host", kOwn}}), 405},
        {"POST off the API", "127.0.0.1", true, false, Request("POST", "/", {{"host", kOwn}, {"origin", "http://" + kOwn}}), 405},
        {"a write from the page", "127.0.0.1", true, true,
         Request("POST", "/api/x", {{"host", kOwn}, {"origin", "http://localhost:8740"}, {"authorization", kAuth}, kJson}), 0},
        {"a write from an --origin", "127.0.0.1", true, true,
         Request("POST", "/api/x", {{"host", "lab.example"}, {"origin", "https://lab.example/"}, {"authorization", kAuth}, kJson}), 0},
        {"a write with no Origin", "127.0.0.1", true, true, Request("POST", "/api/x", {{"host", kOwn}, {"authorization", kAuth}, kJson}), 403},
        {"a write from another site", "127.0.0.1", true, true,
         Request("POST", "/api/x", {{"host", kOwn}, {"origin", "http://evil.example"}, {"authorization", kAuth}, kJson}), 403},
        {"two Origins", "127.0.0.1", true, true,
         Request("POST", "/api/x", {{"host", kOwn}, {"origin", "http://" + kOwn}, {"origin", "http://" + kOwn}, {"authorization", kAuth}, kJson}), 403},
        {"off loopback, the page's own origin", "0.0.0.0", true, true,
         Request("POST", "/api/x", {{"host", "lab-pc:8740"}, {"origin", "http://lab-pc:8740"}, {"authorization", kAuth}, kJson}), 0},
        {"read-only", "127.0.0.1", false, false, Request("POST", "/api/x", {{"host", kOwn}, {"origin", "http://" + kOwn}, kJson}), 403},
        {"not JSON", "127.0.0.1", true, false,
         Request("POST", "/api/x", {{"host", kOwn}, {"origin", "http://" + kOwn}, {"content-type", "application/jsonfoo"}}), 400},
        {"JSON with a parameter", "127.0.0.1", true, false,
         Request("POST", "/api/x", {{"host", kOwn}, {"origin", "http://" + kOwn}, {"content-type", "Application/JSON ; charset=utf-8"}}), 0},
        {"two Content-Types", "127.0.0.1", true, false,
         Request("POST", "/api/x", {{"host", kOwn}, {"origin", "http://" + kOwn}, kJson, {"content-type", "text/plain"}}), 400},
        {"no token", "127.0.0.1", false, true, Request("GET", "/api/controllers", {{"host", kOwn}}), 401},
        {"a wrong token", "127.0.0.1", false, true, Request("GET", "/api/controllers", {{"host", kOwn}, {"authorization", "Bearer " + std::string(64, 'b')}}), 401},
        {"the token twice", "127.0.0.1", false, true, Request("GET", "/api/controllers", {{"host", kOwn}, {"authorization", kAuth}, {"authorization", kAuth}}), 401},
        {"the metrics need it", "127.0.0.1", false, true, Request("GET", "/metrics", {{"host", kOwn}}), 401},
        {"the session does not", "127.0.0.1", false, true, Request("GET", "/api/session", {{"host", kOwn}}), 0},
        {"the page does not", "127.0.0.1", false, true, Request("GET", "/assets/dashboard.js", {{"host", kOwn}}), 0},
        {"a stream with the token as a subprotocol", "127.0.0.1", false, true,
         Request("GET", "/api/events", {{"host", kOwn}, {"upgrade", "websocket"}, {"origin", "http://" + kOwn},
                                        {"sec-websocket-protocol", "rz740.events,  rz740.token." + kToken}}), 0},
        {"the subprotocol on a plain request", "127.0.0.1", false, true,
         Request("GET", "/api/controllers", {{"host", kOwn}, {"sec-websocket-protocol", "rz740.token." + kToken}}), 401},
        {"a stream opened by another site", "127.0.0.1", false, false,
         Request("GET", "/api/events", {{"host", kOwn}, {"upgrade", "websocket"}, {"origin", "http://evil.example"}}), 403},
        {"a stream from a program (no Origin)", "127.0.0.1", false, false,
         Request("GET", "/api/events", {{"host", kOwn}, {"upgrade", "websocket"}}), 0},
    };
}

// Each row gets fresh settings, so no row can depend on the one before. The row's description is
// printed on a mismatch, since the line number is the same for all of them.
TEST(Access, ScreensEveryRequestByTheTable) {
    for (const ScreenCase& c : ScreenCases()) {
        SecuritySettings s;
        s.allowControl = c.control;
        // An empty token in the settings means that none is asked for.
        s.token = c.token ? kToken : "";
        // The same for every row. These two entries are why lab.example, lab-pc:9000 and plain
        // lab-pc are accepted as Host in the table.
        s.origins = {"https://lab.example", "http://lab-pc:9000"};
        ListenAddress listen{c.listen, kPort};
        std::optional<HttpError> refusal = AccessRules(listen, kPort, s).Screen(c.request);
        // No refusal counts as 0, to compare with the table's mark for a request that is let
        // through.
        EXPECT_EQ(refusal ? refusal->status : 0, c.status) << c.what << (refusal ? ": " + refusal->reason : "");
    }
}

// Times are passed in as plain numbers, so the test needs no clock and no waiting. A pong confirms
// what was sent up to its own ping and nothing later, because the client answers in the order in
// which it reads.
TEST(Taken, APongTakesWhatWasSentBeforeItsPing) {
    TakenTracker t(1.0, 15.0);
    EXPECT_EQ(t.UntakenFor(100), 0);
    t.Sent(100);
    EXPECT_TRUE(t.PingDue(100));
    t.PingSent(1, 100);
    t.Sent(100.5); // after the ping: not covered by its pong
    EXPECT_FALSE(t.PingDue(101)); // one ping waits at a time
    // Counted from the oldest data not yet confirmed: sent at 100, so 3 seconds at 103. The data
    // of 100.5 does not restart the count.
    EXPECT_DOUBLE_EQ(t.UntakenFor(103), 3);
    t.Pong(7); // answers no ping of ours
    EXPECT_DOUBLE_EQ(t.UntakenFor(103), 3);
    t.Pong(1);
    // Pong 1 settles the data of 100, which leaves that of 100.5 as the oldest: 103 - 100.5 = 2.5.
    // With the first ping answered, the next one may go out.
    EXPECT_DOUBLE_EQ(t.UntakenFor(103), 2.5); // the data sent after the ping still waits
    EXPECT_TRUE(t.PingDue(103));
    t.PingSent(2, 103);
    t.Pong(2);
    EXPECT_EQ(t.UntakenFor(104), 0);
}

// No data is sent here at all. After a ping at 0 the next falls due at 15, the second constructor
// argument, and not yet at 10.
TEST(Taken, AQuietStreamIsProbedAndMustAnswer) {
    TakenTracker t(1.0, 15.0);
    t.PingSent(1, 0);
    t.Pong(1);
    EXPECT_FALSE(t.PingDue(10));
    EXPECT_TRUE(t.PingDue(15));
    t.PingSent(2, 15);
    // The unanswered ping itself ages like data: sent at 15, so 6 seconds at 21. Without that, a
    // quiet stream to a dead client would look fully taken.
    EXPECT_DOUBLE_EQ(t.UntakenFor(21), 6); // a client that is gone answers no keep-alive ping
}

// Data goes out every 0.2 seconds and no pong ever comes. The first ping stays open, so no second
// one is sent, and the age must grow from the first data however much follows it.
TEST(Taken, ANeverReadingClientAgesWhileItsDataPilesUp) {
    TakenTracker t(1.0, 15.0);
    for (double now = 0; now < 6; now += 0.2) {
        t.Sent(now);
        if (t.PingDue(now)) t.PingSent(static_cast<std::uint64_t>(now * 10) + 1, now);
    }
    // The first data was sent at 0, so the age is close to 6; an age taken from the newest data
    // would be about 0.2.
    EXPECT_GE(t.UntakenFor(6), 5.8);
}

// Every poll was due at 10.0 with 0.1 seconds between polls. Being 0.04 behind still counts as on
// time, 0.05 as late. A start at 10.35 is 0.35 behind: three whole intervals have passed, so 3
// polls are skipped and the poll takes the slot at 10.3.
TEST(PollSchedule, LateAndSkippedByHowFarBehindAPollStarts) {
    struct Case {
        double start;
        bool late;
        std::uint64_t skipped;
        double slot;
    } cases[] = {
        {10.00, false, 0, 10.0}, {10.04, false, 0, 10.0}, {10.05, true, 0, 10.0},
        {10.19, true, 1, 10.1},  {10.35, true, 3, 10.3},
    };
    for (const Case& c : cases) {
        PollTiming t = TimePoll(10.0, c.start, 0.1);
        EXPECT_EQ(t.late, c.late) << c.start;
        EXPECT_EQ(t.skipped, c.skipped) << c.start;
        // Slots are compared with a tolerance, since multiples of 0.1 are not exact in binary.
        EXPECT_NEAR(t.slot, c.slot, 1e-9) << c.start;
    }
}

// A reading with known values in channel 1; channel 2 keeps the defaults of Sample. The caller
// chooses the error bits separately from the status, whose error flag is set in any case.
Sample Reading(int error) {
    Sample s;
    s.time = 1700000000.5;
    s.status = 0x41; // channel 1 on, error
    s.error = error;
    // Just below 25.005, to show that the metrics text rounds it and does not print a tail of
    // digits.
    s.channels[0].actual = 25.0049999;
    s.channels[0].current = 0.17;
    s.channels[0].enabled = 1;
    s.channels[0].tuneProgress = 40;
    s.channels[0].tuneState = 1; // running
    return s;
}

// Returns the first line with this prefix, or "" when there is none, so the same helper can show
// that a series is absent.
std::string Line(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0) return line;
    return "";
}

TEST(Metrics, ReadingsWithBaseUnitsBitsAsSeriesAndNothingStaleOfALostController) {
    ReaderState online;
    // The quote in the name checks the escaping of label values: it must appear as \" in the text,
    // as it does in the prefix `a` below.
    online.name = "SIM\"00001";
    online.latest = Reading(0x04);
    online.polls = 12;
    online.lost = 3;
    // Never given a reading, so `latest` stays empty: it must be reported as down, while its count
    // of lost readings is still shown.
    ReaderState lost;
    lost.name = "SIM00002";
    lost.lost = 7;
    std::string text = MetricsText({online, lost}, ServerCounts{3, 1, 2});
    // Left without the closing brace on purpose, so that more labels can be added after the serial
    // number.
    const std::string a = "{serial=\"SIM\\\"00001\"";
    EXPECT_EQ(Line(text, "rz740_up" + a), "rz740_up" + a + "} 1");
    EXPECT_EQ(Line(text, "rz740_up{serial=\"SIM00002\"}"), "rz740_up{serial=\"SIM00002\"} 0");
    EXPECT_EQ(Line(text, "rz740_temperature_celsius" + a + ",channel=\"1\"}"), "rz740_temperature_celsius" + a + ",channel=\"1\"} 25.005");
    EXPECT_EQ(Line(text, "rz740_output_current_amperes" + a + ",channel=\"1\"}"), "rz740_output_current_amperes" + a + ",channel=\"1\"} 0.17");
    // Progress is kept in percent and reported as a ratio: 40 becomes 0.4.
    EXPECT_EQ(Line(text, "rz740_autotune_progress_ratio" + a + ",channel=\"1\"}"), "rz740_autotune_progress_ratio" + a + ",channel=\"1\"} 0.4");
    // Error 0x04 is the open sensor of channel 1. Bits that are not set must be written too, with
    // 0, so that a series does not vanish when its fault clears.
    EXPECT_EQ(Line(text, "rz740_error_bit" + a + ",bit=\"channel 1 sensor open\"}"), "rz740_error_bit" + a + ",bit=\"channel 1 sensor open\"} 1");
    EXPECT_EQ(Line(text, "rz740_error_bit" + a + ",bit=\"channel 2 sensor open\"}"), "rz740_error_bit" + a + ",bit=\"channel 2 sensor open\"} 0");
    EXPECT_EQ(Line(text, "rz740_status_bit" + a + ",bit=\"error\"}"), "rz740_status_bit" + a + ",bit=\"error\"} 1");
    const std::string tuning = "rz740_autotune_state" + a + ",channel=\"1\",state=";
    // Every tuning state has a series of its own; the current one is 1 and the others are 0.
    EXPECT_EQ(Line(text, tuning + "\"running\"}"), tuning + "\"running\"} 1");
    EXPECT_EQ(Line(text, tuning + "\"idle\"}"), tuning + "\"idle\"} 0");
    EXPECT_EQ(Line(text, "rz740_control_mode" + a + ",channel=\"2\",mode=\"temperature\"}"),
              "rz740_control_mode" + a + ",channel=\"2\",mode=\"temperature\"} 1");
    EXPECT_EQ(Line(text, "rz740_readings_lost_total{serial=\"SIM00002\"}"), "rz740_readings_lost_total{serial=\"SIM00002\"} 7");
    EXPECT_EQ(Line(text, "rz740_temperature_celsius{serial=\"SIM00002\""), ""); // stale readings are left out
    EXPECT_EQ(Line(text, "rz740_dashboard_streams"), "rz740_dashboard_streams 2");
    // Prometheus refuses a family declared twice or a sample outside the family declared before it.
    std::set<std::string> families;
    std::string family;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("# TYPE ", 0) == 0) {
            // "# TYPE " is 7 characters long, and the name runs from there to the next blank: in
            // "# TYPE rz740_up gauge" that blank is at 15, which gives the 8 characters of
            // rz740_up.
            family = line.substr(7, line.find(' ', 7) - 7);
            EXPECT_TRUE(families.insert(family).second) << family;
        } else if (line[0] != '#') {
            EXPECT_EQ(line.substr(0, family.size()), family) << line;
            // The prefix alone is not enough: after the family rz740_up a sample named
            // rz740_uptime would pass the check above. The name must end here, with labels or a
            // blank.
            EXPECT_TRUE(line[family.size()] == '{' || line[family.size()] == ' ') << line;
        }
    }
}

// The first two values are what 25.01 and 0.66 become when a float is widened to double. Trailing
// zeros are dropped, a tiny negative number must not become "-0", and NaN and infinity turn into
// null because JSON has no form for them.
TEST(Events, NumbersAreShortAndValidJson) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    } cases[] = {{25.010000228881836, 4, "25.01"}, {0.6600000262260437, 4, "0.66"}, {-0.00001, 4, "0"},
                 {1700000000.1234, 3, "1700000000.123"}, {NAN, 2, "null"}, {INFINITY, 2, "null"}, {3, 0, "3"}};
    for (const Case& c : cases) {
        std::string out;
        AppendNumber(out, c.value, c.decimals);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST(Events, ALostPollIsMarkedAndCarriesNoReadings) {
    // The sample is filled with readings on purpose: both outputs must leave them out because of
    // the mark, not because there were none.
    Sample s = Reading(0);
    s.seq = 9;
    s.mark = PollMark::Lost;
    s.skipped = 2;
    std::string event;
    AppendSampleEvent(event, "\"SIM00001\"", s);
    // The name is handed over as a finished JSON string with its quotes, whereas AppendCsvRow
    // takes the bare name and doubles the quote inside it.
    EXPECT_EQ(event, "{\"type\":\"sample\",\"device\":\"SIM00001\",\"seq\":9,\"time\":1700000000.5,\"poll\":\"lost\",\"skipped\":2}\n");
    std::string row;
    AppendCsvRow(row, "SIM\"1", s);
    EXPECT_EQ(row, "\"SIM\"\"1\",2023-11-14T22:13:20.500Z,lost,2,,,,,,,,,,,,,,,\n");
    const std::string header = CsvHeader();
    // A lost poll leaves its fields empty but keeps their commas, so the columns still line up
    // with the header.
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), std::count(header.begin(), header.end(), ',')); // a field per column
}

// "devices=1" must not match the name "device", and a name without "=" is found with an empty
// value. Both %20 and + give a blank. A broken escape, such as %zz or the cut-off %4, makes the
// value count as not found.
TEST(Http, QueryValuesArePercentDecoded) {
    struct Case {
        const char* query;
        const char* name;
        bool found;
        const char* value;
    } cases[] = {{"backlog=60", "backlog", true, "60"},     {"a=1&device=SIM%2000001", "device", true, "SIM 00001"},
                 {"device=a+b", "device", true, "a b"},      {"devices=1", "device", false, ""},
                 {"device", "device", true, ""},             {"device=%zz", "device", false, ""},
                 {"device=%4", "device", false, ""},         {"", "device", false, ""}};
    for (const Case& c : cases) {
        std::string value;
        EXPECT_EQ(QueryValue(c.query, c.name, value), c.found) << c.query;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.query;
        }
    }
}

// The process id in the directory name keeps test programs that run at the same time apart. Tests
// within one process share the name, so TearDown must empty it for the next.
class TokenFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("rz740-token-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(TokenFileTest, AMissingFileIsWrittenWithANewTokenForItsOwnerOnly) {
    StoredToken made = LoadOrCreateToken(Path("token"));
    EXPECT_TRUE(made.created);
    EXPECT_EQ(made.token.size(), 64u);
    struct stat info {};
    ASSERT_EQ(stat(Path("token").c_str(), &info), 0);
    // The mask drops the bits for the file type, which leaves just the permissions: read and write
    // for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The second call must read the stored token back; a new one on every start would lock out
    // clients that hold the old one.
    StoredToken again = LoadOrCreateToken(Path("token"));
    EXPECT_FALSE(again.created);
    EXPECT_EQ(again.token, made.token);
}

// The bad texts fail one by one: too short, a blank inside, a slash, far too long, and empty. An
// empty file is refused and not filled with a new token, unlike a missing one.
TEST_F(TokenFileTest, AGivenTokenIsTakenWithoutItsBlanksAndABadOneRefused) {
    struct Case {
        std::string text;
        bool good;
    } cases[] = {{"  0123456789abcdefXYZ\n", true}, {"short\n", false}, {"has a blank inside 0123456789\n", false},
                 {"0123456789abcdef/0123\n", false}, {std::string(5000, 'a'), false}, {"", false}};
    for (const Case& c : cases) {
        // Opening the stream truncates the file, so each case replaces the text of the one before.
        std::ofstream(Path("given")) << c.text;
        if (c.good) {
            EXPECT_EQ(LoadOrCreateToken(Path("given")).token, "0123456789abcdefXYZ");
        } else {
            EXPECT_THROW(LoadOrCreateToken(Path("given")), ToolError) << c.text.substr(0, 40);
        }
    }
    // A missing parent directory is an error; it is not created along with the token.
    EXPECT_THROW(LoadOrCreateToken(Path("no-such-directory/token")), ToolError);
    EXPECT_THROW(LoadOrCreateToken(dir_.string()), ToolError); // a directory
}

} // namespace
} // namespace rz740ctl::serve
