// The controllers that rz740ctl serve watches: one reader thread per
// controller polls it at a fixed rate into a ring of samples, from which every
// event stream, the CSV download and the metrics read at their own pace. Every
// library call for a controller runs on its reader's thread: the polls, the
// limits read now and then, and the page's controls, which wait for the gap
// between two polls. A request that only reads is answered from what the reader
// already has, so no client can delay a poll.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rz740/rz740.hpp"
#include "serve/poll_schedule.h"

namespace rz740ctl::serve {

using rz740::client::DeviceEntry;
using rz740::client::LibraryApi;

struct ChannelSample {
    double actual = 0, target = 0;         // degrees C
    double current = 0, maxCurrent = 0;    // A
    double voltage = 0, maxVoltage = 0;    // V
    int mode = 0, enabled = 0, channelStatus = 0;
    int tuneState = 0, tuneProgress = 0;   // auto-tuning: state code, percent
};

// How a poll went: in time, late (started half a period or more after it was due), or lost
// (the controller did not answer, or could not be opened: no readings).
enum class PollMark { Ok, Late, Lost };
const char* MarkName(PollMark mark); // "ok", "late", "lost"

// One poll of a controller. seq counts the polls of its reader from 1, lost ones too.
struct Sample {
    std::uint64_t seq = 0;
    double time = 0; // Unix time, seconds
    PollMark mark = PollMark::Ok;
    std::uint32_t skipped = 0; // polls that were due before this one but never made
    int status = 0, error = 0, warning = 0;
    std::array<ChannelSample, 2> channels;
};

struct ReaderSettings {
    double rateHz = 5;             // polls per second
    std::size_t capacity = 18000;  // samples kept (the session's recording)
    int baudRate = 115200;
    int timeoutSeconds = 0;
    double epoch = 0;              // steady seconds: every reader polls at epoch + k / rateHz
};

// The target's limits on one channel, as the controller holds them.
struct TargetLimits {
    int minTemperature = 0, maxTemperature = 0;
};

// What a reader knows about its controller right now.
struct ReaderState {
    std::string name, port, product, identification;
    std::string state;  // "connecting", "online", "lost"
    std::string reason; // why it is not online
    double pollRate = 0; // polls per second over the last few seconds
    std::uint64_t polls = 0;   // polls that brought readings
    std::uint64_t lost = 0;    // polls lost or never made
    std::uint64_t late = 0;    // polls that started late
    std::uint64_t firstKept = 0, lastSeq = 0; // the recording's sequence numbers
    std::array<std::optional<TargetLimits>, 2> limits;
    std::optional<Sample> latest; // the last poll that brought readings, while online
};

// Polls one controller on its own thread.
class Reader {
public:
    // `notify` is called (on the reader's thread) after every poll, with true when what the page shows of the
    // controller (state, reason, identification) changed.
    Reader(const LibraryApi& api, DeviceEntry device, ReaderSettings settings, std::function<void(bool)> notify);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const std::string& name() const { return device_.name; }
    // Asks the thread to end after the call it is in (the destructor waits for it).
    void Stop();
    // Whether the thread has ended.
    bool Stopped() const { return stopped_; }
    ReaderState State() const;
    // Samples after `after`, at most `max`; `oldest` is the first one still kept (0: none yet).
    std::vector<Sample> Since(std::uint64_t after, std::size_t max, std::uint64_t& oldest) const;
    // The sequence numbers of the first and the last sample kept (0 and 0 when none).
    void Span(std::uint64_t& first, std::uint64_t& last) const;

    // Runs `task` on the reader's thread between two polls, with the open controller (nullptr when it
    // is not open). False, and nothing runs, when too many tasks wait already.
    using Task = std::function<void(rz740::Controller*)>;
    bool Submit(Task task);

private:
    void Run();
    // One poll; `why` says what failed ("" when it brought readings), `identification` is read on opening.
    Sample Poll(const PollTiming& timing, std::string& identification, std::string& why);
    // Records a poll; false when the controller was closed as lost.
    bool Settle(Sample sample, const std::string& identification, const std::string& why);
    void RunTasks();
    void ReadLimits();
    void Record(Sample sample, const std::string& identification);
    void SetState(const std::string& state, const std::string& reason);

    const LibraryApi& api_;
    const DeviceEntry device_;
    const ReaderSettings settings_;
    std::function<void(bool)> notify_;

    // The reader's thread only.
    std::unique_ptr<rz740::Controller> controller_;
    std::optional<Sample> last_; // the last poll of the open controller
    int failures_ = 0;           // polls failed in a row
    double limitsRead_ = -1e9;   // when the limits were last read (steady seconds)

    mutable std::mutex dataMutex_; // what follows; never held during a library call
    std::deque<Sample> ring_;
    ReaderState state_;
    std::deque<double> pollTimes_; // steady seconds of recent polls, for the rate
    std::deque<Task> tasks_;
    bool stop_ = false;
    std::condition_variable wake_;
    std::atomic<bool> stopped_{false};
    std::thread thread_;
};

// Every listed controller, with its reader; new ones are picked up by Rescan.
class Hub {
public:
    // `only`: watch just the controller of that serial number or port ("" for all).
    Hub(const LibraryApi& api, ReaderSettings settings, std::string only = "");
    ~Hub();

    // Lists the controllers and starts a reader for each one not watched yet.
    void Rescan();
    // Asks every reader to end, and waits up to `seconds` for them; false when one is still in a call
    // into the library then (a controller that answers slowly or not at all).
    bool StopWithin(double seconds);
    // The readers, in the order they were found.
    std::vector<Reader*> Readers() const;
    Reader* Find(const std::string& name) const;

    // Called from a reader's thread when there is news (a sample, a change of state) and the listener
    // has taken the news before (nullptr: nobody). Readers that find it not taken yet only add to it.
    void SetListener(std::function<void()> listener);
    // The listener calls this just before it looks at what is new.
    void NewsTaken() { news_ = false; }
    // A number that changes whenever a controller is added or its state, reason or identification changes.
    std::uint64_t DevicesVersion() const { return devicesVersion_; }

private:
    void Notify(bool devicesChanged);

    const LibraryApi& api_;
    ReaderSettings settings_; // its epoch set when the hub is made
    const std::string only_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Reader>> readers_;
    std::mutex listenerMutex_;
    std::function<void()> listener_;
    std::atomic<std::uint64_t> devicesVersion_{0};
    std::atomic<bool> news_{false}; // the listener was told, and has not looked yet
};

} // namespace rz740ctl::serve
