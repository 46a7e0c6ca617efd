// One object per controller, seen through the exports: a handle reaches only
// the link it opened. After its controller moved to another port (or was
// closed and opened again), an old handle fails as a closed port does and its
// Close touches nothing; an open that races a move never ends on the old
// port; and neither List nor Close waits for an exchange in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RZ740COMMANDLIB_win32.h"
#include "support/virtual_fixture.h"

namespace rz740::test {
namespace {

constexpr const char* kMoving = "MOVE0001";

class DeviceOwnership : public VirtualMachineTest {
protected:
    // A controller with this serial number on com, behind line.
    void Plug(const std::string& serial, const std::string& com, std::shared_ptr<VirtualLine> line) {
        vm.AddUsbSerialDevice({0x1a2b, 0x3c4d, kMaker, kProduct, serial, com}, std::move(line));
    }
    // The moving controller's COM node now names `to`, and its line stands there.
    void Move(const std::string& to) {
        vm.portNodes[0].friendlyName = Utf16("USB Serial Device (" + to + ")");
        vm.serial.Attach(to, moving);
    }
    int ListNow() {
        char listing[1024] = {};
        return List(listing, sizeof listing);
    }
    // The identification the handle's controller gives, or "failed".
    std::string IdOf(int handle) {
        moving->Reply("MOVE0001 V1.0\r>");
        char id[256] = {};
        return GetId(handle, id) == 0 ? std::string(id) : "failed";
    }

    std::shared_ptr<ScriptedLine> moving = std::make_shared<ScriptedLine>();
};

// The sequence of the fault: open, the controller shows on another port, open
// again, then the stale handle's Close.
TEST_F(DeviceOwnership, AStaleHandleClosesNothingAndNamesNothing) {
    Plug(kMoving, "COM6", moving);
    ASSERT_EQ(ListNow(), 1);
    ASSERT_EQ(Open(kMoving, 115200, 1), 0);
    Move("COM9");
    auto other = std::make_shared<ScriptedLine>();
    Plug("OTHER001", "COM6", other);
    ASSERT_EQ(ListNow(), 2);

    EXPECT_EQ(IsOpen(kMoving), 0) << "the link on the old port was let go of";
    EXPECT_EQ(GetHandle(kMoving), -1) << "handle 0 no longer reaches its controller";
    ASSERT_EQ(Open(kMoving, 115200, 1), 1);
    EXPECT_EQ(Close(0), 0);
    EXPECT_EQ(IsOpen(kMoving), 1) << "the stale handle's Close closed the new handle's port";
    EXPECT_EQ(GetHandle(kMoving), 1);
    EXPECT_EQ(IdOf(1), "MOVE0001 V1.0\r");
    EXPECT_EQ(vm.serial.OpenHandleCount(), 1u);
    EXPECT_TRUE(other->writes.empty()) << "a byte reached the device on the old port";
}

// Three handles, two moves: every old handle fails without a byte sent
// anywhere, and neither old Close touches the live handle.
TEST_F(DeviceOwnership, ThreeHandlesAndTwoMovesLeaveOnlyTheLastOneLive) {
    Plug(kMoving, "COM6", moving);
    ASSERT_EQ(ListNow(), 1);
    std::vector<std::shared_ptr<ScriptedLine>> others;
    const char* ports[] = {"COM9", "COM11"};
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(Open(kMoving, 115200, 1), k);
        EXPECT_EQ(IdOf(k), "MOVE0001 V1.0\r");
        if (k == 2) break;
        std::string left = k == 0 ? "COM6" : ports[0];
        Move(ports[k]);
        others.push_back(std::make_shared<ScriptedLine>());
        Plug("OTHER00" + std::to_string(k), left, others.back());
        ASSERT_EQ(ListNow(), 2 + k);
        EXPECT_EQ(IsOpen(kMoving), 0);
    }
    const std::size_t writesBefore = moving->writes.size();
    for (int stale : {0, 1}) {
        int value = -7;
        EXPECT_EQ(GetBrightness(stale, &value), -1);
        EXPECT_EQ(value, -7);
        EXPECT_EQ(SetTargetTemperature(stale, 1, 20.0f), -1);
    }
    EXPECT_EQ(moving->writes.size(), writesBefore) << "a stale handle sent a command";
    EXPECT_EQ(GetHandle(kMoving), 2);
    EXPECT_EQ(Close(0), 0);
    EXPECT_EQ(Close(1), 0);
    EXPECT_EQ(IsOpen(kMoving), 1);
    EXPECT_EQ(IdOf(2), "MOVE0001 V1.0\r");
    for (const auto& other : others) EXPECT_TRUE(other->writes.empty()) << "a byte reached a device on an old port";
    EXPECT_EQ(Close(2), 0);
    EXPECT_EQ(IsOpen(kMoving), 0);
    EXPECT_EQ(vm.serial.OpenHandleCount(), 0u);
}

// A serial seam whose Open of one path waits until the test lets it go on:
// the OS open that another thread's List overtakes.
class HeldOpenSerial : public SerialApi {
public:
    HeldOpenSerial(SerialApi& inner, std::string heldPath) : inner_(inner), heldPath_(std::move(heldPath)) {}

