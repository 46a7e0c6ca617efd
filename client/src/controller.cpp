/*
 * Carries out the controller, channel and library classes on top of the C library's function
 * table. A Controller and the Channels made from it share one State, so closing the controller
 * ends the use of its channels too. Reads and writes by name find their quantity with Lookup,
 * which supplies the library call, and run under the State's mutex; the remaining calls hand a
 * lambda to Call, which locks in the same way. A non-zero result goes to Check, which asks for the
 * cause and throws an Error.
 */
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "rz740/client/failure.h"
#include "rz740/client/host.h"
#include "rz740/client/text.h"
#include "rz740/rz740.hpp"

namespace rz740 {

// What a controller and its channels share. `mutex` is held over one call
// with its diagnosis after a failure, over a check with its write, and by
// Close: a close comes wholly before or after a call.
struct Controller::State {
    // Not owned: the table must outlive this State. For a controller opened through Library,
    // `keep` sees to that.
    const client::LibraryApi* api = nullptr;
    std::shared_ptr<const client::Library> keep; // keeps the library loaded, when the controller came from a Library
    ControllerInfo info;
    // Negative until an open succeeds. Close leaves the number as it is, so `open`, and not the
    // handle, tells whether it may still be used.
    int handle = -1;
    // Kept for DiagnoseFailure, which compares the time a status request took with this value.
    int replyTimeoutSeconds = 0;
    mutable std::mutex mutex;
    bool open = false; // under mutex

