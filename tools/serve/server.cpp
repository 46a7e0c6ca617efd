#include "serve/server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

#include <nlohmann/json.hpp>

#include "rz740/client/quantities.h"
#include "rz740/client/text.h"
#include "serve/assets.h"
#include "tool_error.h"

namespace rz740ctl::serve {

using namespace rz740::client;

using nlohmann::json;

namespace {

constexpr double kKeepAliveSeconds = 15;    // a comment line on an idle event stream
constexpr double kMaxBacklogSeconds = 3600; // what a new stream may ask to see again
constexpr std::size_t kBatch = 512;         // samples of one controller per write

// A refusal that becomes an HTTP status with a JSON reason.
struct HttpError {
    int status;
    std::string reason;
};

void Reply(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void Refuse(httplib::Response& res, const HttpError& e) { Reply(res, e.status, json{{"error", e.reason}}); }

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string HostPort(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The names a browser may use for this server: Host header values.
std::vector<std::string> KnownHosts(const ListenAddress& listen, int port) {
    if (IsLoopback(listen.host))
        return {HostPort("127.0.0.1", port), HostPort("localhost", port), HostPort("::1", port)};
    return {HostPort(Lower(listen.host), port)};
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string IsoTime(double unixSeconds) {
    auto whole = static_cast<std::time_t>(std::floor(unixSeconds));
    int ms = static_cast<int>((unixSeconds - static_cast<double>(whole)) * 1000);
    std::tm parts{};
    gmtime_r(&whole, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, std::min(ms, 999));
    return text;
}

// A reading to the precision the controller has (the library's floats carry noise digits).
double Rounded(double value) { return std::round(value * 1e4) / 1e4; }

json SampleJson(const std::string& device, const Sample& s) {
    json channels = json::array();
    for (const ChannelSample& c : s.channels)
        channels.push_back({{"actual", Rounded(c.actual)}, {"target", Rounded(c.target)}, {"current", c.current},
                            {"voltage", Rounded(c.voltage)}, {"maxCurrent", c.maxCurrent}, {"maxVoltage", Rounded(c.maxVoltage)},
                            {"mode", c.mode}, {"enabled", c.enabled}, {"channelStatus", c.channelStatus},
                            {"tuneState", c.tuneState}, {"tuneProgress", c.tuneProgress}});
    return {{"type", "sample"}, {"device", device}, {"seq", s.seq}, {"time", std::round(s.time * 1000) / 1000}, {"status", s.status},
            {"error", s.error}, {"warning", s.warning}, {"channels", channels}};
}

json StateJson(const ReaderState& s) {
    return {{"name", s.name}, {"port", s.port}, {"product", s.product}, {"identification", s.identification},
            {"state", s.state}, {"reason", s.reason}};
}

// The names of bits 0 to 7 of a word, from the quantities module ("" for an unused bit).
json WordNames(Word word) {
    json names = json::array();
    for (int bit = 0; bit < 8; ++bit) {
        std::string name = DecodeWord(word, 1 << bit).front();
        names.push_back(name.rfind("bit ", 0) == 0 ? "" : name);
    }
    return names;
}

std::string CsvHeader() {
    std::string line = "device,timestamp";
    for (const char* ch : {"ch1", "ch2"})
        for (const char* column : {"actual_c", "target_c", "current_a", "voltage_v", "enabled", "tune_progress"})
            line += std::string(",") + ch + "_" + column;
    return line + ",status,error,warning\n";
}

std::string CsvRow(const std::string& device, const Sample& s) {
    std::string row = device + "," + IsoTime(s.time);
    for (const ChannelSample& c : s.channels)
        row += "," + Fixed(c.actual, 3) + "," + Fixed(c.target, 3) + "," + Fixed(c.current, 3) + "," +
               Fixed(c.voltage, 3) + "," + std::to_string(c.enabled) + "," + std::to_string(c.tuneProgress);
    return row + "," + std::to_string(s.status) + "," + std::to_string(s.error) + "," + std::to_string(s.warning) + "\n";
}

// The request body as a JSON object with exactly the keys given; throws HttpError otherwise.
json BodyObject(const httplib::Request& req, std::initializer_list<const char*> keys) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw HttpError{400, "the body must be a JSON object"};
    for (const auto& item : body.items()) {
        bool known = false;
        for (const char* k : keys) known = known || item.key() == k;
        if (!known) throw HttpError{400, "unknown field \"" + Printable(item.key().substr(0, 40)) + "\""};
    }
    for (const char* k : keys)
        if (!body.contains(k)) throw HttpError{400, std::string("missing field \"") + k + "\""};
    return body;
}

int ChannelOf(const std::string& text) {
    if (text != "1" && text != "2") throw HttpError{400, "channel must be 1 or 2, not \"" + Printable(text.substr(0, 20)) + "\""};
    return text[0] - '0';
}

// One client's event stream: where it is in each controller's samples.
struct Stream {
    Hub& hub;
    std::size_t backlog;                      // samples of each controller to send first
    std::map<std::string, std::uint64_t> cursor;
    std::string lastDevices;
    double lastWrite = 0;

    std::string Collect() {
        std::string out;
        json devices = json::array();
        for (Reader* r : hub.Readers()) {
            ReaderState state = r->State();
            devices.push_back(StateJson(state));
            auto [it, fresh] = cursor.emplace(r->name(), 0);
            if (fresh) it->second = state.lastSeq > backlog ? state.lastSeq - backlog : 0;
            std::uint64_t oldest = 0;
            std::vector<Sample> samples = r->Since(it->second, kBatch, oldest);
            if (!samples.empty() && samples.front().seq > it->second + 1 && it->second > 0)
                out += "data: " + json{{"type", "gap"}, {"device", r->name()}, {"missed", samples.front().seq - it->second - 1}}.dump() + "\n\n";
            for (const Sample& s : samples) out += "data: " + SampleJson(r->name(), s).dump() + "\n\n";
            if (!samples.empty()) it->second = samples.back().seq;
        }
        std::string text = devices.dump();
        if (text != lastDevices) out = "data: {\"type\":\"devices\",\"devices\":" + text + "}\n\n" + out;
        lastDevices = text;
        return out;
    }

    // One turn of the stream: whatever is new, or a wait of up to a second for it.
    bool Pump(httplib::DataSink& sink) {
        if (hub.ShuttingDown()) {
            sink.done();
            return true;
        }
        std::uint64_t seen = hub.Generation();
        std::string out = Collect();
        if (out.empty()) {
            hub.WaitNewer(seen, 1.0);
            out = Collect();
        }
        double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        if (out.empty() && now - lastWrite >= kKeepAliveSeconds) out = ": keep-alive\n\n";
        if (out.empty()) return sink.is_writable();
        lastWrite = now;
        return sink.write(out.data(), out.size());
    }
};

} // namespace

bool IsLoopback(const std::string& host) {
    std::string h = Lower(host);
    return h == "localhost" || h == "::1" || h.rfind("127.", 0) == 0;
}

std::optional<ListenAddress> ParseListen(const std::string& text, std::string& why) {
    ListenAddress a;
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        why = "give HOST:PORT, for instance 127.0.0.1:8740";
        return std::nullopt;
    }
    a.host = text.substr(0, colon);
    if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
    std::string port = text.substr(colon + 1);
    bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(port) > 65535) {
        why = "the port must be a number from 0 to 65535";
        return std::nullopt;
    }
    if (a.host.find_first_of("[]/ ") != std::string::npos) {
        why = "\"" + Printable(a.host) + "\" is not a host name or address";
        return std::nullopt;
    }
    a.port = std::stoi(port);
    return a;
}

std::string NewToken() {
    std::random_device random; // the system's entropy source
    std::string token;
    char hex[3];
    for (int i = 0; i < 32; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(random() & 0xff));
        token += hex;
    }
    return token;
}

