// The virtual serial ports: an in-memory SerialApi whose ports lead to
// VirtualLines. Tests script the far end; the emulator can stand there too.
//
// Every call may come from any thread. The port table has one lock, held only
// to find a port, open it or release it; each line has a lock of its own, so
// exchanges on different ports run in parallel. The table's lock may be held
// while a line's is taken, never the other way round.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/serial_api.h"

namespace rz740 {

// The far end of a virtual serial port.
class VirtualLine {
public:
    virtual ~VirtualLine() = default;
    // Whether an open of the port succeeds.
    virtual bool AcceptOpen() { return true; }
    // Whether the port accepts these settings.
    virtual bool AcceptSettings(const SerialSettings&) { return true; }
    // The host wrote bytes at time now; the number accepted, or -1 for a failed write.
    virtual long Written(const char* bytes, std::size_t count, std::int64_t now) = 0;
    // Bytes that have arrived by now and wait to be read; -1 for a failed status query.
    virtual long Waiting(std::int64_t now) = 0;
    // Takes up to count arrived bytes; the number taken, or -1 for a failed read.
    virtual long Read(char* destination, std::size_t count, std::int64_t now) = 0;
    // Drops what has arrived by now (the receive queue is purged).
    virtual void DiscardReceived(std::int64_t now) = 0;
    // The host purged the queues named by `which` (PurgeWhich bits); a line
    // without a transmit queue of its own only drops what it received.
    virtual void Purge(int which, std::int64_t now) {
        if (which & kPurgeReceive) DiscardReceived(now);
    }
    // The port was closed.
    virtual void Closed() {}
    // The clock time from which bytes may be waiting: now (or earlier) when
    // they may be already, INT64_MAX when none are on their way. The default
    // knows no better than now, so the host keeps looking.
    virtual std::int64_t NextArrival(std::int64_t now) { return now; }
    // A line with a real device behind it waits on the device until bytes
    // come or the steady clock reaches deadline (spinning first as the port's
    // wait was asked to), and answers as Waiting would then; the others
    // answer kNoWaitOfItsOwn, and the port waits for their NextArrival.
    static constexpr long kNoWaitOfItsOwn = LONG_MIN;
    virtual long WaitReadable(std::int64_t /*deadline*/, std::uint32_t /*spinMicroseconds*/) { return kNoWaitOfItsOwn; }
};

// A receive queue of bytes that arrive at given times.
class QueuedLine : public VirtualLine {
public:
    long Waiting(std::int64_t now) override;
    long Read(char* destination, std::size_t count, std::int64_t now) override;
    void DiscardReceived(std::int64_t now) override;
    std::int64_t NextArrival(std::int64_t now) override;

    // Schedules bytes to arrive at time `at`.
    void Arrive(std::int64_t at, std::string bytes);
    // Drops everything, also what has not arrived yet.
    void ClearQueue();

private:
    struct Arrival {
        std::int64_t at;
        std::string bytes;
    };
    std::mutex queueMutex_; // guards queue_
    std::deque<Arrival> queue_;
};

// One piece of a scripted reply: bytes that arrive delayMs after the previous piece (or the write).
struct Chunk {
    std::int64_t delayMs;
    std::string bytes;
};

// A far end that answers each write with the next scripted reply and records what it saw.
class ScriptedLine : public QueuedLine {
public:
    enum class WriteMode { Normal, Fail, Short };

    // Queues the reply to a later write, in pieces.
    void Reply(std::vector<Chunk> pieces);
    // Queues a reply that arrives whole, right after the write.
    void Reply(std::string bytes) { Reply({Chunk{0, std::move(bytes)}}); }
    // Queues no reply for the next write (the controller stays silent).
    void Silence() { replies_.push_back({}); }
    // Bytes that are waiting now, before any command.
    void Stale(std::string bytes) { Arrive(INT64_MIN, std::move(bytes)); }

    bool AcceptOpen() override { return !failOpen; }
    bool AcceptSettings(const SerialSettings& settings) override;
    long Written(const char* bytes, std::size_t count, std::int64_t now) override;
    long Waiting(std::int64_t now) override;
    long Read(char* destination, std::size_t count, std::int64_t now) override;

