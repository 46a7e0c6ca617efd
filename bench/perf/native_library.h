// The native Linux library, linked in: the exports over the Linux platform,
// reading a fake sysfs tree (tests/linux/fake_sysfs.h) in which N controllers
// sit on CDC-ACM ports, so that List runs the real sysfs scan and Open and
// every exchange the real termios seam.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace rz740 {
class LinuxPlatform;
namespace test {
class FakeSysfs;
}
} // namespace rz740

namespace rz740::bench {

class NativeLibrary {
public:
    // A tree of `ports` controllers BENCH000...; their device nodes lead to
    // the given terminals, or are plain files (enough for List) without.
    explicit NativeLibrary(int ports, const std::vector<std::string>& terminals = {});
    ~NativeLibrary(); // closes what it opened and puts the system's platform back
    NativeLibrary(const NativeLibrary&) = delete;
    NativeLibrary& operator=(const NativeLibrary&) = delete;

    // The tree's root directory ("/" of the fake system).
    std::string root() const;
    // List through the export on this tree; true when it found every controller.
    bool List();
    // Opens every controller by its serial number; false when one would not open.
    bool OpenAll();
    // The handle of controller i (after OpenAll).
    int handle(std::size_t i) const { return handles_[i]; }
    // One GetActualTemperature on controller i.
    bool Query(std::size_t i) const;

private:
    int ports_;
    std::unique_ptr<test::FakeSysfs> tree_;
    std::unique_ptr<LinuxPlatform> platform_;
    std::vector<int> handles_;
    std::vector<char> listing_;
};

// The serial number of controller i: BENCH000, BENCH001, ...
std::string BenchSerial(std::size_t i);

} // namespace rz740::bench
