// rz740ctl: the RZ740 temperature controller from the command line, on the
// client layer over the library's public C interface. The verbs are the rows
// of RZ740CTL_VERBS (commands.h). Scripts call it in loops, so a run declares
// the options of its own verb only (command_line.h finds the verb first), and
// the dashboard's server is in a program of its own: this file, built with
// RZ740CTL_SERVE_PROGRAM, is also rz740ctl-serve, which rz740ctl serve executes.
//
// Exit codes: 0 done; 1 the controller or the library failed, or a goal was
// not reached in time; 2 the command line cannot be carried out as written;
// 3 no such controller.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "host.h"
#include "rz740/client/failure.h"
#include "text_table.h"
#include "tool_error.h"

namespace {

using namespace rz740ctl;

void AddCommon(CLI::App& app, CommonOptions& common) {
    app.add_option("--device,-d", common.device, "controller serial number or port (default: the first one)");
    app.add_flag("--sim", common.library.simulated,
                 "use the simulated library and its controller that lives on across runs");
    app.add_option("--bench", common.library.bench,
                   "the simulated library on this bench file instead (implies --sim; also --sim=FILE)")
        ->type_name("FILE");
    app.add_option("--library", common.library.path, "use this build of the library");
    app.add_flag("--trace", common.library.trace,
                 "the library writes a line per exchange, device scan and failed open (with the system's reason) "
                 "to standard error");
    app.add_option("--baud", common.baudRate, "baud rate given to Open")->capture_default_str();
    app.add_option("--reply-timeout", common.timeoutSeconds, "reply time-out in seconds given to Open (0: " + std::to_string(rz740::client::kLibraryReplyTimeoutSeconds) + " s)")
        ->check(CLI::Range(0, 3600));
}

int ReportError(const std::string& message, int code) {
    std::cerr << "rz740ctl: " << message << "\n";
    return code;
}

// A verb of the table, as the command line declares and runs it.
struct Verb {
    const char* name;
    const char* help;
    void (*declare)(Command& command);
    int (*run)(CommonOptions& common, const Command& command, std::ostream& out);
    int flags;
};

const Verb kVerbs[] = {
#define RZ740CTL_VERB_ROW(name, Function, help, flags) {name, help, Declare##Function, Run##Function, flags},
    RZ740CTL_VERBS(RZ740CTL_VERB_ROW)
#undef RZ740CTL_VERB_ROW
};

std::vector<std::string_view> VerbNames() {
    std::vector<std::string_view> names;
    for (const Verb& verb : kVerbs) names.push_back(verb.name);
    return names;
}

const Verb* FindVerb(std::string_view name) {
    for (const Verb& verb : kVerbs)
        if (name == verb.name) return &verb;
    return nullptr;
}

// Every name of every option of the app and of its subcommands: "--channel", "-c".
std::vector<std::string> OptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        for (std::string& name : OptionNames(*sub)) names.push_back(std::move(name));
    return names;
}

// The verbs that have an option of this name: "get, monitor".
std::string VerbsWithOption(const CLI::App& app, const std::string& option) {
    std::string verbs;
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        std::vector<std::string> names = OptionNames(*sub);
        if (std::find(names.begin(), names.end(), option) == names.end()) continue;
        verbs += (verbs.empty() ? "" : ", ") + sub->get_name();
    }
    return verbs;
}

std::string UnknownOption(const std::string& option, const CLI::App& app, const std::string& see) {
    std::string verbs = VerbsWithOption(app, option); // a command's option, given before the command
    if (!verbs.empty()) return Printable(option) + " is an option of " + verbs + ": put it after the command (see " + see + ")";
    std::vector<std::string> names = OptionNames(app);
    std::string hint = DidYouMean(option, {names.begin(), names.end()});
    return "unknown option " + Printable(option) + (hint.empty() ? " (see " + see + ")" : hint);
}

// The arguments that CLI11 could not place: an option that no one has, or a word too many.
std::string ExtrasMessage(const CLI::App& app, const CLI::App* chosen) {
    std::string see = chosen ? "rz740ctl " + chosen->get_name() + " --help" : "rz740ctl --help";
    std::vector<std::string> extras = app.remaining(true);
    for (const std::string& extra : extras)
        if (extra.size() > 1 && extra[0] == '-') return UnknownOption(extra.substr(0, extra.find('=')), app, see);
    if (extras.empty()) return "unexpected arguments (see " + see + ")";
    return "unexpected argument \"" + Printable(extras.front()) + "\"" +
           (chosen ? " for " + chosen->get_name() : std::string()) + " (see " + see + ")";
}

#ifndef RZ740CTL_SERVE_PROGRAM
// Runs a verb of rz740ctl-serve in it: the same command line, in the program beside this one.
int RunInServeProgram(char** argv) {
    std::string program = ExecutableDirectory() + PathSeparator() + kServeProgramName;
    std::string why = ExecuteProgram(program, argv);
    return ReportError("cannot run " + program + ": " + why + " (it is installed beside rz740ctl)", kExitFailure);
}
#endif

// A verb's subcommand as declared for this run.
struct Declared {
    const Verb* verb;
    CLI::App* app;
    Command command;
};

