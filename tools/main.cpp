// rz740ctl: the RZ740 temperature controller from the command line, through
// the library's public C interface only.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>

#include "commands.h"
#include "parameters.h"
#include "tool_error.h"

namespace {

using namespace rz740ctl;

std::string ParameterHelp() {
    std::string text = "NAME is one of:";
    for (const Parameter& p : Parameters()) {
        text += std::string("\n  ") + p.name + (p.perChannel ? " (channel)" : "") + ": " + p.help;
        text += p.get && p.set ? "" : (p.get ? " [read only]" : " [set only]");
    }
    return text;
}

void AddCommon(CLI::App& app, CommonOptions& common) {
    app.add_option("--device,-d", common.device, "controller serial number or port (default: the first one)");
    app.add_option("--sim", common.library.bench, "use the simulated library, with this bench file if given")
        ->expected(0, 1);
    app.add_option("--library", common.library.path, "use this build of the library");
    app.add_option("--baud", common.baudRate, "baud rate given to Open")->capture_default_str();
    app.add_option("--reply-timeout", common.timeoutSeconds, "reply time-out in seconds given to Open (0: 3 s)")
        ->check(CLI::NonNegativeNumber);
}

void AddChannel(CLI::App& command, int& channel) {
    command.add_option("--channel,-c", channel, "channel 1 or 2")->check(CLI::Range(1, 2))->capture_default_str();
}

int ReportError(const std::string& message, int code) {
    std::cerr << "rz740ctl: " << message << "\n";
    return code;
}

} // namespace

int main(int argc, char** argv) {
    CommonOptions common;
    ListOptions list;
    GetSetOptions getSet;
    MonitorOptions monitor;
    WaitOptions wait;
    AutotuneOptions autotune;
    DemoOptions demo;

    CLI::App app{"rz740ctl: list, read, set and watch RZ740 temperature controllers"};
    app.require_subcommand(1);
    app.fallthrough();
    AddCommon(app, common);

    auto* listCmd = app.add_subcommand("list", "list the attached controllers");
    listCmd->add_flag("--json", list.json, "as a JSON array");
    auto* infoCmd = app.add_subcommand("info", "identification, status words and every parameter");
    auto* getCmd = app.add_subcommand("get", "read one parameter");
    getCmd->footer(ParameterHelp());
    getCmd->add_option("NAME", getSet.name, "parameter name")->required();
    AddChannel(*getCmd, getSet.channel);
    auto* setCmd = app.add_subcommand("set", "write one parameter");
    setCmd->footer(ParameterHelp());
    setCmd->add_option("NAME", getSet.name, "parameter name")->required();
    setCmd->add_option("VALUE", getSet.value, "the new value")->required();
    AddChannel(*setCmd, getSet.channel);
    auto* monitorCmd = app.add_subcommand("monitor", "a live table of both channels' readings");
    monitorCmd->add_option("--interval", monitor.intervalSeconds, "seconds between rows")
        ->check(CLI::NonNegativeNumber)->capture_default_str();
    monitorCmd->add_option("--count", monitor.count, "stop after this many rows (0: never)")
        ->check(CLI::NonNegativeNumber);
    monitorCmd->add_option("--csv", monitor.csvPath, "also write the rows, with timestamps, to this CSV file");
    auto* waitCmd = app.add_subcommand("wait", "wait until a channel holds its target (exit 2: timed out)");
    AddChannel(*waitCmd, wait.channel);
    waitCmd->add_option("--tolerance", wait.tolerance, "degrees")->check(CLI::NonNegativeNumber)->capture_default_str();
    waitCmd->add_option("--hold", wait.holdSeconds, "seconds within the tolerance")
        ->check(CLI::NonNegativeNumber)->capture_default_str();
    waitCmd->add_option("--timeout", wait.timeoutSeconds, "seconds")->check(CLI::NonNegativeNumber)->capture_default_str();
    waitCmd->add_option("--interval", wait.intervalSeconds, "seconds between readings")
        ->check(CLI::NonNegativeNumber)->capture_default_str();
    auto* tuneCmd = app.add_subcommand("autotune", "run PID auto-tuning and show its result");
    AddChannel(*tuneCmd, autotune.channel);
    tuneCmd->add_flag("--enable", autotune.enable, "enable the channel's output first");
    tuneCmd->add_flag("--apply", autotune.apply, "apply the result when done");
    tuneCmd->add_option("--timeout", autotune.timeoutSeconds, "seconds")
        ->check(CLI::NonNegativeNumber)->capture_default_str();
    auto* demoCmd = app.add_subcommand("demo", "a short tour: list, open, read, set a target and watch it");
    demoCmd->add_option("--target", demo.target, "target temperature (default: 10 degrees above the actual)");
    demoCmd->add_option("--max-seconds", demo.maxSeconds, "give up after this long")
        ->check(CLI::PositiveNumber)->capture_default_str();

    try {
        app.parse(argc, argv);
        common.library.simulated = app.count("--sim") > 0;
        getSet.channelGiven = getCmd->count("--channel") + setCmd->count("--channel") > 0;
        if (*listCmd) return RunList(common, list, std::cout);
        if (*infoCmd) return RunInfo(common, std::cout);
        if (*getCmd) return RunGet(common, getSet, std::cout);
        if (*setCmd) return RunSet(common, getSet, std::cout);
        if (*monitorCmd) return RunMonitor(common, monitor, std::cout);
        if (*waitCmd) return RunWait(common, wait, std::cout);
        if (*tuneCmd) return RunAutotune(common, autotune, std::cout);
        if (*demoCmd) return RunDemo(common, demo, std::cout);
        return ReportError("no command given", kExitFailure);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return ReportError(std::string(e.what()) + " (see rz740ctl --help)", kExitFailure);
    } catch (const ToolError& e) {
        return ReportError(e.what(), e.exitCode());
    } catch (const std::exception& e) {
        return ReportError(e.what(), kExitFailure);
    }
}
