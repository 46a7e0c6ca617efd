// rz740ctl's POSIX host calls: what a device node is, read from stat and a
// sysfs tree (a fake one, built from data, for the USB serial port).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "host.h"
#include "tests/linux/fake_sysfs.h"
#include "tests/support/test_directory.h"

namespace rz740ctl {
namespace {

TEST(DeviceNodeFacts, FromTheNodeAndSysfs) {
    rz740::test::TestDirectory dir{"rz740ctl-node"};
    std::string file = (dir.path() / "log.csv").string();
    std::ofstream(file) << "x";
    EXPECT_FALSE(DeviceNodeFacts("COM5")) << "no node's path";
    EXPECT_FALSE(DeviceNodeFacts("SIM00001"));
    EXPECT_EQ(DeviceNodeFacts((dir.path() / "ttyACM0").string())->type, NodeFacts::Type::Missing);
    EXPECT_EQ(DeviceNodeFacts(file + "/ttyACM0")->type, NodeFacts::Type::Missing) << "below a file";
    EXPECT_EQ(DeviceNodeFacts(file)->type, NodeFacts::Type::File);
    EXPECT_EQ(DeviceNodeFacts(dir.path().string())->type, NodeFacts::Type::Directory);
    EXPECT_EQ(DeviceNodeFacts("/dev/null")->type, NodeFacts::Type::CharacterDevice);

    // /dev/null's numbers (1:3) lead, in this tree, to the serial port of a USB converter.
    rz740::test::FakeSysfs sys;
    const std::string usb = "pci0000:00/0000:00:14.0/usb1/1-2";
    sys.UsbDevice(usb, {{"idVendor", "0403"}, {"idProduct", "6001"}, {"manufacturer", "FTDI"}, {"product", "FT232R USB UART"}});
    sys.UsbInterface(usb, 0, "ff");
    std::filesystem::path tty = sys.ClassDevice("tty", "ttyUSB0", usb + "/1-2:1.0/ttyUSB0");
    sys.Link((tty.lexically_relative(sys.root()) / "subsystem").string(), sys.root() + "/sys/class/tty");
    sys.Link("sys/dev/char/1:3", tty);
    std::optional<NodeFacts> converter = DeviceNodeFacts("/dev/null", sys.root());
    ASSERT_TRUE(converter);
    EXPECT_EQ(converter->subsystem, "tty");
    EXPECT_EQ(converter->kernelName, "ttyUSB0");
    EXPECT_TRUE(converter->usb);
    EXPECT_EQ(converter->vendorId + ":" + converter->productId, "0403:6001");
    EXPECT_EQ(converter->product, "FT232R USB UART");
    EXPECT_EQ(NotAControllerMessage("/dev/ttyUSB0", *converter),
              "/dev/ttyUSB0 is the serial port of USB device 0403:6001 (FTDI FT232R USB UART), not an RZ740 controller");

    // A built-in port: no USB device above it.
    std::filesystem::path builtIn = sys.ClassDevice("tty", "ttyS0", "pnp0/00:00/tty/ttyS0");
    sys.Link((builtIn.lexically_relative(sys.root()) / "subsystem").string(), sys.root() + "/sys/class/tty");
    sys.Link("sys/dev/char/1:3", builtIn);
    std::optional<NodeFacts> serial = DeviceNodeFacts("/dev/null", sys.root());
    ASSERT_TRUE(serial);
    EXPECT_FALSE(serial->usb);
    EXPECT_EQ(serial->kernelName, "ttyS0");
}

} // namespace
} // namespace rz740ctl
