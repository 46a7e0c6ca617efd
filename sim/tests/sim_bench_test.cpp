// The bench file: its high-level form as discovery sees it, plugging and
// unplugging by editing it, the low-level form, and bad benches.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "sim/bench.h"
#include "sim_fixture.h"

namespace rz740::sim::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using SimBench = SimFixture;

// Two ports are written but one controller is counted, because COM1 has no usb part. The entry is
// the serial number, a comma, and then the ids, product, manufacturer and port joined by
// ampersands.
TEST_F(SimBench, HighLevelFormListsControllersNotBarePorts) {
    WriteBench(R"({"serialPorts": [
      {"port": "COM5", "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
       "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"}, "line": "emulator"},
      {"port": "COM1", "line": "none"}]})");
    char buffer[512] = {};
    ASSERT_EQ(List(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "SIM00001,1a2b&3c4d&RZ740 Temperature Controller&Quorvane&COM5&COM");
    EXPECT_TRUE(complaints_.empty());
}

TEST_F(SimBench, DefaultBenchHasSim00001OnCom5AndABareCom1) {
    Bench bench = ParseBench(DefaultBenchText());
    ASSERT_EQ(bench.serialPorts.size(), 2u);
    EXPECT_EQ(bench.serialPorts[0].port, "COM5");
    ASSERT_TRUE(bench.serialPorts[0].usb.has_value());
    EXPECT_EQ(bench.serialPorts[0].usb->serialNumber, "SIM00001");
    // The bench format writes the ids as hexadecimal text; the parsed bench holds them as numbers.
    EXPECT_EQ(bench.serialPorts[0].usb->vendorId, 0x1a2b);
    EXPECT_EQ(bench.serialPorts[0].line.kind, LineSpec::Kind::Emulator);
    EXPECT_EQ(bench.serialPorts[1].port, "COM1");
    EXPECT_FALSE(bench.serialPorts[1].usb.has_value());

    // A path callback that answers nullopt means there is no bench file, and the machine then runs
    // on the built-in bench. The second callback takes complaints, which are dropped here.
    BenchMachine builtIn([] { return std::nullopt; }, [](const std::string&) {});
    UsePlatform(&builtIn.platform());
    EXPECT_THAT(ListNames(), ElementsAre("SIM00001"));
    int h = Open("SIM00001", 115200, 2);
    ASSERT_GE(h, 0);
    EXPECT_EQ(SetTargetTemperature(h, 1, 30.0f), 0);
    EXPECT_EQ(Close(h), 0);
    // builtIn is a local object whose platform the library has been using, so the fixture's
    // platform is put back before builtIn goes out of scope.
    UsePlatform(&machine_->platform());
}

// One handle is followed through three edits. A port named in both the old and the new bench keeps
// its emulator, while one that was dropped and later returns starts afresh.
TEST_F(SimBench, EditingTheBenchPlugsAndUnplugsAndKeepsState) {
    int h = OpenDevice();
    ASSERT_GE(h, 0);
    ASSERT_EQ(SetTargetTemperature(h, 1, 30.0f), 0);

    // A second controller plugged in: the first keeps its port and its state.
    WriteBench(R"({"serialPorts": [)" + ControllerPort("SIM00001", "COM5") + "," + ControllerPort("SIM00002", "COM6") + "]}");
    // Listing comes before the getter because an edited file takes effect at the next listing.
    EXPECT_THAT(ListNames(), ElementsAre("SIM00001", "SIM00002"));
    float target = 0;
    ASSERT_EQ(GetTargetTemperature(h, 1, &target), 0);
    EXPECT_FLOAT_EQ(target, 30.0f);

    // The first unplugged: gone from the listing, its open handle fails.
    WriteBench(R"({"serialPorts": [)" + ControllerPort("SIM00002", "COM6") + "]}");
    EXPECT_THAT(ListNames(), ElementsAre("SIM00002"));
    // The handle does not become valid again and is not closed by the unplugging either: calls on
    // it return -1, and it is still closed by hand on the next line.
    EXPECT_EQ(GetTargetTemperature(h, 1, &target), -1);
    CloseDevice(h);

    // Plugged in again: a fresh controller.
    WriteBench(ControllerBench());
    int again = OpenDevice();
    ASSERT_GE(again, 0);
    ASSERT_EQ(GetTargetTemperature(again, 1, &target), 0);
    // 25.0 and not the 30.0 set earlier, which shows that the state went away with the unplugged
    // controller.
    EXPECT_FLOAT_EQ(target, 25.0f);
}

