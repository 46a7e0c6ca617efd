// rz740ctl's own logic: choosing the controller, where the library is looked
// for, the chart of a monitor log, text tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chart.h"
#include "command_line.h"
#include "device_node.h"
#include "json_output.h"
#include "commands.h"
#include "library_choice.h"
#include "session.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {
namespace {

using ::testing::ElementsAre;

// An empty text picks the first entry. Any other text must equal an entry's name or its port
// exactly, so "COM6" finds S2 while "com6" matches nothing and throws instead of falling back to
// the first.
TEST(ChooseDevice, BySerialOrPortOrFirst) {
    // A listing alternates names and descriptions, separated by commas. The port is the fifth of
    // the fields joined by "&", here COM5 and COM6.
    auto entries = rz740::client::ParseListing("S1,v&p&P&M&COM5&COM,S2,v&p&P&M&COM6&COM");
    EXPECT_EQ(ChooseDevice(entries, "").name, "S1");
    EXPECT_EQ(ChooseDevice(entries, "S2").name, "S2");
    EXPECT_EQ(ChooseDevice(entries, "COM6").name, "S2");
    EXPECT_THROW(ChooseDevice(entries, "com6"), ToolError); // exact, as the library compares
}

// The third argument is the node a link resolves to, and it is tried only after the typed text has
// matched no name or port. A by-id path equals neither, so /dev/ttyACM1 decides for S2. An empty
// third argument must end in an error: unlike an empty text, it does not mean "the first".
TEST(ChooseDevice, ByTheNodeALinkLeadsTo) {
    auto entries = rz740::client::ParseListing("S1,v&p&P&M&/dev/ttyACM0&COM,S2,v&p&P&M&/dev/ttyACM1&COM");
    EXPECT_EQ(ChooseDevice(entries, "/dev/serial/by-id/usb-S2-if00", "/dev/ttyACM1").name, "S2");
    EXPECT_EQ(ChooseDevice(entries, "S1", "/dev/ttyACM1").name, "S1") << "the text itself comes first";
    EXPECT_THROW(ChooseDevice(entries, "/dev/serial/by-id/other", "/dev/ttyUSB0"), ToolError);
    EXPECT_THROW(ChooseDevice(entries, "/dev/serial/by-id/dangling", ""), ToolError);
}

// The exception is caught by hand because its exit code is checked as well as its type. FAIL()
// covers a call that returns normally.
TEST(ChooseDevice, NoControllerIsExitCodeThree) {
    try {
        ChooseDevice({}, "");
        FAIL();
    } catch (const ToolError& e) {
        EXPECT_EQ(e.exitCode(), kExitNoController);
    }
}

// An explicit path leaves no other candidate, even with the variable's value passed in. Without a
// path, a non-empty variable value is the sole candidate. With neither, four places are tried in
// turn, beginning beside the tool and ending with the built library.
TEST(SearchFor, TheLibraryOptionAloneOtherwiseNextToTheToolThenTheBuild) {
    LibraryChoice explicitPath;
    explicitPath.path = "/opt/lib/custom.so";
    EXPECT_THAT(LibraryCandidates(SearchFor(explicitPath, "/bin", "/build/sim/x"), "/from/variable.so"),
                ElementsAre("/opt/lib/custom.so"));
    LibraryChoice simulated;
    simulated.simulated = true;
    std::string file = SharedLibraryFileName(kSimulatedBase);
    std::string sep(1, PathSeparator());
    auto candidates = LibraryCandidates(SearchFor(simulated, "/b/tools", "/b/sim/built"), "");
    // Stops the test here if the list is shorter, since element 3 is read below.
    ASSERT_EQ(candidates.size(), 4u);
    EXPECT_EQ(candidates[0], "/b/tools" + sep + file);
    EXPECT_EQ(candidates[3], "/b/sim/built");
    EXPECT_THAT(LibraryCandidates(SearchFor(simulated, "/b/tools", "/b/sim/built"), "/from/RZ740_SIM_LIBRARY.so"),
                ElementsAre("/from/RZ740_SIM_LIBRARY.so"));
}

TEST(CliQuantities, EveryOneOfTheModelThatTheToolOffersAndNoOther) {
    EXPECT_NE(FindCliQuantity("target"), nullptr);
    EXPECT_EQ(FindCliQuantity("stable"), nullptr) << "the Python package's and Tango's, not rz740ctl's";
    // Compares addresses: looking up a listed name must return that very entry, so two entries
    // sharing a name would fail here.
    for (const Quantity* q : CliQuantities()) EXPECT_EQ(FindCliQuantity(q->name), q);
}

// Five data rows go in and three come out: the lost one has no numbers, and 1e308 is no
// temperature a chart could scale to. The "# start" line separates two runs whose seconds each
// count from their own start.
TEST(ReadMonitorLog, RowsOfEveryRunInOrderLostAndAbsurdOnesSkipped) {
    std::istringstream in(
        "# device SIM00001 on COM5\n"
        "timestamp,seconds,ch1_actual_c,ch1_target_c,ch1_current_a,ch1_voltage_v,ch2_actual_c,ch2_target_c,"
        "ch2_current_a,ch2_voltage_v,reading\n"
        "t,0.0,25,30,0,0,24,20,0,0,ok\n"
        "t,1.0,,,,,,,,,lost\n"
        "t,2.0,27,30,0,0,23,20,0,0,ok\n"
        "# start (appended)\n"
        "t,0.5,28,30,0,0,22,20,0,0,ok\n"
        "t,1.5,1e308,30,0,0,22,20,0,0,ok\n");
    MonitorLog log = ReadMonitorLog(in, "log.csv");
    EXPECT_EQ(log.device, "SIM00001 on COM5");
    ASSERT_EQ(log.rows.size(), 3u);
    EXPECT_DOUBLE_EQ(log.rows[1].seconds, 2.0);
    // The second run's 0.5 s is added to the 2.0 s at which the first ended, so time keeps rising
    // along the chart.
    EXPECT_DOUBLE_EQ(log.rows[2].seconds, 2.5); // drawn after the run before
    // Index 0 is channel 1 and index 1 is channel 2, in the order of the CSV columns.
    EXPECT_DOUBLE_EQ(log.rows[2].actual[0], 28);
    EXPECT_DOUBLE_EQ(log.rows[2].target[1], 20);
    std::string svg = ChartSvg(log);
    EXPECT_THAT(svg, ::testing::EndsWith("</svg>\n"));
    // A coordinate computed from a missing or overflowing reading would be printed as "nan" and
    // spoil the drawing.
    EXPECT_EQ(svg.find("nan"), std::string::npos);

    // A CSV file with other columns is refused as a whole, not read as a log without rows.
    std::istringstream foreign("a,b\n1,2\n");
    EXPECT_THROW(ReadMonitorLog(foreign, "x.csv"), ToolError);
}

// The tool's options as main.cpp declares them, for the scan.
std::optional<OptionArity> Globals(std::string_view name) {
    // A flag stands alone, while a value option also takes the next word. --sim is a flag here
    // although a bench may follow it: the scan itself moves that bench into --bench.
    for (std::string_view flag : {"--sim", "--trace", "--version", "--help", "-h"})
        if (name == flag) return OptionArity::Flag;
    for (std::string_view value : {"--device", "-d", "--bench", "--library", "--baud", "--reply-timeout"})
        if (name == value) return OptionArity::Value;
    // No arity means the option is unknown, which the scan reports by name.
    return std::nullopt;
}

struct ScanCase {
    std::vector<std::string> args;
    std::vector<std::string> scanned; // the arguments as parsed afterwards
    // An index into scanned, not args: in "--sim b.json list" the verb moves from 2 to 3 because
    // --bench is inserted.
    int verbAt;                       // -1: none
    const char* unknown;
};

// The verb is the first word that is neither an option nor an option's value, even if it is
// misspelt: "lsit" is still found at 1. An unknown option before the verb leaves no verb, as in
// "--chanel 2 get", where nothing tells whether 2 is its value.
TEST(ScanCommandLine, FindsTheVerbAndGivesTheBenchItsOwnOption) {
    const std::vector<std::string_view> verbs{"list", "get", "set", "plot"};
    const ScanCase cases[] = {
        {{"--sim", "lsit"}, {"--sim", "lsit"}, 1, ""},                        // never a bench: no file's name
        {{"--sim", "get", "target"}, {"--sim", "get", "target"}, 1, ""},
        {{"--sim", "b.json", "list"}, {"--sim", "--bench", "b.json", "list"}, 3, ""},
        {{"--sim", "/tmp/b", "list"}, {"--sim", "--bench", "/tmp/b", "list"}, 3, ""},
        {{"--sim=b.json", "list"}, {"--sim", "--bench", "b.json", "list"}, 3, ""},
        {{"--sim=", "list"}, {"--sim", "list"}, 1, ""},
        {{"list", "--sim=b.json"}, {"list", "--sim", "--bench", "b.json"}, 0, ""},
        {{"-d", "list", "get"}, {"-d", "list", "get"}, 2, ""},                // an option's value is no verb
        {{"-dCOM5", "--device=x", "--baud", "9600", "get"}, {"-dCOM5", "--device=x", "--baud", "9600", "get"}, 4, ""},
        {{"--trace", "--", "plot"}, {"--trace", "--", "plot"}, 2, ""},
        {{"--chanel", "2", "get"}, {"--chanel", "2", "get"}, -1, "--chanel"},
        {{"--sim", "--version"}, {"--sim", "--version"}, -1, ""},
        {{}, {}, -1, ""},
    };
    for (const ScanCase& c : cases) {
        ScannedLine line = ScanCommandLine(c.args, Globals, verbs);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(line.args, c.scanned) << shown;
        EXPECT_EQ(line.verbAt ? static_cast<int>(*line.verbAt) : -1, c.verbAt) << shown;
        EXPECT_EQ(line.unknownOption, c.unknown) << shown;
    }
    // The user never typed --bench here. Given must see the rewritten arguments, not the original
    // ones.
    EXPECT_TRUE(ScanCommandLine({"--sim", "b.json", "list"}, Globals, verbs).Given("--bench"));
    EXPECT_FALSE(ScanCommandLine({"list", "--help"}, Globals, verbs).Given("--help")) << "the verb's own, not the tool's";
}

// Letter case is ignored, and two swapped letters count as a small slip. A beginning such as
// "max-temp" is enough however much is left out, but "ma" is too short for that.
TEST(Closest, ASlipOfOneOrTwoLettersOrTheBeginningOfAName) {
    const std::vector<std::string_view> names{"list", "info", "get", "set", "target", "max-temperature", "--channel"};
    const std::pair<const char*, const char*> cases[] = {
        {"lsit", "list"}, {"targt", "target"}, {"tagret", "target"}, {"TARGET", "target"}, {"--chanel", "--channel"},
        {"max-temp", "max-temperature"}, {"seet", "set"}, {"gte", "get"},
        {"bogus", ""}, {"xy", ""}, {"ma", ""}, // too far, too short to guess
    };
    for (const auto& [word, meant] : cases) EXPECT_EQ(Closest(word, names), meant) << word;
    // The hint brings its own leading space and is empty without a match, so a message can append
    // it unconditionally.
    EXPECT_EQ(DidYouMean("lsit", names), " (did you mean list?)");
    EXPECT_EQ(DidYouMean("bogus", names), "");
}

TEST(JsonValue, TheDecimalAReaderExpectsAndFlagsAsBooleans) {
    auto f = [](float v) { Value value; value.type = ValueType::Float; value.f = v; return value; };
    // Leaves type at its default, unlike f, which has to set it.
    auto i = [](int v) { Value value; value.i = v; return value; };
    // The quantity decides the form, not the number alone: 0 is 0 for status but false for enable,
    // and 1000 is divided by 1000 for pid-period and keeps its decimal as 1.0.
    const struct {
        const char* quantity;
        Value value;
        const char* json;
    } cases[] = {
        {"actual", f(25.01f), "25.01"},      // not 25.010000228881836
        {"voltage", f(0.66f), "0.66"},       // not 0.6600000262260437
        {"hart-c", f(8.7e-8f), "8.7e-08"},
        {"target", f(-3.4028235e38f), "-3.4028235e+38"},
        {"current", i(1234), "1.234"},       // mA shown in A, exactly
        {"current-set", i(-1), "-0.001"},
        {"pid-period", i(1000), "1.0"},
        {"mode", i(2), "2"},
        {"status", i(0), "0"},
        {"enable", i(0), "false"},
        {"knob", i(1), "true"},
    };
    for (const auto& c : cases) {
        const Quantity* q = FindQuantity(c.quantity);
        // Ends the test on a misspelt name before q is dereferenced.
        ASSERT_NE(q, nullptr) << c.quantity;
        EXPECT_EQ(JsonText(JsonValue(*q, c.value)), c.json) << c.quantity;
    }
    // Widened to double directly, 31.6f would print as 31.600000381469727.
    EXPECT_EQ(JsonText(nlohmann::json(ShortestDecimal(31.6f))), "31.6");
}

// Fills in only these three; the USB fields keep their defaults, and the cases that need others
// set them afterwards.
NodeFacts Node(NodeFacts::Type type, const char* name = "", const char* subsystem = "") {
    NodeFacts facts;
    facts.type = type;
    facts.kernelName = name;
    facts.subsystem = subsystem;
    return facts;
}

TEST(NotAControllerMessage, SaysWhatTheNodeIs) {
    using Type = NodeFacts::Type;
    NodeFacts usb = Node(Type::CharacterDevice, "ttyACM0", "tty");
    usb.usb = true;
    usb.vendorId = "1a2b";
    usb.productId = "3c4d";
    usb.manufacturer = "Quorvane";
    usb.product = "RZ740 Temperature Controller";
    // With usbKnown false the message must not claim that there is no USB device, as it does for
    // ttyS0, where this is known.
    NodeFacts windowsPort = Node(Type::CharacterDevice, "", "tty");
    windowsPort.usbKnown = false;
    const std::pair<NodeFacts, const char*> cases[] = {
        {Node(Type::Missing), "there is no /dev/ttyACM0: nothing is attached there"},
        {Node(Type::File), "/dev/ttyACM0 is a file, not a device"},
        {Node(Type::Directory), "/dev/ttyACM0 is a directory, not a device"},
        {Node(Type::BlockDevice), "/dev/ttyACM0 is a block device (a disk), not a serial port"},
        {Node(Type::CharacterDevice, "hidraw0", "hidraw"), "/dev/ttyACM0 is a hidraw device, not a serial port"},
        {Node(Type::CharacterDevice, "ttyS0", "tty"), "/dev/ttyACM0 is a serial port without a USB device (ttyS0), not an RZ740 controller"},
        {usb, "/dev/ttyACM0 is the serial port of USB device 1a2b:3c4d (Quorvane RZ740 Temperature Controller), but the library lists no controller there"},
        {windowsPort, "/dev/ttyACM0 is a serial port where the library lists no controller"},
    };
    // Only the beginning is compared, so advice may follow it.
    for (const auto& [facts, text] : cases)
        EXPECT_THAT(NotAControllerMessage("/dev/ttyACM0", facts), ::testing::StartsWith(text));
    // The name holds a real escape character; the message must show it as the four visible
    // characters \x1b.
    EXPECT_THAT(NotAControllerMessage("/dev/x", Node(Type::CharacterDevice, "tty\x1b[2J", "tty")),
                ::testing::HasSubstr("(tty\\x1b[2J)")) << "escaped";
}

// Column A is three wide because of "ccc", and two spaces separate columns, so four spaces follow
// "A". The empty last column would leave trailing spaces without the trimming.
TEST(TextTable, PadsColumnsAndTrimsLineEnds) {
    TextTable table({"A", "BB", ""});
    table.Add({"ccc", "d", ""});
    std::ostringstream out;
    table.Print(out);
    EXPECT_EQ(out.str(), "A    BB\nccc  d\n");
}

} // namespace
} // namespace rz740ctl