    // Behaviour switches.
    bool failOpen = false;
    bool failConfigure = false;
    bool failReads = false;
    WriteMode writeMode = WriteMode::Normal;

    // What the line saw (read them once the threads that write are done).
    std::vector<std::string> writes;
    std::vector<SerialSettings> settings;

private:
    std::mutex scriptMutex_; // guards replies_, writes and settings
    std::deque<std::vector<Chunk>> replies_;
};

// The SerialApi of the virtual machine.
class VirtualSerial : public SerialApi {
public:
    // Time: a manual clock that advances tickMs at every status query (tests),
    // or the steady clock (the simulated library).
    enum class Clock { Manual, Steady };

    void Attach(const std::string& portName, std::shared_ptr<VirtualLine> line);
    // Unplugs a port: new opens fail, and an open handle's reads fail.
    void Detach(const std::string& portName);
    std::shared_ptr<VirtualLine> LineOf(const std::string& portName) const;

    DevicePathRule PathRule() const override { return pathRule; }
    SerialPortHandle Open(const char* devicePath, OpenFailure* failure = nullptr) override;
    bool Configure(SerialPortHandle port, const SerialSettings& settings) override;
    void CloseHandleOnly(SerialPortHandle port) override;
    void Purge(SerialPortHandle port, int which) override;
    long Write(SerialPortHandle port, const char* bytes, unsigned long count) override;
    long Waiting(SerialPortHandle port) override;
    // On the manual clock the wait moves the clock on to the line's next
    // arrival or the deadline; on the steady clock it sleeps, at most
    // kLongestSleepMs at a time, so that an unplugged line shows at once.
    long WaitReadable(SerialPortHandle port, std::int64_t deadlineMs, std::uint32_t spinMicroseconds) override;
    long Read(SerialPortHandle port, char* destination, unsigned long count) override;
    void Close(SerialPortHandle port) override;
    // The port name given to Alias for text; false for any other text, or
    // when the name does not fit nameSize.
    bool CanonicalName(const char* text, char* name, std::size_t nameSize) override;
    std::int64_t NowMilliseconds() override;
    // The manual clock's milliseconds in microseconds, or the steady clock's own.
    std::int64_t NowMicroseconds() override;

    // Makes text a link to the port name (which need not be attached).
    void Alias(const std::string& text, const std::string& portName);
    // How many times CanonicalName was asked.
    int canonicalNameCalls = 0;

    // The machine names its ports as Windows does unless a test says otherwise.
    DevicePathRule pathRule = kWin32DevicePaths;
    static constexpr std::int64_t kLongestSleepMs = 1;

    Clock clock = Clock::Manual;
    std::int64_t tickMs = 1;
    // Every device path that Open was given, in order (read it once the threads that open are done).
    std::vector<std::string> openedPaths;
    void ForgetOpenedPaths();
    // Handles open right now; every test should end with none.
    std::size_t OpenHandleCount() const;
    // How many times the close sequence ran.
    int closeSequences = 0;

private:
    struct OpenPort {
        std::string name;
        std::shared_ptr<VirtualLine> line; // null once unplugged
    };
    // The line of an open handle (null when unknown or unplugged) and the time now; one look under the lock.
    std::shared_ptr<VirtualLine> LineAndTime(SerialPortHandle port, std::int64_t& now, bool tick = false);
    std::int64_t Now() const; // takes no lock
    long WaitOnManualClock(SerialPortHandle port, std::int64_t deadlineMs);
    void Release(SerialPortHandle port);

    mutable std::mutex mutex_; // guards everything below (the clock's moves), openedPaths, closeSequences and canonicalNameCalls
    std::map<std::string, std::shared_ptr<VirtualLine>> lines_;
    std::map<std::string, std::string> aliases_; // link text -> port name
    std::map<std::uintptr_t, OpenPort> open_;
    std::uintptr_t nextHandle_ = 1;
    // The manual clock, in milliseconds: moved on under mutex_, read without
    // it, so that a clock read costs a load, as on a real system.
    std::atomic<std::int64_t> manualNow_{0};
};

} // namespace rz740