TEST_F(SimBench, LowLevelFormReachesAControllerBehindTwoHubs) {
    // The raw string needs the delimiter j because the friendly name contains a closing
    // parenthesis followed by a quote, which would end a plain raw string early. The walk goes
    // from the host controller to ROOT, through its second port to OUTER, and there to the device
    // on the first port. The port node with the same serial number in its instance id links that
    // device to COM9.
    WriteBench(R"j({
      "hostControllers": [{"path": "\\\\?\\pci#test", "rootHub": "ROOT"}],
      "hubs": [
        {"name": "ROOT", "ports": [{"connectionStatus": 0}, {"hub": "OUTER"}]},
        {"name": "OUTER", "ports": [{"device": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
                                                "product": "RZ740 Temperature Controller", "serialNumber": "DEEP0001"}}]}],
      "portNodes": [{"instanceId": "USB\\VID_1A2B&PID_3C4D\\DEEP0001", "parentId": "USB\\ROOT_HUB30\\1",
                     "friendlyName": "USB Serial Device (COM9)", "port": "COM9", "line": "emulator"}]})j");
    EXPECT_THAT(ListNames(), ElementsAre("DEEP0001"));
    int h = OpenDevice("DEEP0001");
    ASSERT_GE(h, 0);
    // The value is set through the handle opened by serial number and then read from the emulator
    // on COM9, which shows that the two descriptions were joined into one controller.
    EXPECT_EQ(SetBrightness(h, 7), 0);
    EXPECT_EQ(Emulator("COM9").controller().device().brightness, 7);
}

// The port is in the bench, but the named operation is made to fail, and the listing then comes
// back empty.
TEST_F(SimBench, FailingOperationHidesTheSerialPorts) {
    WriteBench(R"({"serialPorts": [)" + ControllerPort("SIM00001", "COM5") + R"(], "failing": ["ports.OpenPresentPorts"]})");
    EXPECT_TRUE(ListNames().empty());
}

// A complaint contains text from the bench file, so this bounds its length and its characters. A
// line feed lies below 0x20, so the range check also proves that there is just one line.
void ExpectOneShortPrintableLine(const std::string& line) {
    EXPECT_LT(line.size(), 600u);
    // ASSERT stops at the first bad character, so a spoiled line gives one failure and not one per
    // character. Bytes above 0x7F fail whether char is signed or not.
    for (char c : line) ASSERT_TRUE(c >= 0x20 && c < 0x7F) << "in: " << line;
}

struct BadBenchCase {
    const char* name;
    const char* text; // nullptr: no file at all
    // Only a part of the complaint, in most cases the path of the offending key, so the rest of
    // the wording can change without touching the table.
    const char* says;
};
void PrintTo(const BadBenchCase& c, std::ostream* os) { *os << c.name; }

