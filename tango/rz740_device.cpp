/*
 * Serves one controller through Tango: attribute access, commands and state requests become calls
 * run on a ControllerLink, and failures become DevFailed exceptions. init_device builds the link
 * from the properties or keeps the reason why it could not. dev_state and dev_status first refresh
 * the three words, and the same refresh applies finished auto-tuning results and shows the current
 * limits, so this upkeep depends on the state being polled or asked for. Permits refreshes in the
 * same way before it judges a request that depends on the state.
 */
#include "rz740_device.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string_view>

#include "rz740/client/codes.h"
#include "rz740/client/host.h"
#include "rz740/client/text.h"
#include "rz740/error.h"

namespace rz740tango {

namespace {

namespace client = rz740::client;
namespace codes = rz740::codes;

constexpr const char* kNativeLibraryBase = "RZ740COMMANDLIB";

[[noreturn]] void Fail(const std::string& reason, const std::string& text, const std::string& origin) {
    Tango::Except::throw_exception(reason, text, "RZ740::" + origin);
}

// RZ740_TANGO_LIBRARYPATH for LibraryPath, and so on.
std::string EnvironmentVariable(const std::string& property) {
    std::string variable = "RZ740_TANGO_";
    for (char c : property) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return variable;
}

// Without a database the environment gives the properties. With one, the
// database is the one place of a facility's configuration, so a variable
// left set is not used: that is said once per variable on standard error.
std::string EnvironmentValue(const std::string& property, const std::string& fallback) {
    std::string variable = EnvironmentVariable(property);
    const char* value = std::getenv(variable.c_str());
    bool set = value != nullptr && *value != '\0';
    if (!Tango::Util::_UseDb) return set ? value : fallback;
    static std::mutex mutex;
    // Static, so several devices in one server share a single message per variable; insert tells
    // whether the name is new, and the mutex guards the set.
    static std::set<std::string> told;
    std::lock_guard<std::mutex> lock(mutex);
    if (set && told.insert(variable).second)
        std::cerr << "rz740-tango: " << variable << " is not used: with a database, the property " << property
                  << " comes from the database (the device's, else the class RZ740's)" << std::endl;
    return fallback;
}

// Fills the data that have no value yet from the database object's properties.
template <typename DbObject>
void FillFrom(DbObject* object, Tango::DbData& data) {
    // Asking just for what is missing lets the device's value win: with BaudRate set on device and
    // class, and LibraryPath on the class alone, only LibraryPath is taken from the class.
    Tango::DbData missing;
    for (Tango::DbDatum& datum : data) // (is_empty is not const)
        if (datum.is_empty()) missing.push_back(Tango::DbDatum(datum.name));
    if (missing.empty() || object == nullptr) return;
    object->get_property(missing);
    for (Tango::DbDatum& datum : data)
        for (Tango::DbDatum& found : missing)
            if (datum.is_empty() && found.name == datum.name && !found.is_empty()) datum = found;
}

std::string LastMember(const std::string& deviceName) {
    std::size_t slash = deviceName.rfind('/');
    return slash == std::string::npos ? deviceName : deviceName.substr(slash + 1);
}

double Number(const std::map<std::string, std::string>& texts, const std::string& property) {
    const std::string& text = texts.at(property);
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // An empty text needs its own test because it also leaves end at the terminator. *end catches
    // a tail as in "10s", and isfinite refuses "nan" and "1e999", which strtod accepts. 0 passes.
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0)
        Fail("RZ740_BadProperty", "property " + property + " = \"" + text + "\" is not a number of 0 or more",
             "init_device");
    return value;
}

bool HasLimits(const AttributeSlot& slot) { return slot.quantity != nullptr && slot.quantity->limit.any(); }

// Whether the library's integer for a value exists (a scaled value may not fit an int).
bool Representable(const AttributeSlot& slot, double value) { return client::Representable(*slot.quantity, value); }

// Sets the finite sides of a range as min and max value. Tango refuses a
// min at or above the max it has, so a range above the old one starts with its max.
template <typename T>
void SetBounds(Tango::WAttribute& attribute, const client::Range& range) {
    auto setLow = [&] { if (std::isfinite(range.low)) attribute.set_min_value(static_cast<T>(range.low)); };
    auto setHigh = [&] { if (std::isfinite(range.high)) attribute.set_max_value(static_cast<T>(range.high)); };
    // With 0 to 10 shown and 20 to 30 wanted, setting the low side to 20 fails against the old 10;
    // the handler then sets 30 first and 20 after it. Going back down to 0 to 10 works in the
    // first order. A refusal in the second order reaches the caller.
    try {
        setLow();
        setHigh();
    } catch (const Tango::DevFailed&) {
        setHigh();
        setLow();
    }
}

Tango::DevState StateOf(DeviceCondition condition) {
    switch (condition) {
    case DeviceCondition::On: return Tango::ON;
    case DeviceCondition::Moving: return Tango::MOVING;
    case DeviceCondition::Alarm: return Tango::ALARM;
    case DeviceCondition::Fault: return Tango::FAULT;
    case DeviceCondition::Off: return Tango::OFF;
    }
    return Tango::FAULT;
}

int CheckedChannel(Tango::DevShort channel, const char* command) {
    if (channel != 1 && channel != 2)
        Fail("RZ740_BadChannel", "channel " + std::to_string(channel) + " does not exist (1 or 2)", command);
    return channel;
}

} // namespace

