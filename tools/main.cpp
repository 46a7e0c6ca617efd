// rz740ctl: the RZ740 temperature controller from the command line, through
// the library's public C interface only.
//
// Exit codes: 0 done; 1 the controller or the library failed, or a goal was
// not reached in time; 2 the command line cannot be carried out as written;
// 3 no such controller.
#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <exception>
#include <iostream>

#include "commands.h"
#include "host.h"
#include "parameters.h"
#include "text_table.h"
#include "tool_error.h"

namespace {

using namespace rz740ctl;

std::string ParameterHelp() {
    std::string text = "NAME is one of (values in the unit shown; set refuses values outside the range):";
    for (const Parameter& p : Parameters()) {
        text += std::string("\n  ") + p.name + (p.perChannel ? " (channel)" : "");
        if (*p.unit) text += std::string(" [") + p.unit + "]";
        text += std::string(": ") + p.help;
        if (p.range) text += "; " + RangeText(p);
        text += p.get && p.set ? "" : (p.get ? "; read only" : "; set only");
    }
    return text;
}

// A number of seconds (or degrees) within bounds; NaN, infinities and text are refused with a short message.
CLI::Validator Bounded(double low, double high, const char* unit) {
    std::string range = FormatNumber(low) + " to " + FormatNumber(high) + " " + unit;
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            const char* first = text.data() + (text.size() > 0 && text[0] == '+' ? 1 : 0);
            auto r = std::from_chars(first, text.data() + text.size(), value);
            bool number = !text.empty() && r.ec == std::errc{} && r.ptr == text.data() + text.size();
            if (number && std::isfinite(value) && value >= low && value <= high) return "";
            return "\"" + Printable(text.substr(0, 40)) + (text.size() > 40 ? "...": "") + "\" is not " + range;
        },
        range);
}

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

void AddChannel(CLI::App& command, int& channel) {
    command.add_option("--channel,-c", channel, "channel 1 or 2")->check(CLI::Range(1, 2))->capture_default_str();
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

} // namespace