enum class Declare { Options, NamesOnly };

// Subcommands of `only`, or of every verb; with their options, or their names for --help.
std::vector<Declared> DeclareVerbs(CLI::App& app, const Verb* only, Declare how) {
    std::vector<Declared> commands;
    for (const Verb& verb : kVerbs) {
        if (only != nullptr && &verb != only) continue;
        CLI::App* sub = app.add_subcommand(verb.name, verb.help);
        Command command(*sub);
        if (how == Declare::Options) verb.declare(command);
        commands.push_back({&verb, sub, command});
    }
    return commands;
}

// How the scan looks up the tool's own options: by what the app declares.
OptionLookup GlobalsOf(const CLI::App& app) {
    return [&app](std::string_view name) -> std::optional<OptionArity> {
        const CLI::Option* option = app.get_option_no_throw(std::string(name));
        if (option == nullptr) return std::nullopt;
        return option->get_expected_max() == 0 ? OptionArity::Flag : OptionArity::Value;
    };
}

std::string UnknownCommand(const std::string& word) {
    std::string hint = DidYouMean(word, VerbNames());
    return "unknown command \"" + Printable(word) + "\"" + (hint.empty() ? " (see rz740ctl --help)" : hint);
}

// Parses the scanned line and runs the chosen verb (or --version).
int ParseAndRun(CLI::App& app, const char* program, const ScannedLine& line, const std::vector<Declared>& commands,
                CommonOptions& common, const bool& version) {
    const Declared* verb = commands.size() == 1 ? &commands.front() : nullptr;
    std::string see = verb ? std::string("rz740ctl ") + verb->verb->name + " --help" : "rz740ctl --help";
    std::vector<const char*> parsed{program};
    for (const std::string& a : line.args) parsed.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(parsed.size()), parsed.data());
        // A bench is for the simulated library only: --bench FILE chooses it.
        common.library.simulated = common.library.simulated || !common.library.bench.empty();
        common.terminal = StandardOutputIsTerminal();
        if (version) return RunVersion(common, std::cout);
        if (verb == nullptr || !verb->command.Chosen()) return ReportError("no command given (see rz740ctl --help)", kExitUsage);
        if (verb->verb->flags & kInterruptible) CatchInterrupts(); // from here on Ctrl-C ends the verb's loop cleanly
        return verb->verb->run(common, verb->command, std::cout);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ExtrasError&) {
        return ReportError(ExtrasMessage(app, verb && verb->command.Chosen() ? verb->app : nullptr), kExitUsage);
    } catch (const CLI::ParseError& e) {
        return ReportError(Printable(e.what()) + " (see " + see + ")", kExitUsage);
    } catch (const ToolError& e) {
        return ReportError(e.what(), e.exitCode());
    } catch (const std::exception& e) {
        return ReportError(e.what(), kExitFailure);
    }
}

} // namespace

#if defined(RZ740CTL_HAVE_SERVE) && !defined(RZ740CTL_SERVE_PROGRAM)
// In rz740ctl the serve verb's row only names it for --help: main executes
// rz740ctl-serve for it before anything is declared, so these are never called.
namespace rz740ctl {
void DeclareServe(Command&) {}
int RunServe(CommonOptions&, const Command&, std::ostream&) { return kExitFailure; }
} // namespace rz740ctl
#endif

int main(int argc, char** argv) {
    CommonOptions common;
    bool version = false;

    CLI::App app{"rz740ctl: list, read, set and watch RZ740 temperature controllers"};
    app.require_subcommand(0, 1);
    app.fallthrough();
    app.footer("Units: temperatures \xC2\xB0" "C, currents A, voltages V, times s.\n"
               "Exit codes: 0 done, 1 device failure (or not reached in time), 2 usage error, 3 no such controller.");
    AddCommon(app, common);
    app.add_flag("--version", version, "print the versions of rz740ctl and the library");

    ScannedLine line = ScanCommandLine({argv + 1, argv + argc}, GlobalsOf(app), VerbNames());
    const Verb* verb = line.verbAt ? FindVerb(line.args[*line.verbAt]) : nullptr;
    bool help = line.Given("--help") || line.Given("-h");
    if (!line.unknownOption.empty()) { // every verb's options are candidates for "did you mean"
        DeclareVerbs(app, nullptr, Declare::Options);
        return ReportError(UnknownOption(line.unknownOption, app, "rz740ctl --help"), kExitUsage);
    }
#ifndef RZ740CTL_SERVE_PROGRAM
    if (verb != nullptr && (verb->flags & kServeProgram)) return RunInServeProgram(argv);
#endif
    if (line.verbAt && verb == nullptr && !help) return ReportError(UnknownCommand(line.args[*line.verbAt]), kExitUsage);
    // Only the verb that runs declares its options; --help without one lists every verb.
    std::vector<Declared> commands;
    if (verb != nullptr) commands = DeclareVerbs(app, verb, Declare::Options);
    else if (help) commands = DeclareVerbs(app, nullptr, Declare::NamesOnly);
    return ParseAndRun(app, argv[0], line, commands, common, version);
}
