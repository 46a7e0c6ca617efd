#include "serve/hub.h"

#include <chrono>
#include <cmath>

#include "rz740/client/listing.h"

namespace rz740ctl::serve {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRateWindow = 3.0;    // seconds over which the poll rate is measured
constexpr double kReopenSeconds = 2.0; // between attempts to reach a lost controller
constexpr int kFailuresToLose = 3;     // failed polls in a row before the controller counts as lost

double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

double UnixTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void Check(const rz740::Controller& c, int result, const char* what) { c.Check(result, what); }

constexpr int kChannelTuning = 1 << 2; // channel status: auto-tuning runs

// One poll: both channels' monitor records and the status word; the auto-tuning
// state and progress only while a channel tunes, and once more when it stops
// (otherwise they stay as `previous` had them).
Sample ReadSample(const rz740::Controller& c, const std::optional<Sample>& previous) {
    const LibraryApi& api = c.api();
    MonitorRecord records[2]{};
    Sample s;
    Check(c, api.GetMonitorMessage(c.handle(), &records[0], &records[1]), "reading the monitor record");
    Check(c, api.GetStatus(c.handle(), &s.status), "reading the status word");
    for (int ch = 0; ch < 2; ++ch) {
        const MonitorRecord& r = records[ch];
        ChannelSample& out = s.channels[static_cast<std::size_t>(ch)];
        out.actual = r.value1;
        out.target = r.value2;
        out.current = r.value3 / 1000.0;
        out.maxCurrent = r.value4 / 1000.0;
        out.mode = r.value5;
        out.enabled = r.value6;
        out.voltage = r.value7;
        out.maxVoltage = r.value8;
        out.channelStatus = r.value9;
        const ChannelSample* before = previous ? &previous->channels[static_cast<std::size_t>(ch)] : nullptr;
        bool tuning = (r.value9 & kChannelTuning) != 0 || before == nullptr || before->tuneState == 1;
        if (!tuning) {
            out.tuneState = before->tuneState;
            out.tuneProgress = before->tuneProgress;
            continue;
        }
        Check(c, api.GetAutoPIDState(c.handle(), ch + 1, &out.tuneState), "reading the auto-tuning state");
        Check(c, api.GetAutoPIDProgress(c.handle(), ch + 1, &out.tuneProgress), "reading the auto-tuning progress");
    }
    s.error = records[0].value10;
    s.warning = records[0].value11;
    return s;
}

} // namespace

Reader::Reader(const LibraryApi& api, DeviceEntry device, ReaderSettings settings, std::shared_mutex& table,
               std::function<void()> notify)
    : api_(api), device_(std::move(device)), settings_(settings), table_(table), notify_(std::move(notify)) {
    state_.name = device_.name;
    state_.port = device_.port;
    state_.product = device_.product;
    state_.state = "connecting";
    thread_ = std::thread([this] { Run(); });
}

Reader::~Reader() {
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    std::lock_guard<std::mutex> lock(callMutex_);
    CloseController();
}

void Reader::CloseController() {
    std::lock_guard<std::shared_mutex> lock(table_);
    controller_.reset();
}

ReaderState Reader::State() const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    ReaderState s = state_;
    s.firstKept = ring_.empty() ? 0 : ring_.front().seq;
    return s;
}

std::vector<Sample> Reader::Since(std::uint64_t after, std::size_t max, std::uint64_t& oldest) const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    oldest = ring_.empty() ? 0 : ring_.front().seq;
    std::vector<Sample> out;
    if (ring_.empty() || after >= ring_.back().seq) return out;
    // Sequence numbers are consecutive in the ring: index by offset.
    std::size_t start = after < oldest ? 0 : static_cast<std::size_t>(after + 1 - oldest);
    for (std::size_t i = start; i < ring_.size() && out.size() < max; ++i) out.push_back(ring_[i]);
    return out;
}

std::string Reader::WhyFailed() {
    std::lock_guard<std::mutex> lock(callMutex_);
    std::shared_lock<std::shared_mutex> calls(table_);
    return controller_ ? controller_->WhyFailed() : "the controller is not open";
}

void Reader::SetState(const std::string& state, const std::string& reason) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        changed = state_.state != state || state_.reason != reason;
        state_.state = state;
        state_.reason = reason;
    }
    if (changed) notify_();
}

