// The sysfs scanner over trees built from data: what each kind of device
// looks like in sysfs, and the trees that a real system can leave half-made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "fake_sysfs.h"
#include "platform/linux/sysfs_scanner.h"

namespace rz740::test {
namespace {

using ::testing::ElementsAreArray;

// Like the other device paths here it is relative to sys/devices; Usb appends the port to it.
const char* const kPci = "pci0000:00/0000:00:14.0/usb1";

// "node vendor:product manufacturer|product|serial", or "node built-in".
std::string Summary(const std::string& root, const std::string& node, bool onUsb, const FoundIdentity& id) {
    // Cuts the temporary root off so that expectations can be fixed texts: root /tmp/x and node
    // /tmp/x/dev/ttyS0 leave /dev/ttyS0. If the root ends in a slash, one character less is cut,
    // which keeps the leading slash.
    std::string name = node.substr(root.size() - (root.back() == '/' ? 1 : 0));
    if (!onUsb) return name + " built-in";
    return name + " " + id.vendorId + ":" + id.productId + " " + id.manufacturer + "|" + id.product + "|" +
           id.serialNumber;
}

// The scanner's order is kept, not sorted here, so the expected lists check the order as well as
// the contents.
std::vector<std::string> SerialSummaries(const FakeSysfs& tree) {
    std::vector<std::string> out;
    for (const FoundSerialPort& p : SysfsScanner(tree.root()).SerialPorts())
        out.push_back(Summary(tree.root(), p.devicePath, p.onUsb, p.usb));
    return out;
}

std::vector<std::string> HidSummaries(const FakeSysfs& tree) {
    std::vector<std::string> out;
    // The flag is fixed to true because Summary would otherwise print "built-in" and drop the ids.
    // The Bluetooth device therefore shows its ids in the same form as the USB ones.
    for (const FoundHidInterface& h : SysfsScanner(tree.root()).HidInterfaces())
        out.push_back(Summary(tree.root(), h.devicePath, true, h.identity));
    return out;
}

// A port behind a hub is given as a nested path, such as 1-1/1-1.2, which puts the device's
// directory inside the hub's.
std::string Usb(const std::string& port) { return std::string(kPci) + "/" + port; }

// A controller as the CDC-ACM driver shows it: ttyACMn below interface 0.
void Controller(FakeSysfs& t, const std::string& port, const std::string& tty, const std::string& serial) {
    std::string device = Usb(port);
    // The vendor id is in upper case on purpose: the expected summaries say 1a2b, so they also
    // check that ids come out in lower case.
    t.UsbDevice(device, {{"idVendor", "1A2B"}, {"idProduct", "3c4d"}, {"manufacturer", "Quorvane"},
                         {"product", "RZ740 Temperature Controller"}, {"serial", serial}});
    // The interface's directory name is taken from the path returned, so it is right for nested
    // ports too: port 1-1/1-1.2 gives 1-1.2:1.0.
    std::string interface = t.UsbInterface(device, 0, "02", "01").filename().string();
    t.ClassDevice("tty", tty, device + "/" + interface);
}

// A converter with its own driver: ttyUSBn below the usb-serial port below the interface.
void Converter(FakeSysfs& t) {
    std::string device = Usb("1-3");
    t.UsbDevice(device, {{"idVendor", "0403"}, {"idProduct", "6001"}, {"manufacturer", "FTDI"},
                         {"product", "FT232R USB UART"}, {"serial", "A50285BI"}});
    t.UsbInterface(device, 0, "ff");
    // This directory adds a level between the interface and the tty. The ids lie two levels above
    // the tty's device directory instead of one, so a scanner that looked only at a fixed depth
    // would miss them.
    t.Device(device + "/1-3:1.0/ttyUSB0", "usb-serial");
    t.ClassDevice("tty", "ttyUSB0", device + "/1-3:1.0/ttyUSB0");
}

// A composite device: a HID interface, then two CDC-ACM data interfaces.
void Composite(FakeSysfs& t) {
    std::string device = Usb("1-4");
    t.UsbDevice(device, {{"idVendor", "2e8a"}, {"idProduct", "000a"}, {"manufacturer", "Maker"},
                         {"product", "Dual Port"}, {"serial", "E66138935F"}});
    // Interface 0 has no class device, so it adds no port. The ttys hang below interfaces 2 and 4,
    // and both must take their texts from the one USB device above them.
    t.UsbInterface(device, 0, "03", "00");
    t.UsbInterface(device, 2, "0a");
    t.UsbInterface(device, 4, "0a");
    t.ClassDevice("tty", "ttyACM3", device + "/1-4:1.2");
    t.ClassDevice("tty", "ttyACM4", device + "/1-4:1.4");
}

// A PC's built-in ports: one UART that answered (pnp, type 4), placeholders
// on the platform bus (type 0, or no type), and virtual terminals.
void BuiltIn(FakeSysfs& t) {
    // Of all the entries made here only ttyS0 is expected. ttyS1 and ttyS3 have type 0, ttyS2 has
    // no type file and sits on the platform bus, and the last two have no device link at all.
    t.Device("pnp0/00:05", "pnp");
    t.ClassDevice("tty", "ttyS0", "pnp0/00:05", {{"type", "4"}});
    t.Device("platform/serial8250", "platform");
    t.ClassDevice("tty", "ttyS1", "platform/serial8250", {{"type", "0"}});
    t.ClassDevice("tty", "ttyS2", "platform/serial8250");
    t.Device("platform/serial8250/serial8250:0/serial8250:0.3", "serial-base");
    t.ClassDevice("tty", "ttyS3", "platform/serial8250/serial8250:0/serial8250:0.3", {{"type", "0"}});
    t.VirtualClassDevice("tty", "tty0");
    t.VirtualClassDevice("tty", "ptmx");
}

// build fills an empty tree, and expected lists the summaries in the order in which the scanner
// must give them. The name becomes part of the test's name, so it may hold only letters, digits
// and underscores.
struct SerialCase {
    const char* name;
    std::function<void(FakeSysfs&)> build;
    std::vector<std::string> expected;
};

class SerialScan : public ::testing::TestWithParam<SerialCase> {};

TEST_P(SerialScan, FindsThePorts) {
    FakeSysfs tree;
    GetParam().build(tree);
    // ElementsAreArray compares count and order too, so an empty expected list means that no port
    // at all may be found.
    EXPECT_THAT(SerialSummaries(tree), ElementsAreArray(GetParam().expected));
}

// Ends with the bar before the serial number, so a case only adds its own: kController +
// "AB12CD34" is the whole identity.
const std::string kController = "1a2b:3c4d Quorvane|RZ740 Temperature Controller|";

// The first cases are trees of working devices; the later ones take away or spoil one part each,
// and the scan must still return what is left without failing.
INSTANTIATE_TEST_SUITE_P(
    Trees, SerialScan,
    ::testing::Values(
        SerialCase{"CdcAcmController", [](FakeSysfs& t) { Controller(t, "1-2", "ttyACM0", "AB12CD34"); },
                   {"/dev/ttyACM0 " + kController + "AB12CD34"}},
        SerialCase{"ConverterWithItsOwnDriver", Converter, {"/dev/ttyUSB0 0403:6001 FTDI|FT232R USB UART|A50285BI"}},
        SerialCase{"CompositeDeviceGivesEachInterfaceTheDevice", Composite,
                   {"/dev/ttyACM3 2e8a:000a Maker|Dual Port|E66138935F",
                    "/dev/ttyACM4 2e8a:000a Maker|Dual Port|E66138935F"}},
        SerialCase{"OnlyBuiltInPortsThatAnswered", BuiltIn, {"/dev/ttyS0 built-in"}},
        SerialCase{"PortOnAnotherBusWithoutType",
                   [](FakeSysfs& t) {
                       // Compare with ttyS2 in BuiltIn, which also lacks a type file but is
                       // dropped: there the bus is platform, here it is amba, and the port is
                       // kept.
                       t.Device("platform/soc/fe201000.serial", "amba");
                       t.ClassDevice("tty", "ttyAMA0", "platform/soc/fe201000.serial");
                   },
                   {"/dev/ttyAMA0 built-in"}},
        SerialCase{"BehindAHubAndInNaturalOrder",
                   [](FakeSysfs& t) {
                       // The hub has ids of its own, and the first controller's directory lies
                       // inside the hub's. The expected 1a2b:3c4d shows that the ids come from the
                       // nearest USB device above the port, not from the hub. As plain text
                       // ttyACM10 would sort before ttyACM2; by number it comes after.
                       t.UsbDevice(Usb("1-1"), {{"idVendor", "05e3"}, {"idProduct", "0610"}});
                       Controller(t, "1-1/1-1.2", "ttyACM10", "SECOND01");
                       Controller(t, "1-2", "ttyACM2", "FIRST001");
                   },
                   {"/dev/ttyACM2 " + kController + "FIRST001", "/dev/ttyACM10 " + kController + "SECOND01"}},
        // Older kernels make a class entry the class device's own directory, not a link to it.
        SerialCase{"ClassEntryIsADirectory",
                   [](FakeSysfs& t) {
                       t.UsbDevice(Usb("1-2"), {{"idVendor", "1a2b"}, {"idProduct", "3c4d"}, {"manufacturer", "Quorvane"},
                                                {"product", "RZ740 Temperature Controller"}, {"serial", "OLDKERN1"}});
                       t.UsbInterface(Usb("1-2"), 0, "02", "01");
                       // Link creates the missing parents, so sys/class/tty/ttyACM0 becomes a real
                       // directory here. The target counts from inside it: three steps up reach
                       // sys. The extra /./ means the path has to be resolved, not just compared
                       // as text.
                       t.Link("sys/class/tty/ttyACM0/device", "../../../devices/" + Usb("1-2") + "/./1-2:1.0");
                       // ClassDevice is not used in this case, so the node has to be made by hand.
                       // Without it the port would be left out, as in NodeGoneFromDev.
                       t.Write("dev/ttyACM0", "");
                   },
                   {"/dev/ttyACM0 " + kController + "OLDKERN1"}},
        SerialCase{"MissingTextsReadAsEmptyAndOddIdsAsNone",
                   [](FakeSysfs& t) {
                       // An id of five digits and one with letters that are not hexadecimal both
                       // count as no id, while the port itself is kept. The summary is then just
                       // its separators: a colon between two empty ids and two bars between three
                       // empty texts.
                       t.UsbDevice(Usb("1-5"), {{"idVendor", "12345"}, {"idProduct", "zz01"}});
                       t.UsbInterface(Usb("1-5"), 0, "02");
                       t.ClassDevice("tty", "ttyACM5", Usb("1-5") + "/1-5:1.0");
                   },
                   {"/dev/ttyACM5 : ||"}},
        SerialCase{"UnreadableTextReadsAsEmpty",
                   [](FakeSysfs& t) {
                       Controller(t, "1-2", "ttyACM0", "AB12CD34");
                       // A directory where a text should be: opening it works, reading it does not (even for root).
                       t.Remove("sys/devices/" + Usb("1-2") + "/product");
                       // Write creates the parents of x, so product becomes a directory. The
                       // Remove above has to come first, because a file of that name would stand
                       // in the way.
                       t.Write("sys/devices/" + Usb("1-2") + "/product/x", "");
                   },
                   {"/dev/ttyACM0 1a2b:3c4d Quorvane||AB12CD34"}},
        SerialCase{"DeviceGoneAfterTheDirectoryWasRead",
                   [](FakeSysfs& t) {
                       // The node dev/ttyACM0 stays in place after the removal, so the port must
                       // be left out because of the dangling class entry. The second controller
                       // shows that one broken entry does not end the scan.
                       Controller(t, "1-2", "ttyACM0", "GONE0001");
                       Controller(t, "1-3", "ttyACM1", "STAYS001");
                       // The class entry is still listed, but what it leads to has gone.
                       t.Remove("sys/devices/" + Usb("1-2"));
                   },
                   {"/dev/ttyACM1 " + kController + "STAYS001"}},
        SerialCase{"NodeGoneFromDev",
                   [](FakeSysfs& t) {
                       // The reverse of the case above: the sysfs side is whole and only the node
                       // is missing. There is nothing to open, so no port is reported.
                       Controller(t, "1-2", "ttyACM0", "AB12CD34");
                       t.Remove("dev/ttyACM0");
                   },
                   {}},
        SerialCase{"NoSysfsAtAll", [](FakeSysfs& t) { t.Remove("sys"); }, {}}),
    [](const ::testing::TestParamInfo<SerialCase>& info) { return info.param.name; });

// A mouse and a keyboard on USB, a keyboard's second (media) interface, and a Bluetooth device.
void Desk(FakeSysfs& t) {
    // The mouse has no serial file, so its summary ends with a bare bar. Its product id is written
    // in upper case and expected in lower case.
    std::string mouse = Usb("1-6");
    t.UsbDevice(mouse, {{"idVendor", "046d"}, {"idProduct", "C077"}, {"manufacturer", "Logitech"},
                        {"product", "USB Optical Mouse"}});
    t.UsbInterface(mouse, 0, "03", "02");
    t.Device(mouse + "/1-6:1.0/0003:046D:C077.0001", "hid");
    t.ClassDevice("hidraw", "hidraw0", mouse + "/1-6:1.0/0003:046D:C077.0001");
    std::string keyboard = Usb("1-7");
    t.UsbDevice(keyboard, {{"idVendor", "04d9"}, {"idProduct", "1702"}, {"manufacturer", "Keys"},
                           {"product", "USB Keyboard"}});
    // Under interface class 03 protocol 01 marks a keyboard, 02 a mouse and 00 neither. The two
    // interfaces of this device differ only there, so the choice has to be made for each
    // interface, not for the whole device.
    t.UsbInterface(keyboard, 0, "03", "01");
    t.UsbInterface(keyboard, 1, "03", "00");
    t.Device(keyboard + "/1-7:1.0/0003:04D9:1702.0002", "hid");
    t.ClassDevice("hidraw", "hidraw1", keyboard + "/1-7:1.0/0003:04D9:1702.0002");
    t.Device(keyboard + "/1-7:1.1/0003:04D9:1702.0003", "hid");
    t.ClassDevice("hidraw", "hidraw2", keyboard + "/1-7:1.1/0003:04D9:1702.0003");
    // There is no USB device above this one, so its identity has to come from the uevent text. The
    // ids are the last four digits of the eight-digit fields, 0000046D giving 046d; HID_NAME
    // serves as product and HID_UNIQ as serial number, and the manufacturer stays empty.
    t.Device("virtual/misc/uhid/0005:046D:B012.0004", "hid",
             {{"uevent", "DRIVER=hid-generic\nHID_ID=0005:0000046D:0000B012\nHID_NAME=MX Master 3\n"
                         "HID_UNIQ=d4:f5:47:aa:bb:cc\nMODALIAS=hid:b0005g0001v0000046Dp0000B012"}});
    t.ClassDevice("hidraw", "hidraw3", "virtual/misc/uhid/0005:046D:B012.0004");
}

TEST(HidScan, KeyboardsAreLeftOutOtherInterfacesKept) {
    FakeSysfs tree;
    Desk(tree);
    // hidraw1, the keyboard's protocol 01 interface, is the one missing, while hidraw2 on the same
    // device remains.
    EXPECT_THAT(HidSummaries(tree), ElementsAreArray({
                                        "/dev/hidraw0 046d:c077 Logitech|USB Optical Mouse|",
                                        "/dev/hidraw2 04d9:1702 Keys|USB Keyboard|",
                                        "/dev/hidraw3 046d:b012 |MX Master 3|d4:f5:47:aa:bb:cc",
                                    }));
}

TEST(HidScan, AtMostTheFirst64InterfacesAreExamined) {
    FakeSysfs tree;
    // All 70 class entries hang below this one device, which is enough because the limit counts
    // interfaces, not devices.
    tree.Device("virtual/misc/uhid/0003:1111:2222.0001", "hid", {{"uevent", "HID_ID=0003:00001111:00002222"}});
    for (int i = 0; i < 70; ++i)
        tree.ClassDevice("hidraw", "hidraw" + std::to_string(i), "virtual/misc/uhid/0003:1111:2222.0001");
    std::vector<FoundHidInterface> found = SysfsScanner(tree.root()).HidInterfaces();
    // This has to be an ASSERT, since back() on an empty vector is undefined. The last one found
    // being hidraw63 shows that the entries are put in number order before the limit cuts them: 0
    // to 63 are 64.
    ASSERT_EQ(found.size(), kMaxHidInterfaces);
    EXPECT_EQ(found.back().devicePath, tree.root() + "/dev/hidraw63");
}

TEST(HidScan, BrokenEntriesAreSkipped) {
    FakeSysfs tree;
    Desk(tree);
    tree.Remove("sys/devices/" + Usb("1-6")); // the mouse is unplugged during the scan
    // Write replaces the whole file, so the name and unique id lines go too. An unreadable HID_ID
    // does not remove the interface; it is listed with empty fields, unlike the mouse, whose
    // directory is gone and which is left out.
    tree.Write("sys/devices/virtual/misc/uhid/0005:046D:B012.0004/uevent", "HID_ID=garbage\n");
    EXPECT_THAT(HidSummaries(tree), ElementsAreArray({"/dev/hidraw2 04d9:1702 Keys|USB Keyboard|",
                                                      "/dev/hidraw3 : ||"}));
}

TEST(NaturalOrder, NumbersCompareByValue) {
    std::vector<std::string> names{"ttyS10", "ttyACM1", "ttyS2", "ttyS02x", "ttyS", "ttyACM0"};
    // 02 and 2 are equal by value, so ttyS02x follows ttyS2 only because of the x after the
    // number. Plain text order would instead give ttyS02x, ttyS10, ttyS2.
    std::sort(names.begin(), names.end(), NaturalLess);
    EXPECT_THAT(names, ElementsAreArray({"ttyACM0", "ttyACM1", "ttyS", "ttyS2", "ttyS02x", "ttyS10"}));
}

} // namespace
} // namespace rz740::test