struct Server::Impl {
    Hub& hub;
    ListenAddress listen;
    SecuritySettings security;
    ServerLimits limits;
    double rateHz;
    int port = 0;
    std::vector<std::string> hosts;
    std::atomic<int> streams{0};
    httplib::Server http;

    Impl(Hub& h, ListenAddress l, SecuritySettings s, ServerLimits lim, double rate)
        : hub(h), listen(std::move(l)), security(std::move(s)), limits(lim), rateHz(rate) {}

    bool HostAllowed(const httplib::Request& req) const {
        // A page that a rebound DNS name points at this machine names its own host: refused on loopback.
        if (!IsLoopback(listen.host)) return true;
        std::string host = Lower(req.get_header_value("Host"));
        for (const std::string& h : hosts)
            if (host == h) return true;
        return false;
    }

    bool OriginAllowed(const httplib::Request& req) const {
        std::string origin = Lower(req.get_header_value("Origin"));
        if (origin.empty()) return false;
        for (const std::string& h : hosts)
            if (origin == "http://" + h) return true;
        for (const std::string& o : security.origins)
            if (origin == Lower(o)) return true;
        // On every address, the page's own origin is the one it was loaded from.
        return !IsLoopback(listen.host) && origin == "http://" + Lower(req.get_header_value("Host"));
    }

