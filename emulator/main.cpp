// rz740-emulator: the emulated controller behind a pseudo-terminal.
//
//   rz740-emulator [--serial SN] [--speed F] [--fault SPEC]... [--link PATH] [--record FILE] [--exit-on-eof]
//
// The first line of standard output is the path of the terminal to open; each
// line of standard input is a fault (see docs/emulator.md). SIGTERM and SIGINT
// end it cleanly.
#include <CLI/CLI.hpp>

#include <cmath>
#include <csignal>
#include <iostream>
#include <string>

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

// A number option that must be finite and within low..high (low itself only when lowIncluded).
CLI::Validator Within(double low, bool lowIncluded, double high) {
    std::string range = (lowIncluded ? "from " + CLI::detail::to_string(low) + " to "
                                     : "greater than " + CLI::detail::to_string(low) + " and at most ") +
                        CLI::detail::to_string(high);
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            double value = 0;
            if (!CLI::detail::lexical_cast(text, value)) return "\"" + text + "\" is not a number";
            bool inside = std::isfinite(value) && (lowIncluded ? value >= low : value > low) && value <= high;
            return inside ? std::string{} : "must be a number " + range;
        },
        "NUMBER " + range);
}

// An identification text: the controller answers it inside its IDN? reply, so
// it must not hold what ends or splits a reply (a carriage return, the prompt,
// the commas between fields) nor control or non-ASCII bytes.
CLI::Validator IdentificationText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            constexpr std::size_t kMaxLength = 64;
            if (text.empty() || text.size() > kMaxLength) return "must hold 1 to 64 characters";
            for (char c : text) {
                unsigned char u = static_cast<unsigned char>(c);
                if (u < 0x20 || u >= 0x7F || c == '>' || c == ',')
                    return "must hold printable ASCII characters only, without \">\" or \",\"";
            }
            return {};
        },
        "TEXT");
}

} // namespace

int main(int argc, char** argv) {
    using namespace rz740::emu;
    ControllerOptions controller;
    ServeOptions serve;
    std::vector<std::string> faults;
    double speed = 1.0;

    CLI::App app{"The RZ740 temperature controller, emulated behind a pseudo-terminal"};
    app.add_option("--serial", controller.serialNumber, "serial number in the identification")
        ->check(IdentificationText())->capture_default_str();
    app.add_option("--firmware", controller.firmware, "firmware version in the identification")
        ->check(IdentificationText())->capture_default_str();
    app.add_option("--speed", speed, "model time per real time (speed-up factor)")
        ->check(Within(0, false, kMaxSpeed))->capture_default_str();
    app.add_option("--seed", controller.seed, "seed of the sensor noise")->capture_default_str();
    app.add_option("--noise", controller.noiseAmplitude, "sensor noise amplitude, degrees")
        ->check(Within(0, true, kMaxNoiseAmplitude))->capture_default_str();
    app.add_option("--fault", faults, "a fault to inject at start, as on standard input (repeatable)");
    app.add_option("--link", serve.linkPath, "also create a symbolic link to the terminal here");
    app.add_option("--record", serve.recordPath,
                   "write every command with the reply it got, and every unsolicited reply, to this file");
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
