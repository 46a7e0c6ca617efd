// One attached device, as one object that every holder shares (the table,
// the Instruments opened on it, an exchange in flight), and the open port it
// owns. Nothing of it is copied and written back.
//
// Threads and what guards what:
// - a Device's identity (id, kind, the texts it reported) is const once made;
// - its port, its name, its move count and whether it was removed are written
//   by the merge only, holding both the table lock and the device's mutex, and
//   read under either;
// - its current link and the generation count are guarded by the device's
//   mutex, which is held only for a few instructions and never while a port
//   is opened, read or closed; a link's count of users (atomic) is counted
//   up under it and down without it (Device::Done);
// - a Link's handle, buffers, time-out and line state are guarded by the
//   link's own mutex, held across one exchange and by the close.
// Order: table lock, then a device's mutex, then nothing; a link's mutex is
// taken with no table lock or device mutex held.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/serial_api.h"
#include "platform/wait_policy.h"

namespace rz740 {

// What a record describes. kAnyKind is a filter that accepts every kind; it
// is no kind of its own, so a filter for USB devices finds only USB devices.
enum DeviceKind : std::int32_t { UsbDevice = 0, SerialPort = 1, HidDevice = 2 };
constexpr std::int32_t kAnyKind = -1;

constexpr bool KindMatches(std::int32_t kind, std::int32_t filter) { return filter == kAnyKind || kind == filter; }

// A device as a discovery stage finds it: fixed-size, NUL-terminated fields,
// copied by value into the FreshTable.
struct DeviceRecord {
    std::int32_t kind = UsbDevice;
    char vendorId[5] = {};
    char productId[5] = {};
    char manufacturer[255] = {};
    char product[255] = {};
    char serialNumber[255] = {};
    char port[255] = {};
};

constexpr std::size_t kLinkBufferSize = 1048576;
using PortNameText = char[sizeof(DeviceRecord::port)];

// What the next exchange on a link must do before it writes.
enum class LineState : std::uint8_t {
    kSettled,   // nothing is known to be on its way
    kUnsettled, // the last reply could not be trusted: read until the line is quiet
    kReplyDue,  // the last exchange ended before its reply did: wait for it, then for quiet
};

// An open serial port. Its Device owns it; an exchange in flight shares it,
// counted as one of its users. Once the device lets go of it (a close, a
// move, a removal), no new exchange starts on it, and whoever lets go of it
// last closes it: the device when it has no user, else its last user.
struct Link {
    Link(SerialPortHandle openHandle, std::int32_t timeout, std::string_view portName);
    ~Link() { Close(); }
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    // Closes the port and frees both buffers, once; call it holding mutex, or
    // when no exchange uses the link.
    void Close();
    // Close, by whoever lets go of the link last, then tells those who wait
    // for it (WaitClosed); once only, whoever else calls it too.
    void CloseAndSignal();
    // Waits until CloseAndSignal has run, or the deadline; whether it has.
    bool WaitClosed(std::chrono::steady_clock::time_point deadline);
    // Lets the handle go without closing it (at unload, when no port may be closed).
    void Forsake() { handle = nullptr; }
    // Both buffers, or false (nothing allocated) when memory ran out.
    bool AllocateBuffers();

    PortNameText port = {};       // the port it was opened on, for the trace
    std::uint64_t generation = 0; // given by its device at installation; constant afterwards
    std::mutex mutex;             // held across one exchange, and by the close
    std::atomic<bool> retired{false}; // its device let go of it: no exchange starts on it any more
    std::atomic<int> users{0};    // exchanges sharing it; counted up under its device's mutex
    std::atomic<bool> closing{false}; // taken by the one that closes it, of those who may

    // Guarded by mutex:
    SerialPortHandle handle = nullptr;
    std::int32_t timeoutSeconds = 0;
    std::unique_ptr<char[]> readBuffer;  // kLinkBufferSize bytes
    std::unique_ptr<char[]> replyBuffer; // kLinkBufferSize bytes
    LineState line = LineState::kSettled;
    std::int64_t unsettledAfterMs = 0; // how long the reply took that left the line unsettled
    WaitHistory waits;                 // how long this port's recent waits for bytes took

private:
    std::mutex closedMutex; // guards closed only: a waiter never waits for an exchange's mutex
    bool closed = false;
    std::condition_variable closedSignal;
};

class Device {
public:
    // A device that a refresh found, entering the table with this id. It is
    // named by its serial number when that has 4 characters or more, else by
    // its port.
    Device(std::int32_t id, const DeviceRecord& found);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Identity: what the device reported when it was found.
    std::int32_t id() const { return id_; }
    std::int32_t kind() const { return found_.kind; }
    const DeviceRecord& found() const { return found_; } // its port field: where it was first found
    std::string_view reportedSerial() const;

    // Where it is now, and the listing's name for it (see the guards above).
    std::string_view port() const;
    std::string_view name() const;
    // Written by the merge, under the table lock: the device is now on port.
    // Its link led to the old port, which may now lead elsewhere: the device
    // lets go of it, and when no exchange uses it, it goes into toClose, for
    // the caller to close (CloseAndSignal) once the table lock is released.
    void MoveTo(std::string_view port, std::vector<std::shared_ptr<Link>>& toClose);
    // Written by the merge, under the table lock: the device is gone; its link is let go of likewise.
    void Remove(std::vector<std::shared_ptr<Link>>& toClose);

    // The current link when it is of this generation, counted as in use
    // until Done; null otherwise. CurrentLinkInUse: whatever its generation.
    std::shared_ptr<Link> Use(std::uint64_t generation);
    std::shared_ptr<Link> CurrentLinkInUse();
    // The end of a use: the last user of a link that the device let go of
    // closes it. Takes no lock (the device's own may be held elsewhere).
    static void Done(Link& link);
    // Whether the current link is of this generation; whether there is one at all.
    bool HasLink(std::uint64_t generation) const;
    bool IsOpen() const;
    // The generation of the current link; 0 when closed.
    std::uint64_t CurrentGeneration() const;
    // For tests: the current link as it stands (not counted as in use).
    std::shared_ptr<Link> CurrentLink() const;

    // The port an open should open, and the count of moves that it must
    // still see when it installs its link; false when the device was removed
    // or is open already.
    bool PortToOpen(PortNameText& port, std::uint64_t& moves) const;
    enum class Installed { kYes, kMoved, kRefused };
    // Makes link the device's current one, with the next generation, when
    // the device is still on the port it was opened on (no move since
    // `moves`), still in the table and not open; kMoved or kRefused
    // otherwise, the link untouched.
    Installed Install(const std::shared_ptr<Link>& link, std::uint64_t moves);
    // Lets go of the current link when it is of this generation: it closes
    // now when no exchange uses it, else when the last one ends; nothing
    // here waits for that. False, and nothing touched, for another generation.
    bool Release(std::uint64_t generation);
    // The link this device let go of last (perhaps closed already); null when none.
    std::shared_ptr<Link> LastReleased() const;
    // At unload: the current link's handle is let go without being closed.
    void Forsake();

private:
    // Lets go of the current link (under mutex_); it is returned when no
    // exchange uses it, for the caller to close once mutex_ is released.
    std::shared_ptr<Link> Detach();

    const std::int32_t id_;
    const DeviceRecord found_;
    mutable std::mutex mutex_;
    PortNameText port_ = {};
    PortNameText name_ = {};
    std::uint64_t moves_ = 0;
    bool removed_ = false;
    std::uint64_t generations_ = 0;
    std::shared_ptr<Link> link_;
    std::shared_ptr<Link> released_;
};

} // namespace rz740
