#include "serve/hub.h"

#include <chrono>
#include <cmath>

#include "rz740/client/codes.h"
#include "rz740/client/listing.h"
#include "rz740/client/quantities.h"

namespace rz740ctl::serve {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kRateWindow = 3.0;     // seconds over which the poll rate is measured
constexpr double kReopenSeconds = 2.0;  // between attempts to reach a lost controller
constexpr double kLimitsSeconds = 10.0; // how often the target's limits are read again
constexpr int kFailuresToLose = 3;      // failed polls in a row before the controller counts as lost
constexpr std::size_t kMaxTasks = 8;    // controls waiting for one controller

double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

Clock::time_point At(double seconds) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

double UnixTime() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Where the model's monitor fields go in a channel's sample (the error and warning words, the
// device's, go to the sample itself).
struct Field {
    const char* name;
    double ChannelSample::*number;
    int ChannelSample::*code;
};
constexpr Field kFields[] = {
    {"actual", &ChannelSample::actual, nullptr},          {"target", &ChannelSample::target, nullptr},
    {"current", &ChannelSample::current, nullptr},        {"max-current", &ChannelSample::maxCurrent, nullptr},
    {"voltage", &ChannelSample::voltage, nullptr},        {"max-voltage", &ChannelSample::maxVoltage, nullptr},
    {"mode", nullptr, &ChannelSample::mode},              {"enable", nullptr, &ChannelSample::enabled},
    {"channel-status", nullptr, &ChannelSample::channelStatus},
};

// The model's index of a monitor field.
std::size_t FieldIndex(const char* name) {
    const std::vector<rz740::client::MonitorField>& fields = rz740::client::MonitorFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (std::string_view(fields[i].name) == name) return i;
    throw std::logic_error(std::string("the model has no monitor field ") + name);
}

// A record's field in the model's unit (A for the current).
double Shown(const std::vector<double>& values, std::size_t index) {
    return values[index] * rz740::client::MonitorFields()[index].scale;
}

// One poll into `s`: both channels' monitor records and the status word; the auto-tuning
// state and progress only while a channel tunes, and once more when it stops
// (otherwise they stay as `previous` had them).
void ReadSample(const rz740::Controller& c, const std::optional<Sample>& previous, Sample& s) {
    const LibraryApi& api = c.api();
    MonitorRecord records[2]{};
    c.Check(api.GetMonitorMessage(c.handle(), &records[0], &records[1]), "reading the monitor record");
    c.Check(api.GetStatus(c.handle(), &s.status), "reading the status word");
    for (int ch = 0; ch < 2; ++ch) {
        static const std::vector<std::size_t> index = [] {
            std::vector<std::size_t> found;
            for (const Field& f : kFields) found.push_back(FieldIndex(f.name));
            return found;
        }();
        const std::vector<double> values = rz740::client::MonitorValues(records[ch]);
        ChannelSample& out = s.channels[static_cast<std::size_t>(ch)];
        for (std::size_t i = 0; i < std::size(kFields); ++i) {
            if (kFields[i].number) out.*kFields[i].number = Shown(values, index[i]);
            if (kFields[i].code) out.*kFields[i].code = static_cast<int>(Shown(values, index[i]));
        }
        const ChannelSample* before = previous ? &previous->channels[static_cast<std::size_t>(ch)] : nullptr;
        bool tuning = (out.channelStatus & rz740::codes::kChannelTuning) != 0 || before == nullptr ||
                      before->tuneState == rz740::codes::kTuneRunning;
        if (!tuning) {
            out.tuneState = before->tuneState;
            out.tuneProgress = before->tuneProgress;
            continue;
        }
        c.Check(api.GetAutoPIDState(c.handle(), ch + 1, &out.tuneState), "reading the auto-tuning state");
        c.Check(api.GetAutoPIDProgress(c.handle(), ch + 1, &out.tuneProgress), "reading the auto-tuning progress");
    }
    static const std::size_t error = FieldIndex("error"), warning = FieldIndex("warning");
    const std::vector<double> values = rz740::client::MonitorValues(records[0]);
    s.error = static_cast<int>(Shown(values, error));
    s.warning = static_cast<int>(Shown(values, warning));
}

} // namespace

const char* MarkName(PollMark mark) {
    switch (mark) {
    case PollMark::Ok: return "ok";
    case PollMark::Late: return "late";
    case PollMark::Lost: return "lost";
    }
    return "?";
}

Reader::Reader(const LibraryApi& api, DeviceEntry device, ReaderSettings settings, std::function<void(bool)> notify)
    : api_(api), device_(std::move(device)), settings_(settings), notify_(std::move(notify)) {
    state_.name = device_.name;
    state_.port = device_.port;
    state_.product = device_.product;
    state_.state = "connecting";
    thread_ = std::thread([this] { Run(); });
}

Reader::~Reader() {
    Stop();
    thread_.join();
}

void Reader::Stop() {
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        stop_ = true;
    }
    wake_.notify_all();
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

void Reader::Span(std::uint64_t& first, std::uint64_t& last) const {
    std::lock_guard<std::mutex> lock(dataMutex_);
    first = ring_.empty() ? 0 : ring_.front().seq;
    last = ring_.empty() ? 0 : ring_.back().seq;
}

bool Reader::Submit(Task task) {
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        if (stop_ || tasks_.size() >= kMaxTasks) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
}

void Reader::SetState(const std::string& state, const std::string& reason) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        changed = state_.state != state || state_.reason != reason;
        state_.state = state;
        state_.reason = reason;
        if (state != "online") state_.latest.reset();
    }
    if (changed) notify_(true);
}