    // Throws when closed; the caller holds the mutex.
    void RequireOpen() const {
        if (!open) throw Error(Failure::kNotOpen, Where() + " is closed");
    }
    std::string Where() const { return client::Printable(info.name) + " on " + client::Printable(info.port); }
    // Only 0 counts as success, and the number of a failure is not looked at further: the cause
    // comes from DiagnoseFailure. That makes library calls of its own, which is why Get, SetLocked
    // and Call come here with the mutex still held.
    void Check(int result, const std::string& what) const {
        if (result == 0) return;
        Failure failure = client::DiagnoseFailure(*api, handle, info.name, replyTimeoutSeconds);
        throw Error(failure, what + " failed: " + client::FailureText(failure));
    }
    // Channel 0 stands for the whole device. "pid-p" with channel 3 or 0 is refused here, and so
    // is a device setting with channel 1. Needs neither the mutex nor an open controller.
    const client::Quantity& Lookup(std::string_view name, int channel) const {
        const client::Quantity* q = client::FindQuantity(name);
        if (q == nullptr) throw Error(Failure::kRefused, "no quantity named " + client::Printable(name));
        if (q->perChannel && channel != 1 && channel != 2)
            throw Error(Failure::kRefused,
                        std::string(q->name) + " is a quantity of channel 1 or 2, not " + std::to_string(channel));
        if (!q->perChannel && channel != 0)
            throw Error(Failure::kRefused,
                        std::string(q->name) + " is a setting of the whole device and takes no channel");
        return *q;
    }
    // The name and channel are checked before the lock, so a wrong one is refused without waiting
    // for another thread's call. The library's raw value is turned into the displayed one by
    // Shown.
    double Get(std::string_view name, int channel) const {
        const client::Quantity& q = Lookup(name, channel);
        std::lock_guard<std::mutex> lock(mutex);
        RequireOpen();
        client::Value value;
        Check(q.get.call(*api, handle, channel, value), "reading " + std::string(q.name) + client::OfChannel(q, channel));
        return client::Shown(q, value);
    }
    // The checks of a new value that need no controller; the live limits follow under the mutex.
    static void CheckAlone(const client::Quantity& q, double value) {
        if (auto refusal = client::CheckValueAlone(q, value)) throw Error(Failure::kRefused, refusal->reason);
    }
    // The caller holds the mutex and has already run RequireOpen and CheckAlone. Reading the live
    // limits and writing the value under one lock keeps other threads that use this State from
    // changing a limit in between.
    void SetLocked(const client::Quantity& q, double value, int channel) const {
        std::string what = "setting " + std::string(q.name) + client::OfChannel(q, channel);
        if (q.limit.any()) {
            std::optional<client::Range> live = client::LiveRange(*api, handle, q, channel);
            // LiveRange gives no result code, so -1 stands in to make Check diagnose and throw. As
            // Check throws for every non-zero result, *live below is never reached without a
            // value.
            if (!live) Check(-1, "reading the limits of " + std::string(q.name));
            if (auto refusal = client::CheckLiveRange(q, channel, value, *live))
                throw Error(Failure::kRefused, refusal->reason);
        }
        // The library gets the value converted by ToLibrary, while the message shows it as the
        // caller gave it.
        Check(q.set.call(*api, handle, channel, client::ToLibrary(q, value)), what + " to " + client::WithUnit(q, value));
    }
    // Name, channel and value are tested in this order before the lock, so a refusal from any of
    // these tests sends nothing to the controller.
    void Set(std::string_view name, double value, int channel) const {
        const client::Quantity& q = Lookup(name, channel);
        CheckAlone(q, value);
        std::lock_guard<std::mutex> lock(mutex);
        RequireOpen();
        SetLocked(q, value, channel);
    }
    // One call under the mutex, checked.
    template <class F>
    void Call(F f, const std::string& what) const {
        // f runs with the mutex held, and std::mutex is not recursive: an f that called Get, Set,
        // Call or Close on the same State would lock twice. It has to return the library's result
        // code.
        std::lock_guard<std::mutex> lock(mutex);
        RequireOpen();
        Check(f(*api, handle), what);
    }
    MonitorReport Monitor() const;
    // The destructor, the move assignment and Controller::Close all come here, perhaps one after
    // the other. The flag lets only the first of them reach api->Close, so a handle is not closed
    // twice. A call still running in another thread is waited for.
    void Close() {
        std::lock_guard<std::mutex> lock(mutex);
        if (!open) return;
        open = false;
        api->Close(handle);
    }
};

namespace {

std::string ChannelText(int channel) { return " of channel " + std::to_string(channel); }

// A PID tuple through one of the two exports that read one (in use, or the auto-tuning's result).
Pid ReadPid(const Controller::State& state, decltype(&client::LibraryApi::GetPIDParameter) tuple, int channel,
            const std::string& what) {
    // The library writes floats and an integer period, so they are received in these types and
    // widened afterwards.
    float p = 0, i = 0, d = 0;
    int period = 0;
    // api.*tuple picks the function pointer out of the table, and the outer parentheses are needed
    // to call it.
    state.Call([&](const client::LibraryApi& api, int h) { return (api.*tuple)(h, channel, &p, &i, &d, &period); },
               what + ChannelText(channel));
    // The period arrives in thousandths of a second: 1500 becomes 1.5 s. Dividing by 1000.0 keeps
    // the fraction that an integer division would drop.
    return Pid{static_cast<double>(p), static_cast<double>(i), static_cast<double>(d), Seconds(period / 1000.0)};
}

// Get and MonitorShown hand out doubles. A double holds every 32-bit integer exactly, so the cast
// back to int loses no bits of a word.
Word WordFrom(client::Word kind, double value) { return Word{kind, static_cast<int>(value)}; }

// Looks the fields up by the same quantity names as the single reads of Channel, so that
// MonitorShown gives each one in its displayed unit.
ChannelReading ReadingFrom(const MonitorRecord& r) {
    auto shown = [&](const char* name) { return client::MonitorShown(r, name); };
    ChannelReading c;
    c.temperature = Celsius(shown("actual"));
    c.target = Celsius(shown("target"));
    c.current = Amperes(shown("current"));
    c.maxCurrent = Amperes(shown("max-current"));
    // The mode is taken directly from the record, without passing through MonitorShown.
    c.mode = static_cast<Mode>(r.value5);
    c.enabled = shown("enable") != 0;
    c.voltage = Volts(shown("voltage"));
    c.maxVoltage = Volts(shown("max-voltage"));
    c.status = WordFrom(client::Word::ChannelStatus, shown("channel-status"));
    c.error = WordFrom(client::Word::Error, shown("error"));
    c.warning = WordFrom(client::Word::Warning, shown("warning"));
    return c;
}

} // namespace

// ---- Controller -------------------------------------------------------------------------

Controller::Controller(std::shared_ptr<State> state) : state_(std::move(state)) {}
// The source is left without a State. Close, open and the destructor test for that; the other
// methods need a controller that has not been moved from.
Controller::Controller(Controller&&) noexcept = default;
// The controller held so far is closed explicitly: State has no destructor that closes the port,
// and a Channel may still keep the old State alive. The test for self-assignment stops a
// controller from closing itself.
Controller& Controller::operator=(Controller&& other) noexcept {
    if (this != &other) {
        if (state_) state_->Close();
        state_ = std::move(other.state_);
    }
    return *this;
}
// Channels may outlive the controller, but the port closes here all the same; their later calls
// throw kNotOpen.
Controller::~Controller() {
    if (state_) state_->Close();
}

// Opens one listed controller. The steps go from the surest cause of a failure to the vaguest:
// already open in this process, gone according to the library, the host's explanation, and last a
// general sentence.
Controller Controller::Open(const client::LibraryApi& api, const ControllerInfo& entry, const OpenOptions& options) {
    auto state = std::make_shared<State>();
    state->api = &api;
    state->info = entry;
    state->replyTimeoutSeconds = options.replyTimeoutSeconds;
    std::string where = state->Where();
    if (api.IsOpen(entry.name.c_str()) == 1)
        throw Error(Failure::kRefused, "cannot open " + where + ": this process has it open already");
    state->handle = api.Open(entry.name.c_str(), options.baudRate, options.replyTimeoutSeconds);
    if (state->handle < 0) {
        // The library says no more than -1; what it knows afterwards, and the host, narrow it down.
        if (api.IsOpen(entry.name.c_str()) == -2)
            throw Error(Failure::kNotAttached, "cannot open " + where + ": it is gone (unplugged?)");
        // Empty when the host finds no reason, and on Windows in every case; the general sentence
        // is used then.
        std::string reason = client::ExplainOpenFailure(entry.port);
        throw Error(Failure::kNotOpen,
                    "cannot open " + where + ": " +
                        (reason.empty() ? "the port would not open (in use by another program, no permission, or unplugged)"
                                        : client::Printable(reason)));
    }
    // Set only once the handle is valid, so a State dropped by one of the throws above has nothing
    // to close.
    state->open = true;
    return Controller(std::move(state));
}

// An empty name takes the first controller listed. Otherwise the name or port must match exactly,
// and only after that is the text tried as a path.
Controller Controller::Open(const client::LibraryApi& api, const std::string& name, const OpenOptions& options) {
    std::vector<ControllerInfo> entries = client::ListDevices(api);
    if (entries.empty()) throw Error(Failure::kNotAttached, "no controller found");
    const ControllerInfo* entry = name.empty() ? &entries.front() : client::FindEntry(entries, name);
    if (entry == nullptr) {
        // Resolves symbolic links: a link that points to /dev/ttyACM0 finds the controller listed
        // with the port /dev/ttyACM0. An empty result, as for text that is no absolute path,
        // matches nothing.
        std::string node = client::ResolvedDevicePath(name);
        for (const ControllerInfo& e : entries)
            if (!node.empty() && e.port == node) entry = &e;
    }
    if (entry == nullptr) throw Error(Failure::kNotAttached, "no controller named " + client::Printable(name));
    // entry points into the local list; that is enough because the other Open copies it into the
    // State.
    return Open(api, *entry, options);
}

void Controller::Close() {
    if (state_) state_->Close();
}

bool Controller::open() const {
    if (!state_) return false;
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->open;
}

// Read without the mutex: info and handle are set while opening, before the State is shared, and
// stay unchanged afterwards.
const ControllerInfo& Controller::info() const { return state_->info; }
int Controller::handle() const { return state_->handle; }
const client::LibraryApi& Controller::api() const { return *state_->api; }

std::string Controller::Identification() const {
    char id[512];
    // Zeroed beforehand so that bytes the library does not write read as zero and not as stack
    // contents.
    std::memset(id, 0, sizeof id);
    state_->Call([&](const client::LibraryApi& api, int h) { return api.GetId(h, id); }, "reading the identification");
    return client::IdentificationText(id, sizeof id);
}

// The range test matters beyond the message: load_default_pid and the auto-tuning calls pass
// number_ straight to the library without going through Lookup. The Channel takes a share of the
// State, so it stays valid after the Controller is gone.
Channel Controller::channel(int number) const {
    if (number != 1 && number != 2) throw Error(Failure::kRefused, "channel must be 1 or 2, not " + std::to_string(number));
    return Channel(state_, number);
}
Channel Controller::ch1() const { return channel(1); }
Channel Controller::ch2() const { return channel(2); }

Word Controller::status() const { return WordFrom(client::Word::Status, Get("status")); }
Word Controller::errors() const { return WordFrom(client::Word::Error, Get("error")); }
Word Controller::warnings() const { return WordFrom(client::Word::Warning, Get("warning")); }

MonitorReport Controller::State::Monitor() const {
    // One library call fills both records, channel 1 in the first and channel 2 in the second, so
    // no other call through this State falls between the two readings.
    MonitorRecord records[2]{};
    Call([&](const client::LibraryApi& api, int h) { return api.GetMonitorMessage(h, &records[0], &records[1]); },
                 "reading the monitor record");
    return MonitorReport{{ReadingFrom(records[0]), ReadingFrom(records[1])}};
}

MonitorReport Controller::Monitor() const { return state_->Monitor(); }

void Controller::CopyParameters() const {
    state_->Call([](const client::LibraryApi& api, int h) { return api.CopyParameters(h); },
                 "copying the parameters of channel 1 to channel 2");
}

void Controller::LoadFactoryParameters() const {
    state_->Call([](const client::LibraryApi& api, int h) { return api.LoadFactoryParameter(h); },
                 "loading the factory parameters");
}

double Controller::Get(std::string_view quantity, int channel) const { return state_->Get(quantity, channel); }
void Controller::Set(std::string_view quantity, double value, int channel) const { state_->Set(quantity, value, channel); }

void Controller::Check(int result, const std::string& what) const { state_->Check(result, what); }

// Examines the controller as it is now and does not recall an earlier failure. It may send a
// status request and wait for the reply; a closed controller is reported without any library call.
Failure Controller::Diagnose() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->open) return Failure::kNotOpen;
    return client::DiagnoseFailure(*state_->api, state_->handle, state_->info.name, state_->replyTimeoutSeconds);
}