    bool TokenGiven(const httplib::Request& req) const {
        if (security.token.empty()) return true;
        return ConstantTimeEqual(req.get_header_value("Authorization"), "Bearer " + security.token);
    }

    // The checks every request passes before its route; nullopt when it may go on.
    std::optional<HttpError> Screen(const httplib::Request& req) const {
        if (!HostAllowed(req)) return HttpError{400, "unknown Host header; open the address that rz740ctl serve printed"};
        bool api = req.path.rfind("/api/", 0) == 0;
        if (req.method != "GET" && req.method != "POST") return HttpError{405, "only GET and POST"};
        if (req.method == "POST") {
            if (!OriginAllowed(req)) return HttpError{403, "cross-site request refused: the Origin header is missing or not this dashboard"};
            if (!api) return HttpError{405, "only the API takes POST"};
        }
        if (api && req.path != "/api/session" && !TokenGiven(req))
            return HttpError{401, "this dashboard needs its token (Authorization: Bearer TOKEN)"};
        if (req.method == "POST" && !security.allowControl)
            return HttpError{403, "the dashboard is read-only; start rz740ctl serve with --allow-control to steer"};
        if (req.method == "POST" && req.get_header_value("Content-Type").rfind("application/json", 0) != 0)
            return HttpError{400, "the body must be sent as application/json"};
        return std::nullopt;
    }

    Reader& Controller(const std::string& name) const {
        Reader* r = hub.Find(name);
        if (r == nullptr) throw HttpError{404, "no controller named \"" + Printable(name.substr(0, 40)) + "\""};
        return *r;
    }

    // Runs a call on an open controller; a failed call is 502 with the library's reason.
    template <class F>
    auto Device(Reader& r, F f) {
        auto result = r.Call(f);
        if (!result) throw HttpError{503, r.name() + " is not open: " + r.State().reason};
        return *result;
    }

    void Routes();
    void Session(httplib::Response& res) const;
    void Controllers(httplib::Response& res) const;
    void Events(const httplib::Request& req, httplib::Response& res);
    void Recording(const httplib::Request& req, httplib::Response& res) const;
    void Enable(Reader& r, int channel, const json& body, httplib::Response& res);
    void Target(Reader& r, int channel, const json& body, httplib::Response& res);
    void Autotune(Reader& r, int channel, const json& body, httplib::Response& res);
};

void Server::Impl::Session(httplib::Response& res) const {
    Reply(res, 200,
          {{"control", security.allowControl}, {"tokenRequired", !security.token.empty()}, {"rateHz", rateHz},
           {"words", {{"status", WordNames(Word::Status)}, {"error", WordNames(Word::Error)},
                      {"warning", WordNames(Word::Warning)}, {"channel", WordNames(Word::ChannelStatus)}}}});
}

void Server::Impl::Controllers(httplib::Response& res) const {
    json out = json::array();
    for (Reader* r : hub.Readers()) {
        ReaderState s = r->State();
        json j = StateJson(s);
        j["pollRate"] = s.pollRate;
        j["polls"] = s.polls;
        j["late"] = s.late;
        j["recorded"] = s.lastSeq >= s.firstKept && s.firstKept > 0 ? s.lastSeq - s.firstKept + 1 : 0;
        // The target's limits as the controller holds them now.
        auto limits = r->Call([](const LibraryApi& api, int h) {
            json channels = json::array();
            for (int ch = 1; ch <= 2; ++ch) {
                int low = 0, high = 0;
                if (api.GetMinTemperature(h, ch, &low) == 0 && api.GetMaxTemperature(h, ch, &high) == 0)
                    channels.push_back({{"minTemperature", low}, {"maxTemperature", high}});
                else
                    channels.push_back(nullptr);
            }
            return channels;
        });
        j["limits"] = limits ? *limits : json(nullptr);
        out.push_back(j);
    }
    Reply(res, 200, out);
}