void Reader::Record(Sample sample, const std::string& identification) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        sample.seq = ++state_.lastSeq;
        sample.time = UnixTime();
        bool lost = sample.mark == PollMark::Lost;
        state_.lost += sample.skipped + (lost ? 1 : 0);
        state_.late += sample.mark == PollMark::Late ? 1 : 0;
        if (!lost) {
            ++state_.polls;
            state_.latest = sample;
            double now = Now();
            pollTimes_.push_back(now);
            while (!pollTimes_.empty() && pollTimes_.front() < now - kRateWindow) pollTimes_.pop_front();
            double span = pollTimes_.size() > 1 ? pollTimes_.back() - pollTimes_.front() : 0;
            state_.pollRate = span > 0 ? (pollTimes_.size() - 1) / span : 0;
        }
        changed = !identification.empty() && identification != state_.identification;
        if (changed) state_.identification = identification;
        ring_.push_back(sample);
        while (ring_.size() > settings_.capacity) ring_.pop_front();
    }
    notify_(changed);
}

void Reader::ReadLimits() {
    std::array<std::optional<TargetLimits>, 2> limits;
    for (int ch = 1; ch <= 2; ++ch) {
        TargetLimits l;
        if (api_.GetMinTemperature(controller_->handle(), ch, &l.minTemperature) == 0 &&
            api_.GetMaxTemperature(controller_->handle(), ch, &l.maxTemperature) == 0)
            limits[static_cast<std::size_t>(ch - 1)] = l;
    }
    limitsRead_ = Now();
    std::lock_guard<std::mutex> lock(dataMutex_);
    state_.limits = limits;
}

Sample Reader::Poll(const PollTiming& timing, std::string& identification, std::string& why) {
    Sample sample;
    sample.mark = timing.late ? PollMark::Late : PollMark::Ok;
    sample.skipped = static_cast<std::uint32_t>(std::min<std::uint64_t>(timing.skipped, UINT32_MAX));
    try {
        if (!controller_) {
            controller_ = std::make_unique<rz740::Controller>(rz740::Controller::Open(
                api_, device_.name, rz740::OpenOptions{settings_.baudRate, settings_.timeoutSeconds}));
            limitsRead_ = -1e9;
            identification = controller_->Identification();
        }
        ReadSample(*controller_, last_, sample);
        last_ = sample;
    } catch (const std::exception& e) {
        why = e.what();
        sample.mark = PollMark::Lost;
    }
    return sample;
}