// values_ can take its size from slots_ because slots_ is declared first. It must keep that size,
// as Tango is given pointers into it. init_device needs slots_ too, to size the list of published
// limits.
RZ740::RZ740(Tango::DeviceClass* deviceClass, const char* name)
    : TANGO_BASE_CLASS(deviceClass, name), slots_(ExpandAttributes()), values_(slots_.size()) {
    init_device();
    ApplyPollingDefaults();
}

// Our polling defaults go only to a device of which the database holds no
// polling configuration (a new device, or no database at all): an operator's
// periods, and polling stopped on an attribute, are kept across restarts.
void RZ740::ApplyPollingDefaults() {
    if (!get_polled_attr().empty()) return;
    // The state drives reattachment and state change events, so it is polled too.
    constexpr int kStatePollMs = 1000;
    poll_attribute("State", kStatePollMs);
    for (const AttributeSlot& slot : slots_)
        if (slot.row->pollMs > 0) poll_attribute(slot.name, static_cast<int>(slot.row->pollMs));
}

RZ740::~RZ740() { delete_device(); }

// Tango's Init command calls this before init_device, and the destructor calls it as well, so it
// has to work when the link is already gone.
void RZ740::delete_device() { link_.reset(); }

DeviceProperties RZ740::ReadProperties() {
    const std::vector<std::pair<std::string, std::string>> defaults{
        {"SerialNumber", LastMember(get_name())},
        {"BaudRate", "115200"},
        {"ReplyTimeout", "1"},
        {"LibraryPath", client::SharedLibraryFileName(kNativeLibraryBase)},
        {"RetryInterval", "2"},
        {"DiscoveryInterval", "10"},
        {"LimitsInterval", "10"}};
    // The device's property, else the class's, else the built-in default;
    // without a database, the environment's, else the default.
    std::map<std::string, std::string> texts;
    // Filled in the order of defaults, which lets the last loop match data[i] with defaults[i];
    // texts is sorted by name and could not serve for that.
    Tango::DbData data;
    for (const auto& [name, fallback] : defaults) {
        texts[name] = EnvironmentValue(name, fallback);
        data.push_back(Tango::DbDatum(name));
    }
    if (Tango::Util::_UseDb) {
        get_db_device()->get_property(data);
        FillFrom(get_device_class()->get_db_class(), data);
    }
    for (std::size_t i = 0; i < data.size(); ++i)
        if (!data[i].is_empty()) data[i] >> texts[defaults[i].first];
    DeviceProperties properties;
    properties.serialNumber = texts["SerialNumber"];
    properties.baudRate = static_cast<long>(Number(texts, "BaudRate"));
    properties.replyTimeout = static_cast<long>(Number(texts, "ReplyTimeout"));
    properties.libraryPath = texts["LibraryPath"];
    properties.retryInterval = Number(texts, "RetryInterval");
    properties.discoveryInterval = Number(texts, "DiscoveryInterval");
    properties.limitsInterval = Number(texts, "LimitsInterval");
    return properties;
}

