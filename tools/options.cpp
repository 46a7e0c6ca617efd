#include "options.h"

#include <charconv>
#include <cmath>

#include "rz740/client/text.h"

namespace rz740ctl {

using rz740::client::FormatNumber;
using rz740::client::Printable;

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

CLI::Option* AddChannel(CLI::App& command, int& channel) {
    return command.add_option("--channel,-c", channel, "channel 1 or 2")->check(CLI::Range(1, 2))->capture_default_str();
}

} // namespace rz740ctl