const BadBenchCase kBadBenches[] = {
    {"Missing", nullptr, "cannot be read"},
    {"NotJson", "{\"serialPorts\": [", "not JSON"},
    {"NotAnObject", "[1, 2]", "bench: must be an object"},
    {"UnknownTopKey", R"({"serialport": []})", "serialport: unknown key"},
    {"UnknownLine", R"({"serialPorts": [{"port": "COM5", "line": "emulatr"}]})", "serialPorts[0].line"},
    {"BadPortName", R"({"serialPorts": [{"port": "LPT1"}]})", "serialPorts[0].port"},
    {"BadVendorId", R"({"serialPorts": [{"port": "COM5", "usb": {"vendorId": "zz", "productId": "3c4d"}}]})",
     "serialPorts[0].usb.vendorId"},
    {"BadFault", R"({"serialPorts": [{"port": "COM5", "line": "emulator", "emulator": {"faults": ["bogus"]}}]})",
     "serialPorts[0].emulator.faults[0]"},
    {"ZeroSpeed", R"({"emulator": {"speed": 0}})", "emulator.speed"},
    {"UnknownOperation", R"({"failing": ["usb.Explode"]})", "failing[0]"},
    {"PortNamedTwice", R"({"serialPorts": [{"port": "COM5"}, {"port": "COM5", "line": "emulator"}]})",
     "serialPorts[1].port: COM5 is named twice"},
    {"PathLineWithoutPath", R"({"serialPorts": [{"port": "COM7", "line": {}}]})", "serialPorts[0].line"},
    // Numbers out of range: each would wrap, overflow a cast or run the model off its scale.
    {"AutotuneForAges", R"({"emulator": {"autotuneSeconds": 1e300}})", "emulator.autotuneSeconds: must be greater than 0"},
    {"SpeedBeyondTheBound", R"({"emulator": {"speed": 1e300}})", "emulator.speed"},
    {"NoiseBeyondTheBound", R"({"emulator": {"noise": 1e308}})", "emulator.noise"},
    {"PortCountThatWrapsToMinusOne", R"({"hubs": [{"name": "R", "reportedPortCount": 18446744073709551615}]})",
     "hubs[0].reportedPortCount: must lie between -1 and 255"},
    {"BytesReturnedThatWrapsToMinusOne",
     R"({"hubs": [{"name": "R", "ports": [{"device": {"rawAnswers": [{"bytesReturned": 18446744073709551615}]}}]}]})",
     "hubs[0].ports[0].device.rawAnswers[0].bytesReturned"},
    {"SeedAboveTheSignedRange", R"({"emulator": {"seed": 9223372036854775808}})", "emulator.seed"},
    {"LongFaultOfGigabytes", R"({"emulator": {"faults": ["long 2000000000"]}})", "emulator.faults[0]"},
    {"DelayThatOverflows", R"({"emulator": {"faults": ["delay 9223372036854775807"]}})", "emulator.faults[0]"},
    // Texts of the file are escaped onto the line.
    {"KeyWithControlCharacters", "{\"a\\u001b]0;x\\u0007\\nb\": 1}", "a\\x1B]0;x\\x07\\nb: unknown key"},
    {"PortWithEscape", R"({"serialPorts": [{"port": "\u001b[2J"}]})", "\"\\x1B[2J\" is not a port name"},
};

class BadBenchTest : public SimFixture, public ::testing::WithParamInterface<BadBenchCase> {};

TEST_P(BadBenchTest, OneLineNamingFileAndFaultAndAnEmptyMachine) {
    // Starts without a bench file, so that a case with a null text really meets a missing one.
    std::filesystem::remove(benchPath_);
    if (GetParam().text) WriteBench(GetParam().text);
    EXPECT_TRUE(ListNames().empty());
    EXPECT_TRUE(ListNames().empty()); // the same fault again: no second line
    // Two listings have met the fault by now, yet one complaint is expected. ASSERT is needed
    // because the lines below index the first element.
    ASSERT_EQ(complaints_.size(), 1u);
    EXPECT_THAT(complaints_[0], HasSubstr(benchPath_.string()));
    EXPECT_THAT(complaints_[0], HasSubstr(GetParam().says));
    ExpectOneShortPrintableLine(complaints_[0]);
}

INSTANTIATE_TEST_SUITE_P(Sim, BadBenchTest, ::testing::ValuesIn(kBadBenches),
                         [](const auto& info) { return std::string(info.param.name); });

// The dots after the last k show that the key was cut, and the shared check then holds the whole
// line below 600 characters.
TEST_F(SimBench, AKeyOfAMillionCharactersIsCutInTheComplaint) {
    WriteBench("{\"" + std::string(1000000, 'k') + "\": 1}");
    EXPECT_TRUE(ListNames().empty());
    ASSERT_EQ(complaints_.size(), 1u);
    EXPECT_THAT(complaints_[0], HasSubstr("kkk...: unknown key"));
    ExpectOneShortPrintableLine(complaints_[0]);
}

TEST_F(SimBench, RepeatedListingsDoNotAccumulateRecords) {
    ListNames();
    // The first listing sets the baseline, and five more must leave the count where it is. A list
    // that grew per listing would use up memory in a program that polls for devices.
    std::size_t requests = machine_->machine().stringRequests.size();
    // Without this, a machine that recorded nothing at all would pass the comparison below as 0
    // equals 0.
    EXPECT_GT(requests, 0u);
    for (int i = 0; i < 5; ++i) ListNames();
    EXPECT_EQ(machine_->machine().stringRequests.size(), requests);
}

TEST_F(SimBench, AnUnchangedBenchKeepsItsMachine) {
    // Makes sure the bench is loaded before the reload counter is read, so the first load is not
    // counted as a needless one.
    ListNames();
    int reloads = machine_->reloads();
    emu::EmulatorLine* emulator = &Emulator();
    for (int i = 0; i < 5; ++i) EXPECT_THAT(ListNames(), ElementsAre("SIM00001"));
    EXPECT_EQ(machine_->reloads(), reloads) << "the machine was rebuilt from an unchanged bench";
    // Compares addresses: a rebuilt machine could hold an equal emulator, but a different object
    // would show that its state had been thrown away.
    EXPECT_EQ(&Emulator(), emulator);
}

// Edits that leave size and times alike: each one still reaches the next List.
struct EditCase {
    const char* name;
    // Puts the new text in place of the bench at the given path; the functions below differ in
    // what they leave unchanged about the file.
    void (*edit)(const std::filesystem::path& bench, const std::string& json);
};
void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// The stream is a temporary, so it is flushed and closed at the end of the statement. The callers
// below rely on that when they set the write time or rename the file straight afterwards.
void Rewrite(const std::filesystem::path& bench, const std::string& json) { std::ofstream(bench, std::ios::trunc) << json; }

void RewriteKeepingTheWriteTime(const std::filesystem::path& bench, const std::string& json) {
    // Read before the rewrite and put back after it. Setting it any earlier would be undone by the
    // write, which stamps the file anew.
    auto written = std::filesystem::last_write_time(bench);
    Rewrite(bench, json);
    std::filesystem::last_write_time(bench, written);
}

// Another file of the same size and write time renamed over the bench.
void ReplaceByAnOlderTwin(const std::filesystem::path& bench, const std::string& json) {
    // The twin lies in the same directory, so the rename stays within one file system and replaces
    // the bench in a single step.
    std::filesystem::path twin = bench.string() + ".new";
    Rewrite(twin, json);
    // Must come before the rename: afterwards the old bench, whose time is copied, no longer
    // exists under that name.
    std::filesystem::last_write_time(twin, std::filesystem::last_write_time(bench));
    std::filesystem::rename(twin, bench);
}

class BenchEdits : public SimFixture, public ::testing::WithParamInterface<EditCase> {};

// Nine edits follow each other without a pause, each checked by a listing right after it, so one
// missed edit shows up as the serial number of the round before.
TEST_P(BenchEdits, EveryEditIsPickedUpHoweverFast) {
    for (int i = 1; i <= 9; ++i) {
        // One digit is appended, from SIM00001 to SIM00009, so the text has the same length in
        // each round and the file size gives no hint. A tenth round would break that.
        std::string serial = "SIM0000" + std::to_string(i);
        GetParam().edit(benchPath_, ControllerBench(serial));
        EXPECT_THAT(ListNames(), ElementsAre(serial));
    }
}

INSTANTIATE_TEST_SUITE_P(Sim, BenchEdits,
                         ::testing::Values(EditCase{"Rewritten", Rewrite},
                                           EditCase{"RewrittenKeepingTheWriteTime", RewriteKeepingTheWriteTime},
                                           EditCase{"ReplacedByAnOlderTwin", ReplaceByAnOlderTwin}),
                         ::testing::PrintToStringParamName());

// A file system whose times are too coarse to tell two edits apart: every
// read gives the same stamp, made just now. The text still tells them apart.
TEST_F(SimBench, EditsUnderAnUnchangedFreshStampArePickedUpByTheirText) {
    FileStamp frozen;
    frozen.size = 1;
    frozen.modifiedNs = frozen.changedNs = WallClockNs();
    // The third callback replaces the reading of file stamps. It holds a copy of frozen, so size
    // and times are the same at each read whatever is written to the file.
    BenchMachine coarse([this] { return std::optional<std::string>(benchPath_.string()); }, [](const std::string&) {},
                        [frozen](const std::string&) { return frozen; });
    UsePlatform(&coarse.platform());
    for (const char* serial : {"SIM00001", "SIM00002", "SIM00003"}) {
        WriteBench(ControllerBench(serial));
        EXPECT_THAT(ListNames(), ElementsAre(serial));
        // A second listing without an edit in between: the answer must stay the same, and the
        // counter below shows that it caused no rebuild.
        EXPECT_THAT(ListNames(), ElementsAre(serial));
    }
    // Three edits with two listings each make six listings, and only three of them may rebuild.
    EXPECT_EQ(coarse.reloads(), 3) << "rebuilt once per edit, reused in between";
    // coarse is local, so the library is pointed back to the fixture's machine before coarse is
    // destroyed.
    UsePlatform(&machine_->platform());
}

// The broken text is the same both times. In BadBenchTest a repeated fault stays silent; here a
// good bench lies in between, so the second occurrence counts as new and makes two complaints.
TEST_F(SimBench, MendedBenchBringsTheControllerBack) {
    WriteBench("{");
    EXPECT_TRUE(ListNames().empty());
    WriteBench(ControllerBench());
    EXPECT_THAT(ListNames(), ElementsAre("SIM00001"));
    WriteBench("{");
    ListNames();
    EXPECT_EQ(complaints_.size(), 2u) << "a fault after a good bench is reported again";
}

} // namespace
} // namespace rz740::sim::test