void Server::Impl::Events(const httplib::Request& req, httplib::Response& res) {
    double backlogSeconds = 300;
    if (req.has_param("backlog")) {
        std::string text = req.get_param_value("backlog");
        char* end = nullptr;
        backlogSeconds = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(backlogSeconds) || backlogSeconds < 0 ||
            backlogSeconds > kMaxBacklogSeconds)
            throw HttpError{400, "backlog must be a number of seconds from 0 to 3600"};
    }
    if (++streams > limits.maxStreams) {
        --streams;
        throw HttpError{503, "too many event streams (" + std::to_string(limits.maxStreams) + ")"};
    }
    auto stream = std::make_shared<Stream>(Stream{hub, static_cast<std::size_t>(backlogSeconds * rateHz), {}, {}, 0});
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Accel-Buffering", "no");
    res.set_chunked_content_provider(
        "text/event-stream", [stream](std::size_t, httplib::DataSink& sink) { return stream->Pump(sink); },
        [this](bool) { --streams; });
}

void Server::Impl::Recording(const httplib::Request& req, httplib::Response& res) const {
    std::string wanted = req.has_param("device") ? req.get_param_value("device") : "";
    if (!wanted.empty()) Controller(wanted);
    std::string csv = "# rz740ctl serve recording\n# units: temperatures \xC2\xB0" "C, currents A, voltages V\n" + CsvHeader();
    for (Reader* r : hub.Readers()) {
        if (!wanted.empty() && r->name() != wanted) continue;
        std::uint64_t after = 0, oldest = 0;
        for (std::vector<Sample> batch; !(batch = r->Since(after, 4096, oldest)).empty(); after = batch.back().seq)
            for (const Sample& s : batch) csv += CsvRow(r->name(), s);
    }
    res.set_header("Content-Disposition", "attachment; filename=\"rz740-recording.csv\"");
    res.set_content(csv, "text/csv; charset=utf-8");
}

void Server::Impl::Enable(Reader& r, int channel, const json& body, httplib::Response& res) {
    if (!body["on"].is_boolean()) throw HttpError{400, "\"on\" must be true or false"};
    bool on = body["on"].get<bool>();
    const Quantity& p = *FindQuantity("enable");
    int result = Device(r, [&](const LibraryApi& api, int h) { return p.set.call(api, h, channel, ToLibrary(p, on ? 1 : 0)); });
    if (result != 0) throw HttpError{502, "switching the output of channel " + std::to_string(channel) + " failed: " + r.WhyFailed()};
    Reply(res, 200, {{"enabled", on}});
}

void Server::Impl::Target(Reader& r, int channel, const json& body, httplib::Response& res) {
    const json& value = body["value"];
    if (!value.is_number() || !std::isfinite(value.get<double>())) throw HttpError{400, "\"value\" must be a number of \xC2\xB0" "C"};
    double wanted = value.get<double>();
    const Quantity& p = *FindQuantity("target");
    struct Outcome { std::optional<Refusal> refusal; int result = 0; Value stored; };
    Outcome o = Device(r, [&](const LibraryApi& api, int h) {
        Outcome out;
        out.refusal = CheckNewValue(api, h, p, channel, wanted);
        if (out.refusal) return out;
        out.result = p.set.call(api, h, channel, ToLibrary(p, wanted));
        if (out.result == 0) out.result = p.get.call(api, h, channel, out.stored);
        return out;
    });
    if (o.refusal && o.refusal->limitsUnreadable) throw HttpError{502, o.refusal->reason + ": " + r.WhyFailed()};
    if (o.refusal) throw HttpError{400, o.refusal->reason};
    if (o.result != 0) throw HttpError{502, "setting the target of channel " + std::to_string(channel) + " failed: " + r.WhyFailed()};
    Reply(res, 200, {{"target", Shown(p, o.stored)}, {"text", FormatShown(p, o.stored)}});
}

void Server::Impl::Autotune(Reader& r, int channel, const json& body, httplib::Response& res) {
    const json& action = body["action"];
    if (!action.is_string() || (action != "start" && action != "abort"))
        throw HttpError{400, "\"action\" must be \"start\" or \"abort\""};
    bool start = action == "start";
    // Tuning works on a channel whose output is on; starting it on one that is off would just fail.
    std::optional<int> result = Device(r, [&](const LibraryApi& api, int h) -> std::optional<int> {
        int status = 0;
        if (start && api.GetStatus(h, &status) == 0 && !ChannelEnabled(status, channel)) return std::nullopt;
        return api.SetAutoPIDCtrl(h, channel, start ? 1 : 0);
    });
    if (!result) throw HttpError{400, "auto-tuning needs the output of channel " + std::to_string(channel) + " on; switch it on first"};
    if (*result != 0)
        throw HttpError{502, std::string(start ? "starting" : "stopping") + " auto-tuning of channel " + std::to_string(channel) +
                                 " failed: " + r.WhyFailed()};
    Reply(res, 200, {{"autotune", action}});
}

