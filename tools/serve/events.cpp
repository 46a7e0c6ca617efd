/*
 * Turns recorded samples into text: JSON lines for live streams and CSV rows for recordings.
 * EventStream keeps, for each reader, the sequence number of the last sample sent. Collect puts
 * changed device states first, then pulls batches from the readers round by round until it reaches
 * the size limit or a round brings no full batch. The place in each reader moves on as the text is
 * built, so what Collect returns has to be delivered or the stream given up. The stream counts
 * live in a book shared between streams and guarded by its mutex.
 */
#include "serve/events.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>

#include <nlohmann/json.hpp>

namespace rz740ctl::serve {

namespace {

constexpr std::size_t kBatch = 64; // samples of one controller taken at a time

void AppendInt(std::string& out, long long value) {
    char text[24];
    auto end = std::to_chars(text, text + sizeof text, value).ptr;
    out.append(text, end);
}

std::string IsoTime(double unixSeconds) {
    // floor keeps the fraction at or above zero for times before 1970 too: -0.25 gives second -1
    // and 750 ms.
    auto whole = static_cast<std::time_t>(std::floor(unixSeconds));
    int ms = static_cast<int>((unixSeconds - static_cast<double>(whole)) * 1000);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, std::min(ms, 999));
    return text;
}

// A CSV field: quoted when it holds a quote or a line break (a device name could).
std::string CsvField(const std::string& text) {
    // A comma forces quotes as well, and a quote inside is doubled: a"b becomes "a""b".
    if (text.find_first_of("\",\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void AppendFixed(std::string& out, double value, int decimals) {
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    out += text;
}

} // namespace

void AppendNumber(std::string& out, double value, int decimals) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    static constexpr double kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    // A count of decimals outside 0 to 6 is clamped to the table. With 2 decimals 21.456 becomes
    // 2145.6, then 2146, then 21.46.
    double scale = kScale[std::clamp(decimals, 0, 6)];
    double rounded = std::round(value * scale) / scale;
    if (rounded == 0) rounded = 0; // never "-0"
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, rounded).ptr;
    out.append(text, end);
}

void AppendSampleEvent(std::string& out, std::string_view device, const Sample& s) {
    out += "{\"type\":\"sample\",\"device\":";
    out += device;
    out += ",\"seq\":";
    AppendInt(out, static_cast<long long>(s.seq));
    out += ",\"time\":";
    AppendNumber(out, s.time, 3);
    out += ",\"poll\":\"";
    out += MarkName(s.mark);
    out += "\",\"skipped\":";
    AppendInt(out, s.skipped);
    // A lost poll ends here, so clients must not expect status, error, warning or channels in such
    // an event.
    if (s.mark == PollMark::Lost) {
        out += "}\n";
        return;
    }
    out += ",\"status\":";
    AppendInt(out, s.status);
    out += ",\"error\":";
    AppendInt(out, s.error);
    out += ",\"warning\":";
    AppendInt(out, s.warning);
    out += ",\"channels\":[";
    for (std::size_t i = 0; i < s.channels.size(); ++i) {
        const ChannelSample& c = s.channels[i];
        out += i == 0 ? "{\"actual\":" : ",{\"actual\":";
        AppendNumber(out, c.actual, 4);
        out += ",\"target\":";
        AppendNumber(out, c.target, 4);
        out += ",\"current\":";
        AppendNumber(out, c.current, 3);
        out += ",\"voltage\":";
        AppendNumber(out, c.voltage, 4);
        out += ",\"maxCurrent\":";
        AppendNumber(out, c.maxCurrent, 3);
        out += ",\"maxVoltage\":";
        AppendNumber(out, c.maxVoltage, 4);
        for (auto [name, value] : {std::pair{",\"mode\":", c.mode}, {",\"enabled\":", c.enabled},
                                   {",\"channelStatus\":", c.channelStatus}, {",\"tuneState\":", c.tuneState},
                                   {",\"tuneProgress\":", c.tuneProgress}}) {
            out += name;
            AppendInt(out, value);
        }
        out += '}';
    }
    out += "]}\n";
}

// The columns have to keep the order in which AppendCsvRow writes them: four leading ones, six for
// each of two channels, then three words.
std::string CsvHeader() {
    std::string line = "device,timestamp,poll,skipped";
    for (const char* ch : {"ch1", "ch2"})
        for (const char* column : {"actual_c", "target_c", "current_a", "voltage_v", "enabled", "tune_progress"})
            line += std::string(",") + ch + "_" + column;
    return line + ",status,error,warning\n";
}

