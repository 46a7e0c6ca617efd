// A controller that lives on in a state file: what one line writes, another
// line on the same file (another process) reads; wall-clock time between them
// passes; concurrent writers lose nothing; a damaged file starts afresh; a
// removal of the state waits for the command that holds its lock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "sim/state_file.h"

namespace rz740::sim {
namespace {

// Gives each test a path for a state file that does not exist yet. The directory is named by
// process id alone, so tests run in one process share the name, and TearDown has to remove it or
// the next test would begin with a leftover state.
class StateFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("rz740-state-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "state.json").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    static emu::ControllerOptions Exact() {
        emu::ControllerOptions o;
        o.noiseAmplitude = 0;
        return o;
    }
    // The line must accept the whole command, carriage return included. No caller here passes now,
    // so it stays 0, and time passes only through the wall-clock stamp kept in the file. A failed
    // ASSERT leaves this helper but not the test that called it.
    static void Send(PersistentEmulatorLine& line, const std::string& command, std::int64_t now = 0) {
        ASSERT_EQ(line.Written(command.data(), command.size(), now), static_cast<long>(command.size()));
    }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(StateFile, SnapshotTextRoundTripsAndRefusesDamage) {
    emu::ControllerSnapshot s;
    s.channels[1].settings.targetTenths = 315;
    s.channels[0].tune = {emu::kTuneDone, 100, 1234, true, {320, 45, 80, 0}};
    s.device.brightness = 7;
    s.modelMs = 99;
    auto back = ParseSnapshot(SnapshotText(s, 42));
    ASSERT_TRUE(back);
    // The second member is the wall-clock stamp in milliseconds that was handed to SnapshotText.
    EXPECT_EQ(back->second, 42);
    EXPECT_EQ(back->first.channels[1].settings.targetTenths, 315);
    EXPECT_EQ(back->first.channels[0].tune.result.kpHundredths, 320);
    EXPECT_EQ(back->first.device.brightness, 7);
    EXPECT_EQ(back->first.modelMs, 99);
    std::string text = SnapshotText(s, 42);
    // Four kinds of damage: an empty file, a text cut in half, an object with format 2 and nothing
    // else, and JSON whose top level is an array.
    for (const std::string& bad : {std::string(), text.substr(0, text.size() / 2), std::string("{\"format\": 2}"),
                                   std::string("[1,2]")})
        EXPECT_FALSE(ParseSnapshot(bad)) << bad;
}

TEST_F(StateFile, SecondLineSeesWhatTheFirstStored) {
    {
        // The scope destroys this line before the second one is made, so the value can travel only
        // through the file.
        PersistentEmulatorLine first(path_, Exact());
        Send(first, "TSET1=315\r");
    }
    PersistentEmulatorLine second(path_, Exact());
    EXPECT_EQ(second.controller().channel(1).settings.targetTenths, 250); // nothing read before a command
    // This command touches only the brightness, yet it makes the line load the file first, so the
    // stored 315 replaces the factory 250 as well.
    Send(second, "BRIGHT=7\r");
    EXPECT_EQ(second.controller().channel(1).settings.targetTenths, 315);
    EXPECT_EQ(second.controller().device().brightness, 7);
}

TEST_F(StateFile, WallClockTimeBetweenProcessesPasses) {
    emu::ControllerSnapshot s;
    // The snapshot's array counts channels from 0 and channel() counts from 1, so channels[0] here
    // is channel(1) below. Its target of 400 tenths is 40.0 degrees.
    s.channels[0].enabled = 1;
    s.channels[0].settings.targetTenths = 400;
    // 600000 ms is ten minutes. The first command has to make up for that time: the enabled
    // channel has reached 40.0, while the other, not enabled, is still at 25.0.
    auto tenMinutesAgo = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count() - 600000;
    std::ofstream(path_) << SnapshotText(s, tenMinutesAgo);
    PersistentEmulatorLine line(path_, Exact());
    Send(line, "TACT1?\r");
    EXPECT_NEAR(line.controller().channel(1).temperature, 40.0, 0.2);
    EXPECT_NEAR(line.controller().channel(2).temperature, 25.0, 0.2);
}

TEST_F(StateFile, DamagedFileStartsFromTheFactoryState) {
    std::ofstream(path_) << "{\"format\": 1, \"chan";
    PersistentEmulatorLine line(path_, Exact());
    line.controller().channel(1).settings.targetTenths = 999; // not what the file says: the factory state wins
    Send(line, "TSET2=300\r");
    EXPECT_EQ(line.controller().channel(1).settings.targetTenths, 250);
    // The command also rewrote the damaged file, which must now parse and hold the new target.
    std::ifstream in(path_);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto saved = ParseSnapshot(text);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->first.channels[1].settings.targetTenths, 300);
}

TEST_F(StateFile, ConcurrentWritersLoseNothing) {
    constexpr int kRounds = 60;
    // Each writer counts its own setting up to 60 through its own line. The file holds the
    // settings of both, so a command that loaded, changed and saved without excluding the other
    // could put back an older value of the other's setting. A final update lost that way would
    // leave a number below 60.
    auto writer = [&](const std::string& stem) {
        PersistentEmulatorLine line(path_, Exact());
        for (int i = 1; i <= kRounds; ++i) Send(line, stem + std::to_string(i) + "\r");
    };
    std::thread a(writer, "BRIGHT=");
    std::thread b(writer, "TSET2=");
    a.join();
    b.join();
    PersistentEmulatorLine reader(path_, Exact());
    // A line reads the file only when a command arrives, so this query comes before the checks.
    Send(reader, "ST?\r");
    EXPECT_EQ(reader.controller().device().brightness, kRounds);
    EXPECT_EQ(reader.controller().channel(2).settings.targetTenths, kRounds);
}

TEST_F(StateFile, RemovalWaitsForTheLockAndLeavesTheFactoryState) {
    {
        PersistentEmulatorLine line(path_, Exact());
        Send(line, "TSET1=315\r");
    }
    auto held = LockStateFile(path_); // another process in the middle of a command
    ASSERT_TRUE(held);
    // The removal blocks while this thread holds the lock, so it needs a thread of its own.
    // Without launch::async it might be deferred, and wait_for would then report deferred instead
    // of timeout.
    auto removal = std::async(std::launch::async, [&] { return RemoveStateFile(path_); });
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
    // What that command saves before it lets go is what the removal removes.
    emu::ControllerSnapshot saved;
    saved.channels[0].settings.targetTenths = 400;
    // Written straight to the file, because a command sent through a line would need the lock that
    // this test is holding.
    std::ofstream(path_) << SnapshotText(saved, 0);
    held.reset();
    // The 60 s is only a ceiling for a slow machine; the wait ends as soon as the removal does.
    ASSERT_EQ(removal.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(removal.get());
    EXPECT_FALSE(std::filesystem::exists(path_));
    EXPECT_FALSE(RemoveStateFile(path_)); // nothing left to remove
    PersistentEmulatorLine next(path_, Exact());
    Send(next, "ST?\r");
    // 250 is the factory value; 315 or 400 would mean that one of the earlier states had survived.
    EXPECT_EQ(next.controller().channel(1).settings.targetTenths, 250);
}

} // namespace
} // namespace rz740::sim