// Runs at construction and again on Tango's Init command, so what was learnt through an earlier
// link is dropped first. Bad properties and a library that does not load are caught: the device
// then exists without a link, in FAULT, and setupProblem_ carries the reason to dev_status and
// Run.
void RZ740::init_device() {
    link_.reset();
    setupProblem_.clear();
    wordsKnown_ = false;
    autotuneStarted_ = {};
    ForgetLimits();
    set_state(Tango::FAULT);
    try {
        properties_ = ReadProperties();
        LinkSettings settings{properties_.serialNumber, static_cast<int>(properties_.baudRate),
                              static_cast<int>(properties_.replyTimeout), properties_.retryInterval, get_name()};
        link_ = std::make_unique<ControllerLink>(SharedLibraryFor(properties_.libraryPath), settings);
    } catch (const rz740::Error& error) {
        setupProblem_ = std::string(error.what()) + " (the device property LibraryPath names the library to load)";
    } catch (const Tango::DevFailed& error) {
        setupProblem_ = error.errors.length() > 0 ? std::string(error.errors[0].desc) : "bad properties";
    }
}

// Throws without a link or with the controller not attached; otherwise returns the call's own
// result, where 0 is success. Callers that need success use RunChecked.
int RZ740::Run(const std::string& what, const ControllerLink::Call& call) {
    if (!link_) Fail("RZ740_NotConfigured", setupProblem_, what);
    try {
        return link_->Run(call);
    } catch (const NotAttached& error) {
        Fail("RZ740_NotConnected", "controller " + link_->name() + " is not reachable: " + error.what(), what);
    }
}

void RZ740::RunChecked(const std::string& what, const ControllerLink::Call& call) {
    if (Run(what, call) != 0)
        Fail("RZ740_CommandFailed", what + " failed: the controller " + link_->name() + " refused it or did not answer",
             what);
}

void RZ740::RefreshWords() {
    // Set back to true only after all three reads, so an early exit leaves the condition at FAULT.
    // The reads go into a local copy, so a failure at the second or third does not leave words_
    // half new and half old.
    wordsKnown_ = false;
    if (!link_) return;
    RefreshDevicesIfDue(link_->api(), properties_.discoveryInterval);
    DeviceWords words;
    try {
        int result = link_->Run([&](const client::LibraryApi& api, int handle) {
            int r = api.GetStatus(handle, &words.status);
            if (r == 0) r = api.GetErrorMessage(handle, &words.error);
            if (r == 0) r = api.GetWarningMessage(handle, &words.warning);
            return r;
        });
        if (result != 0) return;
        words_ = words;
        wordsKnown_ = true;
        ApplyFinishedAutotune();
        PublishLimitsIfDue();
    } catch (const NotAttached&) {
        // Lost now or earlier: the state says so; the limits are read again once back.
        ForgetLimits();
    }
}

// The limits can also change on the controller's front panel, so they are
// read again every LimitsInterval.
void RZ740::PublishLimitsIfDue() {
    auto lifetime = std::chrono::duration<double>(properties_.limitsInterval);
    auto now = std::chrono::steady_clock::now();
    if (now - limitsReadAt_ > lifetime) ForgetLimits();
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        const AttributeSlot& slot = slots_[index];
        if (!HasLimits(slot) || publishedLimits_[index]) continue;
        limitsReadAt_ = now;
        std::optional<client::Range> range;
        link_->Run([&](const client::LibraryApi& api, int handle) {
            range = CurrentLimits(slot, Target{api, handle, slot.channel});
            return range ? 0 : -1;
        });
        // Without a range the slot stays unpublished, and the next refresh tries it again.
        if (range) PublishLimits(index, *range);
    }
}

// assign also gives the list its size, one entry per slot, so this has to run before the list is
// indexed; init_device sees to that.
void RZ740::ForgetLimits() { publishedLimits_.assign(slots_.size(), std::nullopt); }

// After a change of the settings that bound others, at once: Tango checks
// a written value against the shown limits before the device sees it.
void RZ740::RepublishLimits() {
    ForgetLimits();
    try {
        PublishLimitsIfDue();
    } catch (const NotAttached&) {
        // Lost right after the change: shown again once it is back.
    }
}

// The condition as of the last reading of the words: a lost controller, or
// one never read, is a fault.
DeviceCondition RZ740::Condition() const { return wordsKnown_ ? ConditionOf(words_) : DeviceCondition::Fault; }

Tango::DevState RZ740::dev_state() {
    RefreshWords();
    Tango::DevState state = StateOf(Condition());
    set_state(state);
    return state;
}