std::string Controller::WhyFailed() const { return client::FailureText(Diagnose()); }

// ---- Channel ----------------------------------------------------------------------------

double Channel::Get(std::string_view quantity) const { return state_->Get(quantity, number_); }
void Channel::Set(std::string_view quantity, double value) const { state_->Set(quantity, value, number_); }

// The typed accessors put the unit on the number without converting it, so the unit Get displays
// for a quantity must be that of the type. A misspelt name here would show only at run time, as a
// refusal from Lookup.
Celsius Channel::temperature() const { return Celsius(Get("actual")); }
Celsius Channel::target() const { return Celsius(Get("target")); }
void Channel::set_target(Celsius value) const { Set("target", value.value()); }
Celsius Channel::min_temperature() const { return Celsius(Get("min-temperature")); }
void Channel::set_min_temperature(Celsius value) const { Set("min-temperature", value.value()); }
Celsius Channel::max_temperature() const { return Celsius(Get("max-temperature")); }
void Channel::set_max_temperature(Celsius value) const { Set("max-temperature", value.value()); }

Volts Channel::voltage() const { return Volts(Get("voltage")); }
Volts Channel::max_voltage() const { return Volts(Get("max-voltage")); }
void Channel::set_max_voltage(Volts value) const { Set("max-voltage", value.value()); }
Amperes Channel::current() const { return Amperes(Get("current")); }
Amperes Channel::max_current() const { return Amperes(Get("max-current")); }
void Channel::set_max_current(Amperes value) const { Set("max-current", value.value()); }
Amperes Channel::current_setpoint() const { return Amperes(Get("current-set")); }
void Channel::set_current_setpoint(Amperes value) const { Set("current-set", value.value()); }
Mode Channel::mode() const { return static_cast<Mode>(static_cast<int>(Get("mode"))); }
void Channel::set_mode(Mode mode) const { Set("mode", static_cast<int>(mode)); }

