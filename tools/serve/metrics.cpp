/*
 * Turns copies of the controllers' state into one text for a Prometheus server to scrape. Tables
 * of names, help texts and small functions say what to export. MetricsText walks each table and
 * writes an entry's header, then its lines for the controllers, because the format wants the lines
 * of a family together. Exposition collects the text and remembers which family is being written.
 * Nothing here touches a reader or the library, so no lock is needed.
 */
#include "serve/metrics.h"

#include <functional>
#include <utility>

#include "rz740/client/quantities.h"
#include "serve/events.h"

namespace rz740ctl::serve {

using rz740::client::ChoicesOf;
using rz740::client::Coding;
using rz740::client::DecodeWord;
using rz740::client::Word;

namespace {

using Labels = std::vector<std::pair<const char*, std::string>>;

// Label values escaped as the text format wants: backslash, double quote and line feed.
std::string Escaped(const std::string& value) {
    std::string out;
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        // A line feed becomes the two characters backslash and n, so that a value cannot end its
        // line early.
        out += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return out;
}

// Builds the text a family at a time: Family must come before the Add calls that belong to it,
// since Add starts its line with the name Family kept.
class Exposition {
public:
    void Family(const char* name, const char* type, const char* help) {
        // Only the pointer is kept, so the name must outlive the Add calls; the callers here pass
        // literals. The help text goes out unescaped and must hold no line feed or backslash.
        name_ = name;
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Add(const Labels& labels, double value, int decimals) {
        text += name_;
        for (std::size_t i = 0; i < labels.size(); ++i)
            text += std::string(i == 0 ? "{" : ",") + labels[i].first + "=\"" + Escaped(labels[i].second) + "\"";
        // Without labels no brace was opened, so a space alone parts the name from the value, as
        // in the server's own counts.
        text += labels.empty() ? " " : "} ";
        AppendNumber(text, value, decimals);
        text += '\n';
    }
    std::string text;

private:
    const char* name_ = "";
};

// One reading of a channel as a gauge. `value` is a plain function pointer, so a lambda in the
// table can capture nothing.
struct ChannelGauge {
    const char* name;
    const char* help;
    int decimals;
    double (*value)(const ChannelSample&);
};

// The names promise base units, so a row converts where the sample's unit differs: progress comes
// in percent, and 45 is written as 0.45, for which two decimals are enough. Any nonzero `enabled`
// counts as 1.
constexpr ChannelGauge kChannelGauges[] = {
    {"rz740_temperature_celsius", "Actual temperature of the channel's sensor.", 4, [](const ChannelSample& c) { return c.actual; }},
    {"rz740_target_temperature_celsius", "Target temperature of the channel.", 4, [](const ChannelSample& c) { return c.target; }},
    {"rz740_output_current_amperes", "Output current (positive heats).", 3, [](const ChannelSample& c) { return c.current; }},
    {"rz740_output_current_limit_amperes", "Output current limit.", 3, [](const ChannelSample& c) { return c.maxCurrent; }},
    {"rz740_output_voltage_volts", "Output voltage.", 4, [](const ChannelSample& c) { return c.voltage; }},
    {"rz740_output_voltage_limit_volts", "Output voltage limit.", 4, [](const ChannelSample& c) { return c.maxVoltage; }},
    {"rz740_output_enabled", "Whether the channel's output is on (1) or off (0).", 0,
     [](const ChannelSample& c) { return static_cast<double>(c.enabled != 0); }},
    {"rz740_autotune_progress_ratio", "Progress of the auto-tuning, 0 to 1.", 2,
     [](const ChannelSample& c) { return c.tuneProgress / 100.0; }},
};

// A choice of the model as a set of 0/1 series, one per choice (label `label`), 1 for the one in force.
struct ChannelChoice {
    const char* name;
    const char* help;
    const char* label;
    // Must be a coding that ChoicesOf knows, since MetricsText uses its result unchecked.
    Coding coding;
    int (*value)(const ChannelSample&);
};

constexpr ChannelChoice kChannelChoices[] = {
    {"rz740_control_mode", "The channel's control mode, 1 for the one in force.", "mode", Coding::Mode,
     [](const ChannelSample& c) { return c.mode; }},
    {"rz740_autotune_state", "The channel's auto-tuning state, 1 for the one it is in.", "state", Coding::AutotuneState,
     [](const ChannelSample& c) { return c.tuneState; }},
};

// `word` selects the bit names and `value` the number the bits are taken from, so the two must
// belong together.
struct WordBits {
    const char* name;
    const char* help;
    Word word;
    int (*value)(const Sample&);
};

constexpr WordBits kDeviceWords[] = {
    {"rz740_status_bit", "Bits of the status word, 1 when set.", Word::Status, [](const Sample& s) { return s.status; }},
    {"rz740_error_bit", "Bits of the error word, 1 when set.", Word::Error, [](const Sample& s) { return s.error; }},
    {"rz740_warning_bit", "Bits of the warning word, 1 when set.", Word::Warning, [](const Sample& s) { return s.warning; }},
};

// A running total from the reader's state, written for lost controllers too, since it does not
// depend on a current reading.
struct Counter {
    const char* name;
    const char* help;
    std::uint64_t (*value)(const ReaderState&);
};

constexpr Counter kCounters[] = {
    {"rz740_readings_total", "Polls that brought readings.", [](const ReaderState& s) { return s.polls; }},
    {"rz740_readings_lost_total", "Polls lost (no answer, or the controller not open) or never made (the reader was behind).",
     [](const ReaderState& s) { return s.lost; }},
    {"rz740_readings_late_total", "Polls that started half a period or more after they were due.",
     [](const ReaderState& s) { return s.late; }},
};

// The named bits of a word: (bit, name).
std::vector<std::pair<int, std::string>> NamedBits(Word word) {
    // Decodes words with a single bit set (1, 2, 4 up to 128) and takes the first name that comes
    // back. A name that starts with "bit " marks an unnamed bit, which gets no series. Bits above
    // 7 are not looked at.
    std::vector<std::pair<int, std::string>> bits;
    for (int bit = 0; bit < 8; ++bit) {
        std::string name = DecodeWord(word, 1 << bit).front();
        if (name.rfind("bit ", 0) != 0) bits.emplace_back(bit, name);
    }
    return bits;
}

// Labels count channels from 1, the sample's array from 0.
std::string ChannelName(std::size_t index) { return std::to_string(index + 1); }

} // namespace

std::string MetricsText(const std::vector<ReaderState>& controllers, const ServerCounts& server) {
    Exposition e;
    e.Family("rz740_up", "gauge", "Whether the controller answers its polls (1) or not (0).");
    // `latest` is set only while the controller is online, so its presence is the signal. This
    // line is written for each controller, so that a lost one shows as 0 instead of vanishing.
    for (const ReaderState& c : controllers) e.Add({{"serial", c.name}}, c.latest ? 1 : 0, 0);
    // Readings only while they are current: a lost controller's series go stale rather than lie.
    for (const ChannelGauge& g : kChannelGauges) {
        e.Family(g.name, "gauge", g.help);
        for (const ReaderState& c : controllers)
            if (c.latest)
                for (std::size_t ch = 0; ch < c.latest->channels.size(); ++ch)
                    e.Add({{"serial", c.name}, {"channel", ChannelName(ch)}}, g.value(c.latest->channels[ch]), g.decimals);
    }
    for (const ChannelChoice& k : kChannelChoices) {
        // Each choice gets a line, so a change of mode moves the 1 and sets the old series to 0. A
        // code that matches no choice leaves them all at 0.
        e.Family(k.name, "gauge", k.help);
        for (const ReaderState& c : controllers)
            if (c.latest)
                for (std::size_t ch = 0; ch < c.latest->channels.size(); ++ch)
                    for (const auto& choice : ChoicesOf(k.coding)->choices)
                        e.Add({{"serial", c.name}, {"channel", ChannelName(ch)}, {k.label, choice.text}},
                              k.value(c.latest->channels[ch]) == choice.code ? 1 : 0, 0);
    }
    for (const WordBits& w : kDeviceWords) {
        // The shift brings the bit to the lowest place: a status of 5 (binary 101) gives 1 for
        // bits 0 and 2 and 0 for bit 1, as far as they have names.
        e.Family(w.name, "gauge", w.help);
        for (const ReaderState& c : controllers)
            if (c.latest)
                for (const auto& [bit, name] : NamedBits(w.word))
                    e.Add({{"serial", c.name}, {"bit", name}}, (w.value(*c.latest) >> bit) & 1, 0);
    }
    e.Family("rz740_channel_status_bit", "gauge", "Bits of the channel's status, 1 when set.");
    for (const ReaderState& c : controllers)
        if (c.latest)
            for (std::size_t ch = 0; ch < c.latest->channels.size(); ++ch)
                for (const auto& [bit, name] : NamedBits(Word::ChannelStatus))
                    e.Add({{"serial", c.name}, {"channel", ChannelName(ch)}, {"bit", name}},
                          (c.latest->channels[ch].channelStatus >> bit) & 1, 0);
    // Three decimals keep the milliseconds. Like the readings, it is left out while the controller
    // is lost.
    e.Family("rz740_last_reading_timestamp_seconds", "gauge", "Unix time of the controller's last poll that brought readings.");
    for (const ReaderState& c : controllers)
        if (c.latest) e.Add({{"serial", c.name}}, c.latest->time, 3);
    for (const Counter& k : kCounters) {
        e.Family(k.name, "counter", k.help);
        // Add takes a double, which holds whole counts exactly up to 2 to the power 53.
        for (const ReaderState& c : controllers) e.Add({{"serial", c.name}}, static_cast<double>(k.value(c)), 0);
    }
    e.Family("rz740_dashboard_connections", "gauge", "Connections to the dashboard open now.");
    e.Add({}, server.connections, 0);
    e.Family("rz740_dashboard_connections_refused_total", "counter", "Connections refused because the caps were reached.");
    e.Add({}, static_cast<double>(server.refusedConnections), 0);
    e.Family("rz740_dashboard_streams", "gauge", "Event streams open now.");
    e.Add({}, server.streams, 0);
    return e.text;
}

} // namespace rz740ctl::serve