// Returns true or throws, never false: the DevFailed carries the reason to the client, which a
// plain false could not.
bool RZ740::Permits(Request request, const std::string& what) {
    if (PermittedInEveryState(request)) return true;
    // Read now: the polled state may be older than the write that changed it.
    dev_state();
    const char* refusal = RefusalOf(request, Condition());
    if (refusal == nullptr) return true;
    const char* reason = request == Request::SwitchOn ? "API_AttrNotAllowed" : "API_CommandNotAllowed";
    Fail(reason, what + " is not allowed while the device is in " + Tango::DevStateName[StateOf(Condition())] + ": " +
                     refusal, "is_allowed");
}

// The text is a member because the returned pointer must outlive the call; it holds until the next
// call replaces the text.
Tango::ConstDevString RZ740::dev_status() {
    RefreshWords();
    if (!link_)
        statusText_ = "The device cannot work: " + setupProblem_;
    else if (!wordsKnown_)
        statusText_ = "Controller " + link_->name() + " is not reachable: " + link_->problem();
    else
        statusText_ = "Controller " + link_->name() + "\n" + DescribeWords(words_);
    set_status(statusText_);
    return statusText_.c_str();
}

void RZ740::ReadSlot(std::size_t index, Tango::Attribute& attribute) {
    const AttributeSlot& slot = slots_[index];
    Value value;
    RunChecked("reading " + slot.name, [&](const client::LibraryApi& api, int handle) {
        return ReadValue(slot, Target{api, handle, slot.channel}, value);
    });
    // Tango keeps a pointer to the value and uses it after this method has returned, so a local
    // would be gone by then. A failed reading has thrown above and leaves the stored value as it
    // was.
    SlotValue& out = values_[index];
    switch (slot.row->kind) {
    case ValueKind::Double: out.number = value.number; attribute.set_value(&out.number); break;
    case ValueKind::Long: out.integer = static_cast<Tango::DevLong>(value.number); attribute.set_value(&out.integer); break;
    case ValueKind::Bool: out.flag = value.number != 0; attribute.set_value(&out.flag); break;
    case ValueKind::Text:
        // Stored before its pointer is taken, since the assignment may move the buffer. Tango
        // wants the address of a char pointer, so that pointer lives in the slot too.
        out.text = value.text;
        out.textPointer = const_cast<char*>(out.text.c_str());
        attribute.set_value(&out.textPointer);
        break;
    }
}

void RZ740::WriteSlot(std::size_t index, Tango::WAttribute& attribute) {
    const AttributeSlot& slot = slots_[index];
    Value value;
    switch (slot.row->kind) {
    case ValueKind::Double: { Tango::DevDouble v = 0; attribute.get_write_value(v); value.number = v; break; }
    case ValueKind::Long: { Tango::DevLong v = 0; attribute.get_write_value(v); value.number = v; break; }
    case ValueKind::Bool: { Tango::DevBoolean v = false; attribute.get_write_value(v); value.number = v ? 1 : 0; break; }
    case ValueKind::Text: Fail("RZ740_ReadOnly", slot.name + " cannot be written", "write");
    }
    // Checked here because is_allowed does not look at the value being written. Writing false
    // skips the check, so switching a channel off depends on the permission for Write alone.
    if (slot.quantity->name == std::string_view("enable") && value.number != 0)
        Permits(Request::SwitchOn, "switching channel " + std::to_string(slot.channel) + " on");
    // Needs no controller, so it comes before the limits, which are read from it. Both checks
    // throw, so a refused value is not written.
    if (!Representable(slot, value.number))
        Fail("RZ740_OutOfRange", slot.name + " " + client::FormatNumber(value.number) + " is beyond what the controller takes",
             "write");
    if (HasLimits(slot)) CheckInLimits(index, value.number);
    RunChecked("writing " + slot.name, [&](const client::LibraryApi& api, int handle) {
        return WriteValue(slot, Target{api, handle, slot.channel}, value);
    });
    if (BoundsOtherSettings(slot)) RepublishLimits();
}

