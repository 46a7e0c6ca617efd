// The C++ API of the RZ740 Temperature Controller: a library loaded at run
// time, controllers that close themselves, their channels, values with
// units, and one exception type that carries the reason of a failure.
//
//   #include <rz740/rz740.hpp>
//   using namespace rz740::literals;
//   rz740::Library library = rz740::Library::Load();   // or Library::Simulated()
//   rz740::Controller oven = library.Open();           // the first controller
//   oven.ch1().set_target(35.0_degC);
//   oven.ch1().enable();
//
// Threads: every object may be used from any number of threads, as the
// library itself. Calls on one controller run one at a time (each with its
// diagnosis after a failure, each check with its write); calls on different
// controllers run in parallel. Close waits for a call under way; calls after
// it throw Error (kNotOpen).
//
// Failures throw rz740::Error; its failure() says why (see rz740/error.h).
// Values are shown in one unit per kind (degC, A, V, s) whatever unit the
// library uses. docs/CPP.md has the whole picture.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rz740/client/codes.h"
#include "rz740/client/listing.h"
#include "rz740/client/loader.h"
#include "rz740/client/quantities.h"
#include "rz740/error.h"
#include "rz740/units.h"

namespace rz740 {

// One controller as List reports it: name (what Open takes), port, ids, texts.
using ControllerInfo = client::DeviceEntry;

struct OpenOptions {
    int baudRate = 115200;
    int replyTimeoutSeconds = 0; // how long each reply may take; 0: the library's 3 s
};

enum class Mode {
    kTemperature = codes::kModeTemperature,
    kCurrent = codes::kModeCurrent,
    kHeatOnly = codes::kModeHeatOnly,
    kCoolOnly = codes::kModeCoolOnly,
};

enum class AutotuneState {
    kIdle = codes::kTuneIdle,
    kRunning = codes::kTuneRunning,
    kDone = codes::kTuneDone,
    kAborted = codes::kTuneAborted,
    kFailed = codes::kTuneFailed,
};

// One of the controller's words: its bits and their names.
struct Word {
    client::Word kind;
    int value = 0;
    bool has(int mask) const { return (value & mask) != 0; }
    std::vector<std::string> names() const { return client::DecodeWord(kind, value); }
};

// The PID parameters of a channel.
struct Pid {
    double p = 0, i = 0, d = 0;
    Seconds period;
};

// One channel's part of the monitor report.
struct ChannelReading {
    Celsius temperature, target;
    Amperes current, maxCurrent;
    Mode mode = Mode::kTemperature;
    bool enabled = false;
    Volts voltage, maxVoltage;
    Word status{client::Word::ChannelStatus}, error{client::Word::Error}, warning{client::Word::Warning};
};

struct MonitorReport {
    ChannelReading channel[2];
};

class Controller;
class Channel;

// A loaded build of the library.
class Library {
public:
    // The real library: `path`, else the file RZ740_LIBRARY names, else the system's search.
    static Library Load(const std::string& path = {});
    // The simulated library: `path`, else the file RZ740_SIM_LIBRARY names,
    // else the system's search. Its bench is the file RZ740_SIM_BENCH names,
    // or its built-in one (SIM00001 on COM5).
    static Library Simulated(const std::string& path = {});
    explicit Library(std::shared_ptr<const client::Library> loaded);

    // The attached controllers (a fresh search each time).
    std::vector<ControllerInfo> List() const;
    // Opens the controller named by serial number or port ("": the first one).
    Controller Open(const std::string& name = {}, const OpenOptions& options = {}) const;

    const std::string& path() const { return library_->path(); }
    bool simulated() const { return library_->simulated(); }
    // The library's 77 functions, for what this API does not offer.
    const client::LibraryApi& api() const { return library_->api(); }

private:
    std::shared_ptr<const client::Library> library_;
};

// An open controller; closed when destroyed. Move-only.
class Controller {
public:
    // Opens `entry` through `api`. Without a Library the caller keeps the
    // library loaded while the controller lives.
    static Controller Open(const client::LibraryApi& api, const ControllerInfo& entry, const OpenOptions& options = {});
    // Lists, then opens the controller named by serial number or port ("": the first one).
    static Controller Open(const client::LibraryApi& api, const std::string& name, const OpenOptions& options = {});

    Controller(Controller&&) noexcept;
    Controller& operator=(Controller&&) noexcept;
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    ~Controller();

    // Closes the port; closing twice does nothing. A call running on another thread ends first.
    void Close();
    bool open() const;

    const ControllerInfo& info() const;
    int handle() const;
    const client::LibraryApi& api() const;

    // The identification text without its line end: "maker,model,serial number,firmware".
    std::string Identification() const;

    Channel channel(int number) const; // 1 or 2; Error (kRefused) for another
    Channel ch1() const;
    Channel ch2() const;

    Word status() const;
    Word errors() const;
    Word warnings() const;
    MonitorReport Monitor() const;
    void CopyParameters() const;
    void LoadFactoryParameters() const;

    // Any quantity of the model by its name (client/quantities.cpp), in its
    // shown unit; `channel` 0 for a setting of the whole device. Set refuses
    // a value outside the quantity's range or the limits that the controller
    // holds now (Error kRefused), and nothing is sent.
    double Get(std::string_view quantity, int channel = 0) const;
    void Set(std::string_view quantity, double value, int channel = 0) const;

    // For direct calls through api(): throws Error "<what> failed: <why>"
    // when `result` is not 0, with the reason the failure rule finds.
    void Check(int result, const std::string& what) const;
    // Why the last call on this controller failed (the failure rule).
    Failure Diagnose() const;
    // Diagnose() as text: "the controller does not answer (time-out)".
    std::string WhyFailed() const;

    struct State;

private:
    explicit Controller(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
    friend class Channel;
    friend class Library;
};

// One of a controller's two channels. Valid while its controller is open.
class Channel {
public:
    int number() const { return number_; }

    Celsius temperature() const;
    Celsius target() const;
    void set_target(Celsius value) const;
    Celsius min_temperature() const;
    void set_min_temperature(Celsius value) const;
    Celsius max_temperature() const;
    void set_max_temperature(Celsius value) const;

    Volts voltage() const;
    Volts max_voltage() const;
    void set_max_voltage(Volts value) const;
    Amperes current() const;
    Amperes max_current() const;
    void set_max_current(Amperes value) const;
    Amperes current_setpoint() const;
    void set_current_setpoint(Amperes value) const;
    Mode mode() const;
    void set_mode(Mode mode) const;

    bool enabled() const;
    void enable(bool on = true) const;
    void disable() const { enable(false); }
    bool stable() const;

    Pid pid() const;
    // Checks all four values, then writes P, I, D and the period.
    void set_pid(const Pid& pid) const;
    void load_default_pid() const;

    AutotuneState autotune_state() const;
    int autotune_progress() const; // percent
    void start_autotune() const;
    void stop_autotune() const;
    Pid autotune_result() const;
    void apply_autotune_result() const;

    ChannelReading reading() const;

    double Get(std::string_view quantity) const;
    void Set(std::string_view quantity, double value) const;

private:
    friend class Controller;
    Channel(std::shared_ptr<Controller::State> state, int number) : state_(std::move(state)), number_(number) {}
    std::shared_ptr<Controller::State> state_;
    int number_;
};

} // namespace rz740
