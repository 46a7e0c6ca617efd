// The standalone rz740-emulator reached over its pseudo-terminal through the
// termios serial seam: a bench line {"path": ...}.
#include <chrono>

#include "tests/support/child_program.h"
#include "sim_fixture.h"

namespace rz740::sim::test {
namespace {

using ::testing::ElementsAre;

// Only the terminal path varies. The serial number repeats the one SetUp passes to the emulator,
// so the listed name and the id the emulator reports can be checked against the same text.
std::string PathBench(const std::string& path) {
    return R"({"serialPorts": [{"port": "COM7", "usb": {"vendorId": "1a2b", "productId": "3c4d",)"
           R"( "manufacturer": "Quorvane", "product": "RZ740 Temperature Controller", "serialNumber": "PTY00001"},)"
           R"( "line": {"path": ")" + path + R"("}}]})";
}

class SimPty : public SimFixture {
protected:
    void SetUp() override {
        // The base class creates the directory and bench path that WriteBench needs. Its default
        // bench is replaced at the end, because the terminal path is known only once the child has
        // printed it.
        SimFixture::SetUp();
        emulator_ = std::make_unique<child::ChildProgram>(RZ740_EMULATOR_PROGRAM,
                                                            std::vector<std::string>{"--serial", "PTY00001"});
        ASSERT_TRUE(emulator_->started());
        path_ = emulator_->Line();
        ASSERT_FALSE(path_.empty()) << "the emulator printed no terminal path";
        WriteBench(PathBench(path_));
    }
    void TearDown() override {
        SimFixture::TearDown(); // closes the port before the emulator goes
        emulator_.reset();
    }
    std::unique_ptr<child::ChildProgram> emulator_;
    std::string path_;
};

TEST_F(SimPty, ExportsReachTheEmulatorOverItsTerminal) {
    EXPECT_THAT(ListNames(), ElementsAre("PTY00001"));
    int h = OpenDevice("PTY00001", 5);
    ASSERT_GE(h, 0);
    char id[256] = {};
    ASSERT_EQ(GetId(h, id), 0);
    EXPECT_NE(std::string(id).find("PTY00001"), std::string::npos) << id;
    ASSERT_EQ(SetTargetTemperature(h, 1, 31.5f), 0);
    float target = 0;
    ASSERT_EQ(GetTargetTemperature(h, 1, &target), 0);
    EXPECT_FLOAT_EQ(target, 31.5f);
    // Closed and opened again: the same controller, still holding its setting.
    CloseDevice(h);
    // The setting lives in the child process, which keeps running while the port is closed, so no
    // state file is involved.
    int again = OpenDevice("PTY00001", 5);
    ASSERT_GE(again, 0);
    ASSERT_EQ(GetTargetTemperature(again, 1, &target), 0);
    EXPECT_FLOAT_EQ(target, 31.5f);
}

TEST_F(SimPty, EmulatorGoneIsAReadFailureNotATimeout) {
    // A call that waited out the time-out would take about 30 s. The test demands less than half
    // of that, 15 s, which leaves a slow machine plenty of room while still telling the two
    // outcomes apart.
    constexpr int kReplyTimeoutSeconds = 30;
    int h = OpenDevice("PTY00001", kReplyTimeoutSeconds);
    ASSERT_GE(h, 0);
    int value = 0;
    // A successful read first shows that the link worked, so the later -1 comes from the
    // emulator's end.
    ASSERT_EQ(GetBrightness(h, &value), 0);
    emulator_->Stop(SIGTERM);
    // The clock starts after Stop returns, so stopping the child is not counted.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(GetBrightness(h, &value), -1);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, kReplyTimeoutSeconds / 2.0) << "the hang-up was waited out instead of reported";
}

TEST_F(SimPty, MissingDeviceFailsOpen) {
    WriteBench(PathBench("/dev/rz740-no-such-terminal"));
    EXPECT_THAT(ListNames(), ElementsAre("PTY00001")); // discovery sees the device
    EXPECT_LT(Open("PTY00001", 115200, 1), 0);         // but its port cannot be opened
}

} // namespace
} // namespace rz740::sim::test