int main(int argc, char** argv) {
    CommonOptions common;
    ListOptions list;
    InfoOptions info;
    GetSetOptions getSet;
    MonitorOptions monitor;
    WaitOptions wait;
    AutotuneOptions autotune;
    DemoOptions demo;
    ActionOptions action;
    PlotOptions plot;
    ServeOptions serve;
    bool version = false;
    double waitTarget = 0;

    CLI::App app{"rz740ctl: list, read, set and watch RZ740 temperature controllers"};
    app.require_subcommand(0, 1);
    app.fallthrough();
    app.footer("Units: temperatures \xC2\xB0" "C, currents A, voltages V, times s.\n"
               "Exit codes: 0 done, 1 device failure (or not reached in time), 2 usage error, 3 no such controller.");
    AddCommon(app, common);
    app.add_flag("--version", version, "print the versions of rz740ctl and the library");

    auto* listCmd = app.add_subcommand("list", "list the attached controllers");
    listCmd->add_flag("--json", list.json, "as a JSON array");
    auto* infoCmd = app.add_subcommand("info", "identification, decoded status words and every parameter");
    infoCmd->add_flag("--json", info.json, "as one JSON object");
    auto* getCmd = app.add_subcommand("get", "read one parameter");
    getCmd->footer(ParameterHelp());
    getCmd->add_option("NAME", getSet.name, "parameter name")->required();
    getCmd->add_flag("--json", getSet.json, "as a JSON object with the unit");
    AddChannel(*getCmd, getSet.channel);
    auto* setCmd = app.add_subcommand("set", "write one parameter and print what the controller stored");
    setCmd->footer(ParameterHelp());
    setCmd->add_option("NAME", getSet.name, "parameter name")->required();
    setCmd->add_option("VALUE", getSet.value, "the new value, in the parameter's unit")->required();
    AddChannel(*setCmd, getSet.channel);

    auto* monitorCmd = app.add_subcommand("monitor", "a live table of both channels' readings");
    monitorCmd->add_option("--interval", monitor.intervalSeconds, "seconds between rows")
        ->check(Bounded(0, 86400, "s"))->capture_default_str();
    monitorCmd->add_option("--count", monitor.count, "stop after this many rows (0: never)")->check(CLI::NonNegativeNumber);
    monitorCmd->add_option("--csv", monitor.csvPath, "also write the rows, with timestamps, as CSV to this file (-: standard output instead of the table)");
    monitorCmd->add_flag("--append", monitor.append, "add to an existing CSV file");
    monitorCmd->add_flag("--force", monitor.force, "replace an existing CSV file");
    monitorCmd->add_flag("--json", monitor.json, "one JSON object per row (NDJSON) instead of the table");
    monitorCmd->add_option("--max-failures", monitor.maxFailures, "stop after this many lost readings in a row")
        ->check(CLI::Range(1, 1000000))->capture_default_str();
    monitorCmd->add_option("--plot", monitor.plotPath, "keep an SVG chart of the temperatures up to date in this file");

    auto* waitCmd = app.add_subcommand("wait", "wait until a channel holds its target (exit 1: not in time)");
    AddChannel(*waitCmd, wait.channel);
    auto* targetOption = waitCmd->add_option("--target", waitTarget, "set this target (\xC2\xB0" "C) first")
        ->check(Bounded(-273, 1000, "\xC2\xB0" "C"));
    waitCmd->add_option("--tolerance", wait.tolerance, "\xC2\xB0" "C")->check(Bounded(0, 100, "\xC2\xB0" "C"))->capture_default_str();
    waitCmd->add_option("--hold", wait.holdSeconds, "seconds within the tolerance")->check(Bounded(0, 86400, "s"))->capture_default_str();
    waitCmd->add_option("--timeout", wait.timeoutSeconds, "seconds")->check(Bounded(0, 604800, "s"))->capture_default_str();
    waitCmd->add_option("--interval", wait.intervalSeconds, "seconds between readings")
        ->check(Bounded(0.01, 3600, "s"))->capture_default_str();

    auto* tuneCmd = app.add_subcommand("autotune", "run PID auto-tuning and show its result (Ctrl-C stops it)");
    AddChannel(*tuneCmd, autotune.channel);
    tuneCmd->add_flag("--enable", autotune.enable, "enable the channel's output first");
    tuneCmd->add_flag("--apply", autotune.apply, "apply the result when done");
    tuneCmd->add_flag("--abort", autotune.abort, "stop a running auto-tuning, nothing else");
    tuneCmd->add_option("--timeout", autotune.timeoutSeconds, "seconds; then the tuning is stopped")
        ->check(Bounded(0, 604800, "s"))->capture_default_str();

    auto* copyCmd = app.add_subcommand("copy-parameters", "copy channel 1's parameters to channel 2");
    auto* pidCmd = app.add_subcommand("load-default-pid", "load a channel's default PID parameters");
    AddChannel(*pidCmd, action.channel);
    auto* factoryCmd = app.add_subcommand("factory-reset", "load the controller's factory parameters");
    factoryCmd->add_flag("--yes", action.yes, "yes, replace every setting");
    auto* resetCmd = app.add_subcommand("reset", "with --sim: return the simulated controller to its factory state");

    auto* demoCmd = app.add_subcommand("demo", "a short tour on the simulated controller; settings are put back");
    demoCmd->add_option("--target", demo.target, "target temperature (default: 10 degrees above the actual)")
        ->check(Bounded(-273, 1000, "\xC2\xB0" "C"));
    demoCmd->add_option("--max-seconds", demo.maxSeconds, "give up after this long")
        ->check(Bounded(0.1, 86400, "s"))->capture_default_str();

    auto* plotCmd = app.add_subcommand("plot", "draw a monitor CSV log as an SVG chart");
    plotCmd->add_option("LOG", plot.csvPath, "a CSV file written by monitor --csv")->required();
    plotCmd->add_option("-o,--output", plot.outputPath, "the SVG file to write")->required();

#ifdef RZ740CTL_HAVE_SERVE
    auto* serveCmd = app.add_subcommand("serve", "a live dashboard of every controller in the browser (Ctrl-C stops it)");
    serveCmd->add_option("--config", serve.config, "take the options not given here from FILE (\"key = value\" lines)")
        ->type_name("FILE");
    serveCmd->add_option("--listen", serve.listen, "HOST:PORT to listen on; off loopback a token is required")
        ->capture_default_str();
    serveCmd->add_flag("--allow-control", serve.allowControl, "let the page steer the controllers (a token is required)");
    serveCmd->add_option("--rate", serve.rateHz, "polls of each controller per second")
        ->check(Bounded(0.1, 50, "Hz"))->capture_default_str();
    serveCmd->add_option("--record-minutes", serve.recordMinutes, "minutes of readings kept for the CSV download")
        ->check(Bounded(1, 1440, "min"))->capture_default_str();
    serveCmd->add_option("--origin", serve.origins, "a further origin the page is opened from, e.g. http://lab-pc:8740")
        ->check([](const std::string& o) { return o.rfind("http://", 0) == 0 || o.rfind("https://", 0) == 0 ? "" : "an origin starts with http:// or https://"; });
    serveCmd->add_option("--token-file", serve.tokenFile, "keep the token in FILE (written with a new token when missing)")
        ->type_name("FILE");
    serveCmd->add_option("--max-connections", serve.maxConnections, "connections open at once; more are refused")
        ->check(CLI::Range(1, 1000))->capture_default_str();
    serveCmd->add_option("--max-per-address", serve.maxPerAddress, "connections open at once from one address (a proxy is one)")
        ->check(CLI::Range(1, 1000))->capture_default_str();
    serveCmd->parse_complete_callback([serveCmd, &serve] {
        if (!serve.config.empty()) ApplyServeConfig(*serveCmd, serve.config);
    });
#endif

    try {
        app.parse(argc, argv);
        common.library.simulated = app.count("--sim") > 0;
        common.terminal = StandardOutputIsTerminal();
        getSet.channelGiven = getCmd->count("--channel") + setCmd->count("--channel") > 0;
        if (targetOption->count() > 0) wait.target = waitTarget;
        if (version) return RunVersion(common, std::cout);
        if (*listCmd) return RunList(common, list, std::cout);
        if (*infoCmd) return RunInfo(common, info, std::cout);
        if (*getCmd) return RunGet(common, getSet, std::cout);
        if (*setCmd) return RunSet(common, getSet, std::cout);
        if (*copyCmd) return RunCopyParameters(common, std::cout);
        if (*pidCmd) return RunLoadDefaultPid(common, action, std::cout);
        if (*factoryCmd) return RunFactoryReset(common, action, std::cout);
        if (*resetCmd) return RunReset(common, std::cout);
        if (*plotCmd) return RunPlot(plot, std::cout);
        CatchInterrupts(); // from here on Ctrl-C ends the loops below cleanly
        if (*monitorCmd) return RunMonitor(common, monitor, std::cout);
        if (*waitCmd) return RunWait(common, wait, std::cout);
        if (*tuneCmd) return RunAutotune(common, autotune, std::cout);
#ifdef RZ740CTL_HAVE_SERVE
        if (*serveCmd) return RunServe(common, serve, std::cout);
#endif
        if (*demoCmd) {
            // Without a named controller or library, the demo drives the simulated one, never real hardware.
            if (common.library.path.empty() && common.device.empty()) common.library.simulated = true;
            return RunDemo(common, demo, std::cout);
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
