// rz740ctl get NAME and rz740ctl set NAME VALUE, and the one-shot actions.
#include <cmath>

#include <nlohmann/json.hpp>

#include "command_line.h"
#include "commands.h"
#include "json_output.h"
#include "options.h"
#include "session.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

// Reads, changes and resets controller settings by way of the quantity table: a name is resolved
// to a Quantity, whose get and set entries make the library call. The Declare functions tie
// command-line options to the two option objects below, and the Run functions read those objects,
// so parsing has to come in between. Arguments are judged as far as possible before the library is
// loaded and the controller opened. A value to be set is then checked against the open controller,
// written, and read back for display.
std::vector<const Quantity*> CliQuantities() {
    std::vector<const Quantity*> offered;
    for (const Quantity& q : Quantities())
        if (q.frontEnds & kCli) offered.push_back(&q);
    return offered;
}

// Gives null both for an unknown name and for a quantity whose frontEnds lacks the kCli bit, so
// Lookup reports the two alike.
const Quantity* FindCliQuantity(std::string_view name) {
    const Quantity* q = FindQuantity(name);
    return q != nullptr && (q->frontEnds & kCli) ? q : nullptr;
}

namespace {

struct GetSetOptions {
    std::string name;
    std::string value; // set only
    int channel = 1;
    // Tells an explicit --channel 1 from the default 1, which the channel field alone cannot do;
    // Lookup depends on the difference.
    bool channelGiven = false;
    bool json = false; // get only
};

struct ActionOptions {
    int channel = 1;
    bool yes = false; // factory-reset: the user confirmed it
};

GetSetOptions getSetOptions;
ActionOptions actionOptions;

std::string ParameterHelp() {
    std::string text = "NAME is one of (values in the unit shown; set refuses values outside the range):";
    for (const Quantity* p : CliQuantities()) {
        text += std::string("\n  ") + p->name + (p->perChannel ? " (channel)" : "");
        // The unit is tested by its first character, so a quantity without a unit must carry an
        // empty string; a null pointer would be dereferenced here.
        if (*p->unit) text += std::string(" [") + p->unit + "]";
        text += ": " + Description(*p);
        if (p->range) text += "; " + RangeText(*p);
        if (p->readOnly()) text += "; read only";
    }
    return text;
}

// Either returns a quantity that fits the options or throws UsageError, so callers need no null
// check. channelGiven must be filled in from the command before the call.
const Quantity& Lookup(const GetSetOptions& options) {
    const Quantity* p = FindCliQuantity(options.name);
    if (p == nullptr) {
        // Only quantities offered on the command line are candidates, so the hint cannot suggest a
        // name that Lookup would itself reject as unknown.
        std::vector<std::string_view> names;
        for (const Quantity* q : CliQuantities()) names.push_back(q->name);
        std::string hint = DidYouMean(options.name, names);
        throw UsageError("unknown parameter " + Printable(options.name) + (hint.empty() ? " (see rz740ctl get --help)" : hint));
    }
    if (!p->perChannel && options.channelGiven)
        throw UsageError(options.name + " is a setting of the whole device and takes no --channel");
    return *p;
}

// Refuses a value outside the fixed range or the limits that the controller holds now.
void CheckRange(const rz740::Controller& c, const Quantity& p, int channel, double value) {
    std::optional<Refusal> refusal = CheckNewValue(c.api(), c.handle(), p, channel, value);
    if (!refusal) return;
    // Unreadable limits say nothing about the value, so they count as a ToolError with the
    // library's reason; a value that breaks the limits is the caller's to correct and becomes a
    // UsageError.
    if (refusal->limitsUnreadable)
        throw ToolError("reading the limits of " + std::string(p.name) + " failed: " + c.WhyFailed());
    throw UsageError(refusal->reason);
}

// The get entry fills value and returns a status, which Check turns into an error naming the
// quantity and channel; the value is returned only once that check has passed.
Value Read(const rz740::Controller& c, const Quantity& p, int channel) {
    Value value;
    c.Check(p.get.call(c.api(), c.handle(), channel, value), std::string("reading ") + p.name + OfChannel(p, channel));
    return value;
}

} // namespace

void DeclareGet(Command& command) {
    // The function itself is handed over, not its text, so the parameter list is not built at this
    // point.
    command.Footer(ParameterHelp);
    command.Option("NAME", getSetOptions.name, "parameter name").Required();
    command.Flag("--json", getSetOptions.json, "as a JSON object with the unit");
    command.Channel(getSetOptions.channel);
}

void DeclareSet(Command& command) {
    command.Footer(ParameterHelp);
    command.Option("NAME", getSetOptions.name, "parameter name").Required();
    command.Option("VALUE", getSetOptions.value, "the new value, in the parameter's unit").Required();
    command.Channel(getSetOptions.channel);
}

