// rz740ctl: the RZ740 temperature controller from the command line, on the
// client layer over the library's public C interface. The verbs are the rows
// of RZ740CTL_VERBS (commands.h).
//
// Exit codes: 0 done; 1 the controller or the library failed, or a goal was
// not reached in time; 2 the command line cannot be carried out as written;
// 3 no such controller.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <utility>
#include <vector>

#include "commands.h"
#include "host.h"
#include "text_table.h"
#include "tool_error.h"

namespace {

using namespace rz740ctl;

void AddCommon(CLI::App& app, CommonOptions& common) {
    app.add_option("--device,-d", common.device, "controller serial number or port (default: the first one)");
    app.add_option("--sim", common.library.bench,
                   "use the simulated library: its controller that lives on across runs, or this bench file")
        ->expected(0, 1);
    app.add_option("--library", common.library.path, "use this build of the library");
    app.add_flag("--trace", common.library.trace,
                 "the library writes a line per exchange, device scan and failed open (with the system's reason) "
                 "to standard error");
    app.add_option("--baud", common.baudRate, "baud rate given to Open")->capture_default_str();
    app.add_option("--reply-timeout", common.timeoutSeconds, "reply time-out in seconds given to Open (0: 3 s)")
        ->check(CLI::Range(0, 3600));
}

int ReportError(const std::string& message, int code) {
    std::cerr << "rz740ctl: " << message << "\n";
    return code;
}

// The first word that is neither an option nor an option's value: the command the user meant.
std::string FirstWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.empty() || a[0] == '-') {
            bool takesValue = a == "--device" || a == "-d" || a == "--library" || a == "--baud" || a == "--reply-timeout";
            if (takesValue) ++i;
            continue;
        }
        return a;
    }
    return "";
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

} // namespace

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
    std::vector<std::pair<const Verb*, Command>> commands;
    for (const Verb& verb : kVerbs) {
        Command command(*app.add_subcommand(verb.name, verb.help));
        verb.declare(command);
        commands.emplace_back(&verb, command);
    }

    try {
        app.parse(argc, argv);
        common.library.simulated = app.count("--sim") > 0;
        common.terminal = StandardOutputIsTerminal();
        if (version) return RunVersion(common, std::cout);
        for (const auto& [verb, command] : commands) {
            if (!command.Chosen()) continue;
            if (verb->flags & kInterruptible) CatchInterrupts(); // from here on Ctrl-C ends the verb's loop cleanly
            return verb->run(common, command, std::cout);
        }
        return ReportError("no command given (see rz740ctl --help)", kExitUsage);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ExtrasError& e) {
        std::string word = FirstWord(argc, argv);
        bool known = false;
        for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; }))
            known = known || command->get_name() == word;
        if (!word.empty() && !known)
            return ReportError("unknown command \"" + Printable(word) + "\" (see rz740ctl --help)", kExitUsage);
        return ReportError(Printable(e.what()) + " (see rz740ctl --help)", kExitUsage);
    } catch (const CLI::ParseError& e) {
        return ReportError(Printable(e.what()) + " (see rz740ctl --help)", kExitUsage);
    } catch (const ToolError& e) {
        return ReportError(e.what(), e.exitCode());
    } catch (const std::exception& e) {
        return ReportError(e.what(), kExitFailure);
    }
}
