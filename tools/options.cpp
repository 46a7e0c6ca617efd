/*
 * Carries out the verbs' option declarations on CLI11. Each Option call adds an option to the
 * verb's subcommand and returns an OptionDecl around it, whose chained calls attach checks that
 * run later, while the line is parsed. CLI11 writes the results straight into the variables passed
 * by reference, so these must outlive the parse. ConfigFile adds a last step that fills in options
 * still unset from a file, through the same checks.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <map>

#include "rz740/client/text.h"

namespace rz740ctl {

using rz740::client::FormatNumber;
using rz740::client::Printable;

OptionDecl& OptionDecl::Required() {
    option_->required();
    return *this;
}

OptionDecl& OptionDecl::Within(double low, double high, const char* unit) {
    std::string range = FormatNumber(low) + " to " + FormatNumber(high) + " " + unit;
    // The lambda copies the bounds and the range text because it runs during parsing, long after
    // this call has returned.
    option_->check(CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            // from_chars takes no plus sign, so "+5" is read from the 5.
            const char* first = text.data() + (text.size() > 0 && text[0] == '+' ? 1 : 0);
            auto r = std::from_chars(first, text.data() + text.size(), value);
            // The number must use up the whole text: "25C" stops at the C and is refused.
            // from_chars also reads "inf" and "nan", hence the isfinite test below.
            bool number = !text.empty() && r.ec == std::errc{} && r.ptr == text.data() + text.size();
            if (number && std::isfinite(value) && value >= low && value <= high) return "";
            return "\"" + Printable(text.substr(0, 40)) + (text.size() > 40 ? "..." : "") + "\" is not " + range;
        },
        range));
    return *this;
}

OptionDecl& OptionDecl::Range(int low, int high) {
    option_->check(CLI::Range(low, high));
    return *this;
}

OptionDecl& OptionDecl::NonNegative() {
    option_->check(CLI::NonNegativeNumber);
    return *this;
}

OptionDecl& OptionDecl::Check(std::string (*check)(const std::string& value)) {
    option_->check(check);
    return *this;
}

// Captures what the variable holds at this moment, so it must have its default before this call.
OptionDecl& OptionDecl::ShowDefault() {
    option_->capture_default_str();
    return *this;
}

OptionDecl Command::Option(const std::string& name, int& value, const std::string& help) {
    return OptionDecl(app_->add_option(name, value, help));
}
OptionDecl Command::Option(const std::string& name, double& value, const std::string& help) {
    return OptionDecl(app_->add_option(name, value, help));
}
OptionDecl Command::Option(const std::string& name, std::string& value, const std::string& help) {
    return OptionDecl(app_->add_option(name, value, help));
}
OptionDecl Command::Option(const std::string& name, std::vector<std::string>& values, const std::string& help) {
    return OptionDecl(app_->add_option(name, values, help));
}

void Command::Flag(const std::string& name, bool& value, const std::string& help) { app_->add_flag(name, value, help); }

void Command::Channel(int& channel) { Option("--channel,-c", channel, "channel 1 or 2").Range(1, 2).ShowDefault(); }

void Command::Footer(const std::string& text) { app_->footer(text); }

void Command::Footer(std::string (*make)()) { app_->footer(std::function<std::string()>(make)); }

namespace {

// Sets the options of `app` that the command line left out from the config file at `path`.
void ApplyConfig(CLI::App& app, const std::string& name, const std::string& path) {
    // Inputs are gathered by key before any option is touched, so a section anywhere in the file
    // stops it with nothing applied, and a repeated key becomes one list of values.
    std::map<std::string, std::vector<std::string>> items;
    try {
        for (const CLI::ConfigItem& item : CLI::ConfigBase().from_file(path)) {
            if (!item.parents.empty())
                throw CLI::ValidationError(name, path + ": no sections here; write \"" + item.name + " = ...\"");
            std::vector<std::string>& inputs = items[item.name];
            inputs.insert(inputs.end(), item.inputs.begin(), item.inputs.end());
        }
    } catch (const CLI::FileError&) {
        throw CLI::ValidationError(name, path + " cannot be read");
    }
    for (auto& [key, inputs] : items) {
        // The file's own option is refused as a key, so one config file cannot name another.
        CLI::Option* option = app.get_option_no_throw("--" + key);
        if (option == nullptr || "--" + key == name || key == "help")
            throw CLI::ValidationError(name, path + ": unknown key \"" + Printable(key) + "\" (see rz740ctl " + app.get_name() + " --help)");
        if (option->count() > 0) continue; // the command line has the last word
        try {
            // add_result only stores the text. Normal processing of this option is over by now, so
            // run_callback is needed to check it, convert it and write the variable.
            option->add_result(inputs);
            option->run_callback();
        } catch (const CLI::ParseError& e) {
            throw CLI::ValidationError(name, path + ": " + e.what());
        }
    }
}

} // namespace

void Command::ConfigFile(const std::string& name, std::string& path, const std::string& help) {
    app_->add_option(name, path, help)->type_name("FILE");
    // The callback holds the CLI::App pointer and not `this`: main declares on a local Command and
    // keeps a copy, so `this` would dangle by the time of parsing. `path` is held by reference and
    // read only then.
    CLI::App* app = app_;
    app_->parse_complete_callback([app, name, &path] {
        if (!path.empty()) ApplyConfig(*app, name, path);
    });
}

// Values that ApplyConfig added count as well. CLI11 throws if the name was never declared on this
// subcommand.
bool Command::Given(const std::string& name) const { return app_->count(name) > 0; }

bool Command::Chosen() const { return app_->parsed(); }

} // namespace rz740ctl
