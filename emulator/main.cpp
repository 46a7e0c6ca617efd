// rz740-emulator: the emulated controller behind a pseudo-terminal.
//
//   rz740-emulator [--serial SN] [--speed F] [--fault SPEC]... [--link PATH] [--exit-on-eof]
//
// The first line of standard output is the path of the terminal to open; each
// line of standard input is a fault (see docs/emulator.md). SIGTERM and SIGINT
// end it cleanly.
#include <CLI/CLI.hpp>

#include <csignal>
#include <iostream>

#include "emulator/server.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnStop(int) { stopRequested = 1; }

void InstallHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: poll() returns at once
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    using namespace rz740::emu;
    ControllerOptions controller;
    ServeOptions serve;
    std::vector<std::string> faults;
    double speed = 1.0;

    CLI::App app{"The RZ740 temperature controller, emulated behind a pseudo-terminal"};
    app.add_option("--serial", controller.serialNumber, "serial number in the identification")->capture_default_str();
    app.add_option("--firmware", controller.firmware, "firmware version in the identification")->capture_default_str();
    app.add_option("--speed", speed, "model time per real time (speed-up factor)")
        ->check(CLI::PositiveNumber)->capture_default_str();
    app.add_option("--seed", controller.seed, "seed of the sensor noise")->capture_default_str();
    app.add_option("--noise", controller.noiseAmplitude, "sensor noise amplitude, degrees")
        ->check(CLI::NonNegativeNumber)->capture_default_str();
    app.add_option("--fault", faults, "a fault to inject at start, as on standard input (repeatable)");
    app.add_option("--link", serve.linkPath, "also create a symbolic link to the terminal here");
    app.add_flag("--exit-on-eof", serve.exitOnEof, "end when standard input ends");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // --help answers 0; every refused option ends with 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

    controller.speed = speed;
    for (const std::string& text : faults) {
        std::string error;
        auto fault = ParseFault(text, &error);
        if (!fault) {
            std::cerr << "rz740-emulator: --fault \"" << text << "\": " << error << "\n";
            return 2;
        }
        serve.faults.push_back(*fault);
    }

    InstallHandlers();
    Session session(controller);
    Server server(session, serve);
    return server.Run(stopRequested);
}