    SerialPortHandle Open(const char* devicePath, OpenFailure* failure) override {
        if (heldPath_ == devicePath) {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
        }
        return inner_.Open(devicePath, failure);
    }
    void WaitUntilEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    DevicePathRule PathRule() const override { return inner_.PathRule(); }
    bool Configure(SerialPortHandle p, const SerialSettings& s) override { return inner_.Configure(p, s); }
    void CloseHandleOnly(SerialPortHandle p) override { inner_.CloseHandleOnly(p); }
    void Purge(SerialPortHandle p, int which) override { inner_.Purge(p, which); }
    long Write(SerialPortHandle p, const char* b, unsigned long n) override { return inner_.Write(p, b, n); }
    long Waiting(SerialPortHandle p) override { return inner_.Waiting(p); }
    long WaitReadable(SerialPortHandle p, std::int64_t deadline, std::uint32_t spin) override {
        return inner_.WaitReadable(p, deadline, spin);
    }
    long Read(SerialPortHandle p, char* d, unsigned long n) override { return inner_.Read(p, d, n); }
    void Close(SerialPortHandle p) override { inner_.Close(p); }
    bool CanonicalName(const char* t, char* n, std::size_t s) override { return inner_.CanonicalName(t, n, s); }
    std::int64_t NowMilliseconds() override { return inner_.NowMilliseconds(); }
    std::int64_t NowMicroseconds() override { return inner_.NowMicroseconds(); }

private:
    SerialApi& inner_;
    const std::string heldPath_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false, released_ = false;
};

// While Open is inside the OS open of COM6, a List moves the controller to
// COM9 and another device takes COM6. The open ends on COM9: the port the
// listing names and the port the handle leads to agree, and the device now
// on COM6 hears nothing.
TEST_F(DeviceOwnership, AnOpenThatRacesAMoveEndsOnTheNewPort) {
    Plug(kMoving, "COM6", moving);
    ASSERT_EQ(ListNow(), 1);
    HeldOpenSerial held(vm.serial, "COM6");
    vm.platform().serial = &held;
    std::future<int> opening = std::async(std::launch::async, [] { return Open(kMoving, 115200, 1); });
    held.WaitUntilEntered();
    Move("COM9");
    auto other = std::make_shared<ScriptedLine>();
    Plug("OTHER001", "COM6", other);
    std::future<int> listed = std::async(std::launch::async, [this] { return ListNow(); });
    EXPECT_EQ(listed.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "List waited for the open";
    held.Release();
    EXPECT_EQ(listed.get(), 2);
    ASSERT_EQ(opening.get(), 0);

    char listing[1024] = {};
    ASSERT_EQ(List(listing, sizeof listing), 2);
    EXPECT_NE(std::string(listing).find("MOVE0001,1a2b&3c4d&" + std::string(kProduct) + "&" + kMaker + "&COM9&COM"),
              std::string::npos)
        << listing;
    EXPECT_EQ(IdOf(0), "MOVE0001 V1.0\r");
    EXPECT_EQ(vm.serial.openedPaths, (std::vector<std::string>{"COM6", "COM9"}));
    EXPECT_EQ(vm.serial.OpenHandleCount(), 1u) << "the stale open of COM6 was not closed";
    EXPECT_TRUE(other->writes.empty()) << "a byte reached the device now on COM6";
    vm.platform().serial = &vm.serial;
}

// A line that tells when a command was written, and never answers it.
class SilentLine : public ScriptedLine {
public:
    long Written(const char* bytes, std::size_t count, std::int64_t now) override {
        long n = ScriptedLine::Written(bytes, count, now);
        written = true;
        return n;
    }
    std::atomic<bool> written{false};
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Exchanges of 5 s (a silent controller, a 5 s time-out) are in flight on a
// controller that moves and on one that is unplugged; a List that moves and
// removes them, and the Close of both handles, return long before the
// exchanges end. The exchanges end on their own handles, which close then.
TEST_F(DeviceOwnership, ListAndCloseDoNotWaitForAnExchangeInFlight) {
    constexpr int kExchangeSeconds = 5;
    constexpr double kBound = 1.0; // generous; the exchange takes five times as long
    vm.serial.clock = VirtualSerial::Clock::Steady;
    auto movingLine = std::make_shared<SilentLine>();
    auto vanishingLine = std::make_shared<SilentLine>();
    Plug(kMoving, "COM6", movingLine);
    Plug("GONE0001", "COM7", vanishingLine);
    ASSERT_EQ(ListNow(), 2);
    ASSERT_EQ(Open(kMoving, 115200, kExchangeSeconds), 0);
    ASSERT_EQ(Open("GONE0001", 115200, kExchangeSeconds), 1);
    auto query = [](int handle) {
        int value = 0;
        return std::async(std::launch::async, [handle, value]() mutable { return GetBrightness(handle, &value); });
    };
    std::future<int> movingQuery = query(0), vanishingQuery = query(1);
    while (!movingLine->written || !vanishingLine->written) std::this_thread::yield();

    // The moving controller's node names COM9; the other one is unplugged.
    vm.portNodes[0].friendlyName = u"USB Serial Device (COM9)";
    vm.serial.Attach("COM9", movingLine);
    vm.portNodes.erase(vm.portNodes.begin() + 1);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ListNow(), 1);
    EXPECT_LT(SecondsSince(start), kBound) << "List waited for an exchange";
    EXPECT_EQ(IsOpen(kMoving), 0);
    EXPECT_EQ(IsOpen("GONE0001"), -2);

    start = std::chrono::steady_clock::now();
    EXPECT_EQ(Close(0), 0);
    EXPECT_EQ(Close(1), 0);
    EXPECT_LT(SecondsSince(start), kBound) << "Close waited for an exchange";
    // The moved controller opens at once on its new port, which no exchange holds.
    start = std::chrono::steady_clock::now();
    ASSERT_EQ(Open(kMoving, 115200, kExchangeSeconds), 2);
    EXPECT_LT(SecondsSince(start), kBound);

    EXPECT_EQ(movingQuery.get(), -1);
    EXPECT_EQ(vanishingQuery.get(), -1);
    EXPECT_EQ(vm.serial.OpenHandleCount(), 1u) << "a link let go of during its exchange stayed open after it";
}

// A Close while an exchange runs on the same port, then an Open of that port:
// the old handle still holds the port, so the Open waits for its exchange,
// but no longer than its own time-out.
TEST_F(DeviceOwnership, AnOpenWaitsForTheClosedHandlesExchangeUpToItsTimeOut) {
    vm.serial.clock = VirtualSerial::Clock::Steady;
    auto line = std::make_shared<SilentLine>();
    Plug(kMoving, "COM6", line);
    ASSERT_EQ(ListNow(), 1);
    ASSERT_EQ(Open(kMoving, 115200, 2), 0);
    std::future<int> busy = std::async(std::launch::async, [] {
        int value = 0;
        return GetBrightness(0, &value);
    });
    while (!line->written) std::this_thread::yield();
    ASSERT_EQ(Close(0), 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Open(kMoving, 115200, 1), -1) << "the port is still held by the exchange";
    double waited = SecondsSince(start);
    EXPECT_GE(waited, 0.9);
    EXPECT_LT(waited, 1.8) << "Open waited beyond its own time-out";
    EXPECT_EQ(busy.get(), -1);
    EXPECT_EQ(Open(kMoving, 115200, 1), 1) << "once the exchange ended, the port is free";
}

} // namespace
} // namespace rz740::test
