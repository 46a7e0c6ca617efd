// The bench file on POSIX systems: only a regular file of bounded size is read.
#include <sys/stat.h>

#include <filesystem>

#include "sim/bench_file.h"
#include "sim/state_file.h"
#include "sim_fixture.h"

namespace rz740::sim::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using BenchFile = SimFixture;

// A FIFO would hang List and a device would never end: each is refused at once, in one line.
TEST_F(BenchFile, OnlyARegularFileOfBoundedSizeIsRead) {
    std::filesystem::path kept = benchPath_;
    std::filesystem::path fifo = dir_ / "fifo", huge = dir_ / "huge.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    benchPath_ = huge;
    WriteBench("{}");
    std::filesystem::resize_file(huge, kMaxBenchBytes + 1);
    const std::pair<std::filesystem::path, const char*> cases[] = {{fifo, "is not a regular file"},
                                                                   {"/dev/zero", "is not a regular file"},
                                                                   {dir_, "is not a regular file"},
                                                                   {huge, "is larger than 8388608 bytes"}};
    for (const auto& [path, says] : cases) {
        complaints_.clear();
        benchPath_ = path;
        EXPECT_TRUE(ListNames().empty()) << path;
        ASSERT_EQ(complaints_.size(), 1u) << path;
        EXPECT_THAT(complaints_[0], HasSubstr(path.string() + ": " + says));
    }
    benchPath_ = kept;
    EXPECT_THAT(ListNames(), ElementsAre("SIM00001"));
}

// A FIFO where a state file should be is read as no state, at once: the controller starts afresh.
TEST_F(BenchFile, AStateFileThatIsAFifoDoesNotHangTheWrite) {
    std::filesystem::path fifo = dir_ / "state.json";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    PersistentEmulatorLine line(fifo.string(), emu::ControllerOptions{});
    EXPECT_EQ(line.Written("TSET1=300\r", 10, 0), 10);
    EXPECT_EQ(line.controller().channel(1).settings.targetTenths, 300);
}

} // namespace
} // namespace rz740::sim::test
