// rz740ctl get NAME and rz740ctl set NAME VALUE.
#include "commands.h"
#include "devices.h"
#include "parameters.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

const Parameter& Lookup(const GetSetOptions& options) {
    const Parameter* p = FindParameter(options.name);
    if (p == nullptr) throw ToolError("unknown parameter " + options.name + " (see rz740ctl get --help)");
    if (!p->perChannel && options.channelGiven)
        throw ToolError(options.name + " is a setting of the whole device and takes no --channel");
    return *p;
}

std::string Where(const Parameter& p, int channel) {
    return p.perChannel ? " of channel " + std::to_string(channel) : std::string{};
}

} // namespace

int RunGet(const CommonOptions& common, const GetSetOptions& options, std::ostream& out) {
    const Parameter& p = Lookup(options);
    if (p.get == nullptr) throw ToolError(options.name + " can only be set");
    auto library = Library::Load(common.library);
    OpenController c(library->api(), common.device, common.baudRate, common.timeoutSeconds);
    Value value;
    Check(p.get(c.api(), c.handle(), options.channel, value), "reading " + options.name + Where(p, options.channel));
    out << FormatValue(value) << "\n";
    return 0;
}

int RunSet(const CommonOptions& common, const GetSetOptions& options, std::ostream& out) {
    const Parameter& p = Lookup(options);
    if (p.set == nullptr) throw ToolError(options.name + " can only be read");
    std::optional<Value> value = ParseValue(options.value, p.type);
    if (!value)
        throw ToolError(options.name + " takes " + (p.type == ValueType::Int ? "an integer" : "a number") +
                        ", not \"" + options.value + "\"");
    auto library = Library::Load(common.library);
    OpenController c(library->api(), common.device, common.baudRate, common.timeoutSeconds);
    Check(p.set(c.api(), c.handle(), options.channel, *value),
          "setting " + options.name + Where(p, options.channel) + " to " + options.value);
    out << options.name << Where(p, options.channel) << " = " << FormatValue(*value) << "\n";
    return 0;
}

} // namespace rz740ctl