namespace rz740::sim::test {
namespace {

// Every complete JSON example in docs/bench.md is a bench the library accepts.
TEST(BenchDocumentation, ExamplesParse) {
    // The source directory is compiled in as a string, so the test finds the document from
    // whatever directory it is run in.
    std::ifstream in(std::string(RZ740_SOURCE_DIR) + "/docs/bench.md");
    ASSERT_TRUE(in) << "docs/bench.md not found";
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    int parsed = 0;
    for (std::size_t at = 0; (at = text.find("```json\n", at)) != std::string::npos;) {
        // Steps over the eight characters of the opening fence, line feed included, so the block
        // starts at the JSON itself and the next search cannot find the same fence again.
        at += 8;
        std::string block = text.substr(at, text.find("```", at) - at);
        if (block.find("...") != std::string::npos) continue; // an outline, not a bench
        // ParseBench reports a bad bench by throwing. EXPECT lets the loop go on, so one run names
        // all the examples that fail.
        EXPECT_NO_THROW(ParseBench(block)) << block;
        ++parsed;
    }
    // Guards against passing on nothing, for instance when the fences are written differently and
    // the search finds no block.
    EXPECT_GE(parsed, 2);
}

// The sample benches of sim/benches are benches the library accepts.
TEST(SampleBenches, EveryFileParses) {
    int files = 0;
    // Takes each entry of the directory whatever its extension, so a file put there that is not a
    // bench makes this test fail. A missing directory throws.
    for (const auto& entry : std::filesystem::directory_iterator(std::string(RZ740_SOURCE_DIR) + "/sim/benches")) {
        std::ifstream in(entry.path());
        std::stringstream all;
        all << in.rdbuf();
        EXPECT_NO_THROW(ParseBench(all.str())) << entry.path();
        ++files;
    }
    // An empty directory would otherwise pass without having checked anything.
    EXPECT_GE(files, 1);
}

} // namespace
} // namespace rz740::sim::test