void AppendCsvRow(std::string& out, const std::string& device, const Sample& s) {
    out += CsvField(device);
    out += ',';
    out += IsoTime(s.time);
    out += ',';
    out += MarkName(s.mark);
    out += ',';
    AppendInt(out, s.skipped);
    if (s.mark == PollMark::Lost) {
        out += ",,,,,,,,,,,,,,,\n"; // no readings: twelve channel columns and three words
        return;
    }
    // Writes six columns per entry, so a row fits the header only when the sample has two
    // channels.
    for (const ChannelSample& c : s.channels) {
        for (double value : {c.actual, c.target, c.current, c.voltage}) {
            out += ',';
            AppendFixed(out, value, 3);
        }
        out += ',';
        AppendInt(out, c.enabled);
        out += ',';
        AppendInt(out, c.tuneProgress);
    }
    for (int word : {s.status, s.error, s.warning}) {
        out += ',';
        AppendInt(out, word);
    }
    out += '\n';
}

std::string DeviceJson(const ReaderState& s) {
    return nlohmann::json{{"name", s.name}, {"port", s.port}, {"product", s.product}, {"identification", s.identification},
                          {"state", s.state}, {"reason", s.reason}}
        .dump();
}

EventStream::EventStream(const Hub& hub, std::size_t backlog, std::shared_ptr<StreamBook> book, std::string peer)
    : hub_(hub), backlog_(backlog), book_(std::move(book)), peer_(std::move(peer)) {}

// The creator has already counted this stream, so only the decrease happens here. An address that
// reaches zero is erased, which keeps the map from growing with each client ever seen.
EventStream::~EventStream() {
    std::lock_guard<std::mutex> lock(book_->mutex);
    --book_->total;
    if (--book_->perAddress[peer_] <= 0) book_->perAddress.erase(peer_);
}

bool EventStream::DevicesChanged(std::string& event) {
    // The version is read before the states, so a change that raises it in between is picked up by
    // the next call.
    std::uint64_t version = hub_.DevicesVersion();
    if (version == devicesVersion_) return false;
    devicesVersion_ = version;
    std::string devices;
    for (const Reader* r : hub_.Readers()) devices += (devices.empty() ? "" : ",") + DeviceJson(r->State());
    if (devices == lastDevices_) return false;
    lastDevices_ = devices;
    event = "{\"type\":\"devices\",\"devices\":[" + devices + "]}\n";
    return true;
}

std::string EventStream::Collect(std::size_t max) {
    std::string out;
    DevicesChanged(out);
    for (bool more = true; more && out.size() < max;) {
        more = false;
        for (const Reader* r : hub_.Readers()) {
            auto [it, fresh] = places_.try_emplace(r);
            Place& place = it->second;
            if (fresh) {
                place.name = nlohmann::json(r->name()).dump();
                std::uint64_t first = 0, last = 0;
                r->Span(first, last);
                // A new reader starts backlog_ samples before the newest: last 100 and backlog 60
                // give after 40, so 41 is sent first. If the oldest one held is 70, after becomes
                // 69, and no gap is reported for what was dropped before the stream began.
                place.after = last > backlog_ ? last - backlog_ : 0;
                if (first > 0 && place.after < first - 1) place.after = first - 1;
            }
            std::uint64_t oldest = 0;
            std::vector<Sample> samples = r->Since(place.after, kBatch, oldest);
            if (samples.empty()) continue;
            // With after at 40 and 51 as the next sample, 41 to 50 are gone and missed is 10.
            if (samples.front().seq > place.after + 1) {
                // The recording no longer holds what this client had not read yet.
                out += "{\"type\":\"gap\",\"device\":" + place.name + ",\"missed\":";
                AppendInt(out, static_cast<long long>(samples.front().seq - place.after - 1));
                out += "}\n";
            }
            for (const Sample& s : samples) AppendSampleEvent(out, place.name, s);
            place.after = samples.back().seq;
            // A full batch suggests that the reader holds more, so another round follows. The
            // limit is tested after a whole batch, so the text can run past max by up to a batch.
            more = more || samples.size() == kBatch;
            if (out.size() >= max) break;
        }
    }
    return out;
}

} // namespace rz740ctl::serve
