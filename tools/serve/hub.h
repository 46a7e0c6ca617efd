// The controllers that rz740ctl serve watches: one reader thread per
// controller polls it at a fixed rate into a ring of samples, from which every
// event stream and the CSV download read at their own pace. Calls into the
// library are serialised per controller; calls for different controllers run
// side by side. List, Open and Close change the library's table of devices,
// which a call on another handle reads: they wait for the calls in flight and
// hold the others back for their short while (a shared lock).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rz740/rz740.hpp"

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

// One poll of a controller. seq counts the polls of its reader from 1.
struct Sample {
    std::uint64_t seq = 0;
    double time = 0; // Unix time, seconds
    int status = 0, error = 0, warning = 0;
    std::array<ChannelSample, 2> channels;
};

struct ReaderSettings {
    double rateHz = 5;             // polls per second
    std::size_t capacity = 18000;  // samples kept (the session's recording)
    int baudRate = 115200;
    int timeoutSeconds = 0;
};

// What a reader knows about its controller right now.
struct ReaderState {
    std::string name, port, product, identification;
    std::string state;  // "connecting", "online", "lost"
    std::string reason; // why it is not online
    double pollRate = 0; // polls per second over the last few seconds
    std::uint64_t polls = 0, failures = 0, late = 0;
    std::uint64_t firstKept = 0, lastSeq = 0; // the recording's sequence numbers
};

// Polls one controller on its own thread.
class Reader {
public:
    // `table`: held shared for each call on this controller, exclusively for List, Open and Close.
    Reader(const LibraryApi& api, DeviceEntry device, ReaderSettings settings, std::shared_mutex& table,
           std::function<void()> notify);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    const std::string& name() const { return device_.name; }
    ReaderState State() const;
    // Samples after `after`, at most `max`; `oldest` is the first one still kept (0: none yet).
    std::vector<Sample> Since(std::uint64_t after, std::size_t max, std::uint64_t& oldest) const;

    // Runs f(api, handle) under this controller's call lock; nullopt when it is not open.
    template <class F>
    auto Call(F f) -> std::optional<decltype(f(std::declval<const LibraryApi&>(), 0))> {
        std::lock_guard<std::mutex> lock(callMutex_);
        std::shared_lock<std::shared_mutex> calls(table_);
        if (!controller_) return std::nullopt;
        return f(api_, controller_->handle());
    }
    // Why the last call failed (under the call lock), for messages.
    std::string WhyFailed();

private:
    void Run();
    bool PollOnce();
    void CloseController(); // under callMutex_
    void SetState(const std::string& state, const std::string& reason);

    const LibraryApi& api_;
    const DeviceEntry device_;
    const ReaderSettings settings_;
    std::shared_mutex& table_;
    std::function<void()> notify_;

    std::mutex callMutex_;                     // every call into the library for this controller
    std::unique_ptr<rz740::Controller> controller_; // under callMutex_
    std::optional<Sample> last_;                 // the last poll of the open controller, under callMutex_

    mutable std::mutex dataMutex_;             // what follows; never held during a library call
    std::deque<Sample> ring_;
    ReaderState state_;
    std::deque<double> pollTimes_;             // steady seconds of recent polls, for the rate

    std::atomic<bool> stop_{false};
    std::mutex wakeMutex_;
    std::condition_variable wake_;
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
    // The readers, in the order they were found.
    std::vector<Reader*> Readers() const;
    Reader* Find(const std::string& name) const;

    // A number that grows with every new sample or change of state.
    std::uint64_t Generation() const;
    // Waits until Generation() passes `seen` or the time-out ends; returns the generation.
    std::uint64_t WaitNewer(std::uint64_t seen, double timeoutSeconds) const;
    // Wakes every waiter for good (the server stops).
    void Shutdown();
    bool ShuttingDown() const { return shutdown_; }

private:
    void Notify();

    const LibraryApi& api_;
    const ReaderSettings settings_;
    const std::string only_;
    std::shared_mutex table_; // the library's table of devices: see the top of this file
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::uint64_t generation_ = 0;
    std::atomic<bool> shutdown_{false};
    std::vector<std::unique_ptr<Reader>> readers_;
};

} // namespace rz740ctl::serve