void Server::Impl::Routes() {
    // Every handler's HttpError and JSON fault becomes its status with a reason.
    auto guarded = [](auto handler) {
        return [handler](const httplib::Request& req, httplib::Response& res) {
            try {
                handler(req, res);
            } catch (const HttpError& e) {
                Refuse(res, e);
            } catch (const json::exception& e) {
                Refuse(res, {400, std::string("bad JSON: ") + e.what()});
            }
        };
    };
    http.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
        std::optional<HttpError> refusal = Screen(req);
        if (!refusal) return httplib::Server::HandlerResponse::Unhandled;
        Refuse(res, *refusal);
        return httplib::Server::HandlerResponse::Handled;
    });
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
        const Asset& page = *FindAsset("index.html");
        res.set_content(page.data, page.size, page.contentType);
    });
    http.Get(R"(/assets/([A-Za-z0-9._-]+))", [](const httplib::Request& req, httplib::Response& res) {
        const Asset* asset = FindAsset(req.matches[1].str());
        if (asset == nullptr) return Refuse(res, {404, "no such file"});
        res.set_header("Cache-Control", "no-cache");
        res.set_content(asset->data, asset->size, asset->contentType);
    });
    http.Get("/api/session", guarded([this](const httplib::Request&, httplib::Response& res) { Session(res); }));
    http.Get("/api/controllers", guarded([this](const httplib::Request&, httplib::Response& res) { Controllers(res); }));
    http.Get("/api/events", guarded([this](const httplib::Request& req, httplib::Response& res) { Events(req, res); }));
    http.Get("/api/recording.csv", guarded([this](const httplib::Request& req, httplib::Response& res) { Recording(req, res); }));
    http.Post(R"(/api/controllers/([^/]+)/channels/([^/]+)/(enable|target|autotune))",
              guarded([this](const httplib::Request& req, httplib::Response& res) {
                  Reader& r = Controller(req.matches[1].str());
                  int channel = ChannelOf(req.matches[2].str());
                  std::string what = req.matches[3].str();
                  if (what == "enable") return Enable(r, channel, BodyObject(req, {"on"}), res);
                  if (what == "target") return Target(r, channel, BodyObject(req, {"value"}), res);
                  Autotune(r, channel, BodyObject(req, {"action"}), res);
              }));
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            Refuse(res, {res.status, res.status == 404 ? "no such page" : "request refused (HTTP " + std::to_string(res.status) + ")"});
    });
}

Server::Server(Hub& hub, ListenAddress listen, SecuritySettings security, ServerLimits limits, double rateHz)
    : impl_(std::make_unique<Impl>(hub, std::move(listen), std::move(security), limits, rateHz)) {
    impl_->http.new_task_queue = [threads = limits.threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    // SO_REUSEADDR only: the library's default adds SO_REUSEPORT, which would let a second server
    // share the port and take half of the connections.
    impl_->http.set_socket_options([](socket_t sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    impl_->http.set_payload_max_length(limits.maxBody);
    impl_->http.set_read_timeout(5, 0);
    impl_->http.set_write_timeout(5, 0);
    impl_->http.set_keep_alive_timeout(5);
    impl_->http.set_keep_alive_max_count(100);
    impl_->Routes();
}

Server::~Server() = default;

int Server::Bind() {
    Impl& s = *impl_;
    s.port = s.listen.port == 0 ? s.http.bind_to_any_port(s.listen.host) : (s.http.bind_to_port(s.listen.host, s.listen.port) ? s.listen.port : -1);
    if (s.port <= 0) throw ToolError("cannot listen on " + HostPort(s.listen.host, s.listen.port) + " (in use, or not an address of this machine)");
    s.hosts = KnownHosts(s.listen, s.port);
    return s.port;
}

void Server::Run() { impl_->http.listen_after_bind(); }

void Server::Stop() {
    impl_->hub.Shutdown();
    impl_->http.stop();
}

std::string Server::Url() const { return "http://" + HostPort(impl_->listen.host, impl_->port) + "/"; }

} // namespace rz740ctl::serve
