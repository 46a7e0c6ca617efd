// Why a port cannot be opened, as the client tells a Linux user: a pseudo-terminal
// held with a lock, a node that is gone, a node without permission.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rz740/client/host.h"

namespace rz740::client {
namespace {

using ::testing::HasSubstr;

// Flock belongs to the open file description, so a lock taken through holder also blocks a
// descriptor opened afresh in this same process. That lets one test play both programs.
TEST(ExplainOpenFailure, PortLockedByAnotherProgramIsNamedHeld) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    // The slave side cannot be opened until the master has been granted and unlocked, so these
    // calls come before ptsname and open.
    ASSERT_EQ(unlockpt(master), 0);
    std::string port = ptsname(master);
    int holder = open(port.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    // Holder already has the port open here, so this shows that being open elsewhere is not
    // enough: only the lock makes a port count as held.
    EXPECT_EQ(ExplainOpenFailure(port), "") << "a free port has nothing to explain";
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_THAT(ExplainOpenFailure(port), HasSubstr(port + " is held by another program"));
    close(holder);
    close(master);
}

TEST(ExplainOpenFailure, GoneNodeAndNoNodeAtAll) {
    EXPECT_THAT(ExplainOpenFailure("/dev/rz740-no-such-port"), HasSubstr("is gone"));
    EXPECT_EQ(ExplainOpenFailure("COM5"), "") << "not a device node";
}

TEST(ExplainOpenFailure, NodeWithoutPermissionNamesTheGroup) {
    if (geteuid() == 0) GTEST_SKIP() << "root may open any node";
    std::string node = (std::filesystem::temp_directory_path() / ("rz740-node-" + std::to_string(getpid()))).string();
    std::ofstream(node) << "";
    // Mode 0 takes the permission bits from the owner as well, so the test's own user is refused.
    chmod(node.c_str(), 0);
    EXPECT_THAT(ExplainOpenFailure(node), HasSubstr("add yourself to the dialout group"));
    std::filesystem::remove(node);
}

// A by-id link, and a link to that link, lead to the node; anything else
// leads nowhere.
TEST(ResolvedDevicePath, FollowsLinksToTheNode) {
    namespace fs = std::filesystem;
    // The process id keeps runs at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("rz740-links-" + std::to_string(getpid()));
    fs::create_directories(dir / "by-id");
    std::ofstream(dir / "ttyACM0") << "";
    // A relative link target counts from the link's own directory, so ../ttyACM0 leaves by-id and
    // reaches the node in dir.
    fs::create_symlink("../ttyACM0", dir / "by-id" / "usb-S1-if00");
    fs::create_symlink(dir / "by-id" / "usb-S1-if00", dir / "rz740");
    fs::create_symlink(dir / "no-such-node", dir / "dangling");
    // The temporary directory may itself lie behind a link, so the expected path is resolved too
    // before the comparison.
    std::string node = fs::canonical(dir / "ttyACM0").string();
    EXPECT_EQ(ResolvedDevicePath((dir / "by-id" / "usb-S1-if00").string()), node);
    EXPECT_EQ(ResolvedDevicePath((dir / "rz740").string()), node);
    EXPECT_EQ(ResolvedDevicePath((dir / "dangling").string()), "");
    EXPECT_EQ(ResolvedDevicePath("by-id/usb-S1-if00"), "") << "a relative text is a name, not a path";
    EXPECT_EQ(ResolvedDevicePath("SIM00001"), "");
    EXPECT_EQ(ResolvedDevicePath(""), "");
    fs::remove_all(dir);
}

} // namespace
} // namespace rz740::client