bool Channel::enabled() const { return Get("enable") != 0; }
void Channel::enable(bool on) const { Set("enable", on ? 1 : 0); }
bool Channel::stable() const { return Get("stable") != 0; }

// One export delivers all four values, so they belong together, which four separate reads by name
// would not ensure.
Pid Channel::pid() const {
    return ReadPid(*state_, &client::LibraryApi::GetPIDParameter, number_, "reading the PID parameters");
}

void Channel::set_pid(const Pid& pid) const {
    const std::pair<const char*, double> values[] = {
        {"pid-p", pid.p}, {"pid-i", pid.i}, {"pid-d", pid.d}, {"pid-period", pid.period.value()}};
    // All four are checked before the first write, so a bad period does not leave a new P behind.
    for (const auto& [name, value] : values) Controller::State::CheckAlone(state_->Lookup(name, number_), value);
    std::lock_guard<std::mutex> lock(state_->mutex); // the four together, without another thread's calls in between
    state_->RequireOpen();
    // SetLocked and not Set, because Set would lock the held mutex again. The pointer from
    // FindQuantity is not null, as Lookup has found each name above. The writes go in the order of
    // the table, and a failure ends them there, with the earlier ones already made.
    for (const auto& [name, value] : values) state_->SetLocked(*client::FindQuantity(name), value, number_);
}