bool Reader::PollOnce() {
    Sample sample;
    std::string identification;
    try {
        std::lock_guard<std::mutex> lock(callMutex_);
        bool opened = controller_ == nullptr;
        if (opened) {
            std::lock_guard<std::shared_mutex> opening(table_);
            controller_ = std::make_unique<rz740::Controller>(rz740::Controller::Open(
                api_, device_.name, rz740::OpenOptions{settings_.baudRate, settings_.timeoutSeconds}));
        }
        std::shared_lock<std::shared_mutex> calls(table_);
        if (opened) identification = controller_->Identification();
        sample = ReadSample(*controller_, last_);
        last_ = sample;
    } catch (const std::exception& e) {
        // A lost reading or two are noted; a controller that keeps failing (or would not open) is
        // closed and opened afresh later, as it may have been unplugged and plugged in again.
        bool lost = false;
        {
            std::lock_guard<std::mutex> lock(dataMutex_);
            lost = ++state_.failures >= kFailuresToLose || state_.state != "online";
        }
        if (!lost) return true;
        {
            std::lock_guard<std::mutex> lock(callMutex_);
            CloseController();
            last_.reset();
        }
        SetState("lost", e.what());
        return false;
    }
    sample.time = UnixTime();
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        sample.seq = ++state_.lastSeq;
        ring_.push_back(sample);
        while (ring_.size() > settings_.capacity) ring_.pop_front();
        ++state_.polls;
        state_.failures = 0;
        if (!identification.empty()) state_.identification = identification;
        double now = Now();
        pollTimes_.push_back(now);
        while (!pollTimes_.empty() && pollTimes_.front() < now - kRateWindow) pollTimes_.pop_front();
        double span = pollTimes_.size() > 1 ? pollTimes_.back() - pollTimes_.front() : 0;
        state_.pollRate = span > 0 ? (pollTimes_.size() - 1) / span : 0;
    }
    SetState("online", "");
    notify_();
    return true;
}

void Reader::Run() {
    const double period = 1.0 / settings_.rateHz;
    double next = Now();
    while (!stop_) {
        bool ok = PollOnce();
        next += ok ? period : std::max(period, kReopenSeconds);
        double now = Now();
        if (next < now - period) {
            // Behind by more than a poll (a slow controller): count it and start the schedule afresh.
            std::lock_guard<std::mutex> lock(dataMutex_);
            state_.late += static_cast<std::uint64_t>(std::floor((now - next) / period));
            next = now;
        }
        std::unique_lock<std::mutex> lock(wakeMutex_);
        wake_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, next - now)), [this] { return stop_.load(); });
    }
}

Hub::Hub(const LibraryApi& api, ReaderSettings settings, std::string only)
    : api_(api), settings_(settings), only_(std::move(only)) {}

Hub::~Hub() {
    Shutdown();
    std::vector<std::unique_ptr<Reader>> readers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readers.swap(readers_);
    }
    readers.clear(); // joins each reader's thread
}

void Hub::Rescan() {
    std::vector<DeviceEntry> devices;
    {
        std::lock_guard<std::shared_mutex> listing(table_);
        devices = rz740::client::ListDevices(api_);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (DeviceEntry& d : devices) {
        if (!only_.empty() && d.name != only_ && d.port != only_) continue;
        bool known = false;
        for (const auto& r : readers_) known = known || r->name() == d.name;
        if (known) continue;
        readers_.push_back(std::make_unique<Reader>(api_, std::move(d), settings_, table_, [this] { Notify(); }));
        ++generation_;
    }
    changed_.notify_all();
}

std::vector<Reader*> Hub::Readers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Reader*> out;
    for (const auto& r : readers_) out.push_back(r.get());
    return out;
}

Reader* Hub::Find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& r : readers_)
        if (r->name() == name) return r.get();
    return nullptr;
}

std::uint64_t Hub::Generation() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return generation_;
}

std::uint64_t Hub::WaitNewer(std::uint64_t seen, double timeoutSeconds) const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds),
                      [&] { return generation_ != seen || shutdown_; });
    return generation_;
}

void Hub::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdown_ = true;
    }
    changed_.notify_all();
}

void Hub::Notify() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
    }
    changed_.notify_all();
}

} // namespace rz740ctl::serve
