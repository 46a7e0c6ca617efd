// Sets a channel's target, switches the channel on, waits until it holds the
// target, prints its readings, and switches it off again. On the simulated
// controller:
//
//   hold_temperature --sim --target 35
//
// Options: --sim (the simulated library), --library PATH, --device NAME,
// --channel 1|2, --target DEGREES, --timeout SECONDS. Exit code 0 when the
// channel held its target, 1 when it did not in time, 2 when a call failed.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

#include <rz740/rz740.hpp>

using namespace rz740::literals;

namespace {

struct Options {
    bool simulated = false;
    std::string library, device;
    int channel = 1;
    rz740::Celsius target = 35.0_degC;
    double timeoutSeconds = 60;
};

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
            return argv[++i];
        };
        if (a == "--sim") o.simulated = true;
        else if (a == "--library") o.library = next();
        else if (a == "--device") o.device = next();
        else if (a == "--channel") o.channel = std::stoi(next());
        else if (a == "--target") o.target = rz740::Celsius(std::stod(next()));
        else if (a == "--timeout") o.timeoutSeconds = std::stod(next());
        else throw std::invalid_argument("unknown option " + a);
    }
    return o;
}

} // namespace

int main(int argc, char** argv) {
    try {
        Options options = Parse(argc, argv);
        rz740::Library library =
            options.simulated ? rz740::Library::Simulated(options.library) : rz740::Library::Load(options.library);
        rz740::Controller oven = library.Open(options.device); // closed when it goes out of scope
        std::cout << oven.info().name << " on " << oven.info().port << ": " << oven.Identification() << "\n";

        rz740::Channel channel = oven.channel(options.channel);
        channel.set_target(options.target); // refused (rz740::Error) outside the temperature limits
        channel.enable();
        auto start = std::chrono::steady_clock::now();
        bool held = false;
        while (!(held = channel.stable())) {
            double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (waited > options.timeoutSeconds) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        rz740::ChannelReading r = channel.reading();
        std::cout << "channel " << channel.number() << (held ? " holds " : " did not reach ") << options.target.value()
                  << " " << rz740::Celsius::symbol() << ": " << r.temperature.value() << " "
                  << rz740::Celsius::symbol() << ", " << r.current.value() << " A, " << r.voltage.value() << " V\n";
        channel.disable();
        return held ? 0 : 1;
    } catch (const rz740::Error& e) {
        std::cerr << "hold_temperature: " << e.what() << " (" << rz740::FailureName(e.failure()) << ")\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "hold_temperature: " << e.what() << "\n";
        return 2;
    }
}