// Judges the value by limits read at this moment, as the published ones may be older. Both ends
// belong to the range: with 5 to 40, the value 40 passes and 41 is refused. An infinite end sets
// no bound on its side and is named "any" in the message.
void RZ740::CheckInLimits(std::size_t index, double value) {
    const AttributeSlot& slot = slots_[index];
    std::optional<client::Range> range;
    RunChecked("reading the limits of " + slot.name, [&](const client::LibraryApi& api, int handle) {
        range = CurrentLimits(slot, Target{api, handle, slot.channel});
        return range ? 0 : -1;
    });
    // Published before the comparison, so that a client whose value is refused can also see the
    // limits that refused it.
    PublishLimits(index, *range);
    if (value >= range->low && value <= range->high) return;
    std::string unit = slot.unit().empty() ? "" : " " + slot.unit();
    std::string low = std::isfinite(range->low) ? client::FormatNumber(range->low) : "any";
    std::string high = std::isfinite(range->high) ? client::FormatNumber(range->high) : "any";
    Fail("RZ740_OutOfRange",
         slot.name + " " + client::FormatNumber(value) + unit + " is outside the limits the controller's settings set: " +
             low + " to " + high + unit,
         "write");
}

// Shows the limits that the other settings put a value in as the
// attribute's min and max value, so that clients display them and refuse
// values beyond them themselves.
void RZ740::PublishLimits(std::size_t index, const client::Range& range) {
    std::optional<client::Range>& published = publishedLimits_[index];
    if (published && published->low == range.low && published->high == range.high) return;
    // Written as a negation so that NaN is turned away too, along with a range of a single value,
    // whose min Tango would refuse.
    if (!(range.low < range.high)) return;
    try {
        Tango::WAttribute& attribute = get_device_attr()->get_w_attr_by_name(slots_[index].name.c_str());
        if (slots_[index].row->kind == ValueKind::Long)
            SetBounds<Tango::DevLong>(attribute, range);
        else
            SetBounds<Tango::DevDouble>(attribute, range);
        // Recorded once both sides are set; after a failure the entry is empty, so the next
        // refresh tries again.
        published = range;
    } catch (const Tango::DevFailed&) {
        published.reset();
    }
}

void RZ740::ApplyFinishedAutotune() {
    for (int channel = 1; channel <= 2; ++channel) {
        if (!autotuneStarted_[channel - 1]) continue;
        int state = 0;
        link_->Run([&](const client::LibraryApi& api, int handle) {
            int r = api.GetAutoPIDState(handle, channel, &state);
            if (r == 0 && state == codes::kTuneDone) r = api.ApplyAutoPIDResult(handle, channel, 1);
            return r;
        });
        // The flag stays up only while the tuning is reported as running, so a finished result is
        // not applied again at each later refresh.
        if (state != codes::kTuneRunning) autotuneStarted_[channel - 1] = false;
    }
}

void RZ740::Autotune(Tango::DevShort channel) {
    int n = CheckedChannel(channel, "Autotune");
    RunChecked("Autotune", [&](const client::LibraryApi& api, int handle) { return api.SetAutoPIDCtrl(handle, n, 1); });
    // Set only after the command succeeded, as RunChecked throws otherwise; from here on each
    // refresh asks for this channel's tuning state.
    autotuneStarted_[n - 1] = true;
}

void RZ740::AbortAutotune() {
    RunChecked("AbortAutotune", [&](const client::LibraryApi& api, int handle) {
        // The status is read anew, not taken from words_, and only channels that are tuning get
        // the stop. The first call that fails ends the loop and is reported, with the flags left
        // as they are.
        int status = 0;
        int r = api.GetStatus(handle, &status);
        for (int n = 1; n <= 2 && r == 0; ++n)
            if (client::ChannelTuning(status, n)) r = api.SetAutoPIDCtrl(handle, n, 0);
        return r;
    });
    autotuneStarted_ = {};
}

void RZ740::LoadDefaultPID(Tango::DevShort channel) {
    int n = CheckedChannel(channel, "LoadDefaultPID");
    RunChecked("LoadDefaultPID",
               [&](const client::LibraryApi& api, int handle) { return api.LoadDefaultPIDParameter(handle, n); });
}

void RZ740::FactoryReset() {
    RunChecked("FactoryReset", [&](const client::LibraryApi& api, int handle) { return api.LoadFactoryParameter(handle); });
    // A tuning begun before the reset is no longer followed, so its result is not applied over the
    // parameters just loaded.
    autotuneStarted_ = {};
    RepublishLimits();
}

void RZ740::CopyParameters() {
    RunChecked("CopyParameters", [&](const client::LibraryApi& api, int handle) { return api.CopyParameters(handle); });
    RepublishLimits();
}

} // namespace rz740tango
