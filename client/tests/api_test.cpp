// The C++ API on the simulated library: values with units, refusals before
// anything is sent, the failure rule's reasons, controllers that close
// themselves, and calls from many threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "rz740/rz740.hpp"
#include "tests/support/test_directory.h"

namespace rz740 {
namespace {

using namespace rz740::literals;
using ::testing::HasSubstr;

// A bench of one emulated controller, SIM00001 on COM5, fast and exact; `faults` as the bench writes them.
std::string Bench(const std::string& faults = "") {
    // The faults are put into the JSON array as they are, so they must come with their own quotes,
    // and with commas if there are several. An empty text leaves an empty array, which means no
    // faults.
    return R"({"emulator": {"speed": 100, "noise": 0, "autotuneSeconds": 10}, "serialPorts": [{"port": "COM5",
        "usb": {"vendorId": "1a2b", "productId": "3c4d", "manufacturer": "Quorvane",
        "product": "RZ740 Temperature Controller", "serialNumber": "SIM00001"}, "line": "emulator",
        "emulator": {"faults": [)" + faults + "]}}]}";
}

// Gives each test its own directory and bench file. The library learns of a changed bench at a
// listing, so a test that swaps the bench while a controller is open calls List() after Use().
class Api : public ::testing::Test {
protected:
    void SetUp() override { Use(Bench()); }
    void TearDown() override {
        Use(R"({"serialPorts": []})"); // nothing keeps its state for the next test
        library_.List();
    }
    // Plugs in the machine of this bench from the next listing on.
    void Use(const std::string& bench) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before the library can read it.
        std::ofstream(bench_) << bench;
        setenv("RZ740_SIM_BENCH", bench_.c_str(), 1);
    }

    // The order of the members matters: bench_ is built from directory_, and the library is
    // destroyed before the directory.
    test::TestDirectory directory_{"rz740-api-test"};
    std::string bench_ = (directory_.path() / "bench.json").string();
    Library library_ = Library::Simulated(RZ740_SIM_LIBRARY);
};

// Counts the calls of one export behind the library's back.
int (*realSetTarget)(int, int, float) = nullptr;
std::atomic<int> setTargetCalls{0};
// The function table holds plain function pointers, which cannot carry state, so the counter and
// the real function are globals.
int CountingSetTarget(int handle, int channel, float value) {
    ++setTargetCalls;
    return realSetTarget(handle, channel, value);
}

TEST_F(Api, ValuesInTheirUnitsRoundTrip) {
    Controller oven = library_.Open();
    EXPECT_EQ(oven.info().name, "SIM00001");
    EXPECT_THAT(oven.Identification(), HasSubstr("SIM00001"));
    Channel ch = oven.ch2();
    ch.set_target(31.5_degC);
    // Set before the set point, whose live limit is +-max-current: 1.25 A leaves room for -0.75 A.
    ch.set_max_current(1250_mA);
    ch.set_current_setpoint(Amperes(-0.75));
    ch.set_mode(Mode::kCurrent);
    ch.set_pid(Pid{2.5, 0.4, 0.1, 0.25_s});
    EXPECT_EQ(ch.target(), 31.5_degC);
    EXPECT_EQ(ch.max_current(), 1.25_A);
    EXPECT_EQ(ch.current_setpoint(), Amperes(-0.75));
    EXPECT_EQ(ch.mode(), Mode::kCurrent);
    // The period travels as 250, because its scale is 0.001, and has to come back as the same 0.25
    // s.
    EXPECT_EQ(ch.pid().period, 0.25_s);
    EXPECT_DOUBLE_EQ(ch.pid().p, 2.5);
    EXPECT_EQ(oven.ch1().target(), 25.0_degC) << "the other channel keeps its own";
    ch.enable();
    EXPECT_TRUE(ch.enabled());
    EXPECT_TRUE(oven.status().has(codes::kStatusEnabled2));
    EXPECT_TRUE(ch.reading().enabled);
    EXPECT_EQ(oven.Monitor().channel[1].maxCurrent, 1.25_A);
    EXPECT_DOUBLE_EQ(oven.Get("brightness"), 50);
}

// One setting that must be refused. Channel 0 means that no channel is given, and the reason needs
// to be only a part of the message.
struct RefusalCase {
    const char* quantity;
    double value;
    int channel;
    const char* reason;
};