bool Reader::Settle(Sample sample, const std::string& identification, const std::string& why) {
    if (why.empty()) {
        failures_ = 0;
        if (Now() - limitsRead_ >= kLimitsSeconds) ReadLimits();
        Record(std::move(sample), identification);
        SetState("online", "");
        return true;
    }
    // A lost reading or two are noted; a controller that keeps failing (or would not open) is
    // closed and opened afresh later, as it may have been unplugged and plugged in again.
    bool online = false;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        online = state_.state == "online";
    }
    bool lose = ++failures_ >= kFailuresToLose || !online;
    if (lose) {
        controller_.reset();
        last_.reset();
    }
    Record(std::move(sample), "");
    if (lose) SetState("lost", why);
    return !lose;
}

void Reader::RunTasks() {
    std::deque<Task> tasks;
    {
        std::lock_guard<std::mutex> lock(dataMutex_);
        tasks.swap(tasks_);
    }
    for (Task& task : tasks) {
        try {
            task(controller_.get());
        } catch (...) {
            // A task answers its own client; one that fails must not end the polling.
        }
    }
}

void Reader::Run() {
    const double period = 1.0 / settings_.rateHz;
    // The first poll, which opens the controller, at once; a control that comes before it waits for it.
    double due = Now();
    double notBefore = due; // not earlier than this (a lost controller is tried again after a pause)
    bool polled = false;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(dataMutex_);
            wake_.wait_until(lock, At(std::max(due, notBefore)), [&] { return stop_ || (polled && !tasks_.empty()); });
            if (stop_) break;
            if (polled && !tasks_.empty()) {
                lock.unlock();
                RunTasks();
                continue;
            }
        }
        double start = Now();
        if (start < std::max(due, notBefore)) continue; // woken early
        PollTiming timing = TimePoll(due, start, period);
        std::string identification, why;
        Sample sample = Poll(timing, identification, why);
        // From the second poll on, every reader on one schedule: their polls start together, so the
        // machine wakes once a period for all of them, and their samples go out to the streams together.
        due = polled ? timing.slot + period : settings_.epoch + (std::floor((start - settings_.epoch) / period) + 1) * period;
        polled = true;
        if (!Settle(std::move(sample), identification, why)) notBefore = start + kReopenSeconds;
    }
    controller_.reset();
    stopped_ = true;
}

Hub::Hub(const LibraryApi& api, ReaderSettings settings, std::string only)
    : api_(api), settings_(settings), only_(std::move(only)) {
    settings_.epoch = Now();
}

Hub::~Hub() {
    SetListener(nullptr);
    std::vector<std::unique_ptr<Reader>> readers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        readers.swap(readers_);
    }
    readers.clear(); // joins each reader's thread
}

void Hub::Rescan() {
    std::vector<DeviceEntry> devices = rz740::client::ListDevices(api_);
    bool added = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (DeviceEntry& d : devices) {
            if (!only_.empty() && d.name != only_ && d.port != only_) continue;
            bool known = false;
            for (const auto& r : readers_) known = known || r->name() == d.name;
            if (known) continue;
            readers_.push_back(std::make_unique<Reader>(api_, std::move(d), settings_, [this](bool changed) { Notify(changed); }));
            added = true;
        }
    }
    if (added) Notify(true);
}

bool Hub::StopWithin(double seconds) {
    std::vector<Reader*> readers = Readers();
    for (Reader* r : readers) r->Stop();
    const double deadline = Now() + seconds;
    for (Reader* r : readers)
        while (!r->Stopped()) {
            if (Now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    return true;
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

void Hub::SetListener(std::function<void()> listener) {
    std::lock_guard<std::mutex> lock(listenerMutex_);
    listener_ = std::move(listener);
    news_ = false;
}

void Hub::Notify(bool devicesChanged) {
    if (devicesChanged) ++devicesVersion_;
    // The readers poll on one schedule: most of them find the listener told already, and so
    // neither wait for one another nor wake the listener again.
    if (news_.exchange(true)) return;
    std::lock_guard<std::mutex> lock(listenerMutex_);
    if (listener_) listener_();
}

} // namespace rz740ctl::serve