int RunGet(CommonOptions& common, const Command& command, std::ostream& out) {
    GetSetOptions& options = getSetOptions;
    // Has to precede Lookup, which reads channelGiven to refuse --channel for a setting of the
    // whole device.
    options.channelGiven = command.Given("--channel");
    const Quantity& p = Lookup(options);
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    Value value = Read(c, p, options.channel);
    if (!options.json) {
        out << FormatShown(p, value) << "\n";
        return 0;
    }
    nlohmann::json j{{"name", p.name}, {"value", JsonValue(p, value)}, {"unit", p.unit}};
    // The key is left out for a setting of the whole device, where the default channel 1 would
    // mislead a reader of the JSON.
    if (p.perChannel) j["channel"] = options.channel;
    out << JsonText(j) << "\n";
    return 0;
}

// Works in shown units until the write: the text is parsed to a number, checked against the range,
// converted by ToLibrary and sent. What is printed comes from a fresh read, not from the argument.
int RunSet(CommonOptions& common, const Command& command, std::ostream& out) {
    GetSetOptions& options = getSetOptions;
    options.channelGiven = command.Given("--channel");
    const Quantity& p = Lookup(options);
    if (p.readOnly()) throw UsageError(options.name + " can only be read");
    std::optional<double> wanted = ParseNumber(options.value, p);
    // An integer is asked for only when the type is Int and the scale is 1; an Int quantity with
    // another scale can stand for fractions, so the message then says "a number".
    if (!wanted)
        throw UsageError(options.name + " takes " + (p.type() == ValueType::Int && p.scale == 1 ? "an integer" : "a number") +
                         (*p.unit ? std::string(" in ") + p.unit : "") + ", not \"" + Printable(options.value) + "\"");
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    // Must stay between opening and writing: the limits may be ones the controller holds, and a
    // refused value must not reach the set call.
    CheckRange(c, p, options.channel, *wanted);
    c.Check(p.set.call(c.api(), c.handle(), options.channel, ToLibrary(p, *wanted)),
            "setting " + options.name + OfChannel(p, options.channel) + " to " + WithUnit(p, *wanted));
    out << options.name << OfChannel(p, options.channel) << " = ";
    Value stored = Read(c, p, options.channel);
    out << FormatShown(p, stored);
    // The controller keeps its own steps; say so when it did not keep what was asked.
    double kept = Shown(p, stored);
    // The tolerance is relative, with a floor of 1e-12 for values near zero, so that rounding in a
    // float is not reported as a changed value. For 25.1 kept as 25.1000004 the difference of 4e-7
    // is below the tolerance of about 2.5e-5 and nothing is added; for 25.13 kept as 25.1 the
    // difference of 0.03 is above it, and the note appears.
    if (std::fabs(kept - *wanted) > std::max(1e-12, 1e-6 * std::max(std::fabs(kept), std::fabs(*wanted))))
        out << " (asked " << FormatNumber(*wanted) << "; the controller keeps steps of " << FormatNumber(Step(p)) << ")";
    out << "\n";
    return 0;
}

void DeclareCopyParameters(Command&) {}

int RunCopyParameters(CommonOptions& common, const Command&, std::ostream& out) {
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    c.Check(c.api().CopyParameters(c.handle()), "copying the parameters of channel 1 to channel 2");
    out << "copied the parameters of channel 1 to channel 2\n";
    return 0;
}

void DeclareLoadDefaultPid(Command& command) { command.Channel(actionOptions.channel); }

// Loads the defaults for one channel, then reads the PID values back, so the printed line shows
// what the controller reports after the change.
int RunLoadDefaultPid(CommonOptions& common, const Command&, std::ostream& out) {
    const ActionOptions& options = actionOptions;
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    c.Check(c.api().LoadDefaultPIDParameter(c.handle(), options.channel),
            "loading the default PID parameters of channel " + std::to_string(options.channel));
    float pp = 0, pi = 0, pd = 0;
    int period = 0;
    c.Check(c.api().GetPIDParameter(c.handle(), options.channel, &pp, &pi, &pd, &period), "reading the PID parameters");
    // The period is an integer count of milliseconds; dividing by 1000.0 and not 1000 keeps the
    // fraction, so 250 becomes 0.25 s and not 0.
    out << "channel " << options.channel << " PID: P " << FormatNumber(pp) << "  I " << FormatNumber(pi) << "  D "
        << FormatNumber(pd) << "  period " << FormatNumber(period / 1000.0) << " s\n";
    return 0;
}

void DeclareFactoryReset(Command& command) { command.Flag("--yes", actionOptions.yes, "yes, replace every setting"); }

int RunFactoryReset(CommonOptions& common, const Command&, std::ostream& out) {
    const ActionOptions& options = actionOptions;
    // Checked before the library is loaded, so without --yes no controller is opened.
    if (!options.yes) throw UsageError("factory-reset replaces every setting of the controller; add --yes to do it");
    auto library = LoadLibrary(common.library);
    rz740::Controller c = OpenController(*library, common.device, common.baudRate, common.timeoutSeconds);
    c.Check(c.api().LoadFactoryParameter(c.handle()), "loading the factory parameters");
    out << Printable(c.info().name) << " has its factory settings again\n";
    return 0;
}

} // namespace rz740ctl