TEST_F(Api, RefusedWithTheReasonAndNothingSent) {
    Controller oven = library_.Open();
    const RefusalCase cases[] = {
        {"target", 500, 1, "target of channel 1 500 \xC2\xB0" "C is above 80 \xC2\xB0" "C, the controller's limit"},
        {"max-current", 2000, 1, "max-current takes 0 to 5 A, not 2000 A"},
        {"brightness", -1, 0, "brightness takes 0 or more, not -1"},
        {"actual", 20, 1, "actual can only be read"},
        {"target", 30, 3, "target is a quantity of channel 1 or 2, not 3"},
        {"brightness", 10, 1, "brightness is a setting of the whole device and takes no channel"},
        {"bogus", 1, 1, "no quantity named bogus"},
    };
    for (const RefusalCase& c : cases) {
        try {
            oven.Set(c.quantity, c.value, c.channel);
            ADD_FAILURE() << c.quantity << " " << c.value << " was not refused";
        } catch (const Error& e) {
            EXPECT_EQ(e.failure(), Failure::kRefused) << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.reason));
        }
    }
    // Nothing reaches the export: the checks come first.
    oven.Close();
    // This is a copy of the function table. Replacing an entry in it leaves the library's own
    // table, which the other calls use, as it was.
    client::LibraryApi counted = library_.api();
    realSetTarget = counted.SetTargetTemperature;
    counted.SetTargetTemperature = CountingSetTarget;
    Controller direct = Controller::Open(counted, "SIM00001");
    // Reset after the open, so that only the calls below are counted.
    setTargetCalls = 0;
    EXPECT_THROW(direct.ch1().set_target(500_degC), Error);
    EXPECT_THROW(direct.ch1().set_target(Celsius(NAN)), Error);
    EXPECT_EQ(setTargetCalls, 0);
    // An accepted value must raise the count to 1. Without this the 0 above would prove nothing,
    // as the counter might not be in the path at all.
    direct.ch1().set_target(30_degC);
    EXPECT_EQ(setTargetCalls, 1);
}

// One way for a reading to fail after a good open. With unplug set, the faults are not used.
struct FailureCase {
    const char* name;
    const char* faults; // of the bench plugged in after the open
    bool unplug;        // the controller is gone from the bench instead
    Failure failure;
    const char* text;
};

TEST_F(Api, EachFailureSaysWhy) {
    const FailureCase cases[] = {
        {"refusing", R"("always undefined")", false, Failure::kDeviceError, "reading target of channel 1 failed: the controller refused it"},
        {"silent", R"("always silent")", false, Failure::kNoAnswer, "the controller does not answer (time-out)"},
        {"unplugged", "", true, Failure::kNotAttached, "the controller is gone (unplugged?)"},
    };
    // Each round starts from a bench without faults, so that the open succeeds and the failure
    // comes from the read that follows.
    for (const FailureCase& c : cases) {
        Use(Bench());
        Controller oven = library_.Open("SIM00001", OpenOptions{115200, 1});
        Use(c.unplug ? R"({"serialPorts": []})" : Bench(c.faults));
        library_.List(); // the changed bench reaches the library
        try {
            oven.ch1().target();
            ADD_FAILURE() << c.name;
        } catch (const Error& e) {
            EXPECT_EQ(e.failure(), c.failure) << c.name << ": " << e.what();
            EXPECT_THAT(e.what(), HasSubstr(c.text)) << c.name;
        }
    }
}

// The channel is taken before the close and used after it, so it must notice that its controller
// is gone instead of using a stale handle.
TEST_F(Api, ControllersCloseThemselvesOnceAndRefuseCallsAfterwards) {
    {
        Controller oven = library_.Open("COM5");
        Controller moved = std::move(oven);
        EXPECT_EQ(library_.api().IsOpen("SIM00001"), 1);
        Channel ch = moved.ch1();
        moved.Close();
        moved.Close(); // twice does nothing
        try {
            ch.target();
            ADD_FAILURE() << "a closed controller answered";
        } catch (const Error& e) {
            EXPECT_EQ(e.failure(), Failure::kNotOpen);
        }
        // Opening again shows that the close freed the controller. This one is not closed by hand,
        // so the check after the block can succeed only if its destructor closes it.
        Controller reopened = library_.Open("SIM00001");
    }
    EXPECT_EQ(library_.api().IsOpen("SIM00001"), 0) << "closed when it went out of scope";
    try {
        library_.Open("NOPE0001");
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(e.failure(), Failure::kNotAttached);
        EXPECT_STREQ(e.what(), "no controller named NOPE0001");
    }
}

// Four threads share one controller while the main thread closes it. Each call must either
// complete or fail as not open; any other failure or a foreign value fails the test.
TEST_F(Api, ThreadStressOneControllerAndACloseBeforeOrAfterEachCall) {
    Controller oven = library_.Open();
    std::atomic<int> done{0}, closedOut{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Threads 0 and 2 work on channel 1 and write 20 and 22; threads 1 and 3 work on
            // channel 2 and write 21 and 23. A read may find the partner's value but not one from
            // the other channel.
            Channel ch = oven.channel(1 + t % 2);
            for (int i = 0; i < 50; ++i) {
                try {
                    ch.set_target(Celsius(20 + t));
                    double read = ch.target().value(); // this thread's value, or that of the other one on its channel
                    EXPECT_TRUE(read == 20 + t % 2 || read == 22 + t % 2) << read;
                    ++done;
                } catch (const Error& e) {
                    EXPECT_EQ(e.failure(), Failure::kNotOpen) << e.what();
                    ++closedOut;
                    return;
                }
            }
        });
    // Gives the threads time to get into their calls. Whether the close then falls among them or
    // after the last one depends on the machine, and the test accepts both.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    oven.Close();
    // The threads use the controller and the counters by reference, so they must end before these
    // go out of scope.
    for (std::thread& t : threads) t.join();
    EXPECT_GT(done + closedOut, 0);
}

} // namespace
} // namespace rz740