void Channel::load_default_pid() const {
    state_->Call([&](const client::LibraryApi& api, int h) { return api.LoadDefaultPIDParameter(h, number_); },
                 "loading the default PID parameters" + ChannelText(number_));
}

AutotuneState Channel::autotune_state() const {
    return static_cast<AutotuneState>(static_cast<int>(Get("autotune-state")));
}
int Channel::autotune_progress() const { return static_cast<int>(Get("autotune-progress")); }

// The last argument is the switch: 1 starts here, 0 stops in stop_autotune.
void Channel::start_autotune() const {
    state_->Call([&](const client::LibraryApi& api, int h) { return api.SetAutoPIDCtrl(h, number_, 1); },
                 "starting auto-tuning" + ChannelText(number_));
}

void Channel::stop_autotune() const {
    state_->Call([&](const client::LibraryApi& api, int h) { return api.SetAutoPIDCtrl(h, number_, 0); },
                 "stopping auto-tuning" + ChannelText(number_));
}

// Has the same form as the tuple in use, so ReadPid serves both; only the export differs. Reading
// the result changes nothing in the controller.
Pid Channel::autotune_result() const {
    return ReadPid(*state_, &client::LibraryApi::GetAutoPIDResult, number_, "reading the auto-tuning result");
}

void Channel::apply_autotune_result() const {
    state_->Call([&](const client::LibraryApi& api, int h) { return api.ApplyAutoPIDResult(h, number_, 1); },
                 "applying the auto-tuning result" + ChannelText(number_));
}

// Channel numbers start at 1 and the array at 0: channel 2 is element 1. The whole record is read
// even though one half is handed out.
ChannelReading Channel::reading() const { return state_->Monitor().channel[number_ - 1]; }

// ---- Library ------------------------------------------------------------------------------

Library::Library(std::shared_ptr<const client::Library> loaded) : library_(std::move(loaded)) {}

Library Library::Load(const std::string& path) {
    client::LibrarySearch search;
    search.path = path;
    return Library(client::Library::Load(search));
}

// Differs from Load only in the kind of library searched for.
Library Library::Simulated(const std::string& path) {
    client::LibrarySearch search;
    search.kind = client::LibraryKind::Simulated;
    search.path = path;
    return Library(client::Library::Load(search));
}

std::vector<ControllerInfo> Library::List() const { return client::ListDevices(library_->api()); }

Controller Library::Open(const std::string& name, const OpenOptions& options) const {
    Controller controller = Controller::Open(library_->api(), name, options);
    // Controller::Open knows just the function table, so the share in the library is added
    // afterwards. As it sits in the State, the table stays loaded while a Controller or Channel
    // remains, even when the Library object is gone.
    controller.state_->keep = library_;
    return controller;
}

} // namespace rz740
