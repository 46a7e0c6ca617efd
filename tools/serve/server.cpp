/*
 * Answers the web page's requests and carries its controls to the controllers. Handle screens a
 * request and passes it to Route. Reads are answered at once from what the readers hold, while a
 * POST becomes an Action that is queued on the reader's thread and answered from there. Helpers
 * report a bad request by throwing HttpError, which becomes a JSON answer. News goes the other
 * way, from the hub's listener to Publish. Bind must come before Run, because it sets up the
 * access rules that Handle uses.
 */
#include "serve/server.h"

#include <cmath>
#include <cstdio>
#include <random>

#include <nlohmann/json.hpp>

#include "rz740/client/model_json.h"
#include "rz740/client/quantities.h"
#include "rz740/client/text.h"
#include "serve/assets.h"
#include "serve/events.h"
#include "serve/metrics.h"
#include "tool_error.h"

namespace rz740ctl::serve {

using namespace rz740::client;
using nlohmann::json;

namespace {

// The message in Events spells this limit out as 3600, so the two must change together.
constexpr double kMaxBacklogSeconds = 3600; // what a new stream may ask to see again
constexpr std::size_t kCsvPiece = 64 * 1024; // bytes of the recording made at a time

// The content policy lets the page load only this server's own files, and images from data: URLs
// too; an inline script or a file from another host would not load.
const std::vector<std::pair<std::string, std::string>>& SecurityHeaders() {
    static const std::vector<std::pair<std::string, std::string>> headers{
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
    };
    return headers;
}

// Every answer carries the security headers; API answers are never cached.
HttpResponse Finished(HttpResponse r, bool api) {
    for (const auto& header : SecurityHeaders()) r.headers.push_back(header);
    if (api) r.headers.emplace_back("Cache-Control", "no-store");
    return r;
}

HttpResponse Json(int status, const json& body) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = body.dump();
    return r;
}

HttpResponse Error(const HttpError& e) { return Json(e.status, json{{"error", e.reason}}); }

// The names of bits 0 to 7 of a word, from the quantities module ("" for an unused bit).
json WordNames(Word word) {
    // Unused bits keep their place, so that an index in the array is the bit's number.
    json names = json::array();
    for (int bit = 0; bit < 8; ++bit) {
        std::string name = DecodeWord(word, 1 << bit).front();
        names.push_back(name.rfind("bit ", 0) == 0 ? "" : name);
    }
    return names;
}

// The request body as a JSON object with exactly the keys given; throws HttpError otherwise.
json BodyObject(const HttpRequest& req, std::initializer_list<const char*> keys) {
    // With exceptions off, bad JSON comes back as a discarded value and gets the same answer as a
    // body that is not an object.
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) throw HttpError{400, "the body must be a JSON object"};
    // Unknown keys are looked for before missing ones, so a misspelt field is named in the error
    // instead of being reported as missing.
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
    // Only the exact texts "1" and "2" pass ("01" does not), so the subtraction below gives 1 or
    // 2, the number the library calls take.
    if (text != "1" && text != "2") throw HttpError{400, "channel must be 1 or 2, not \"" + Printable(text.substr(0, 20)) + "\""};
    return text[0] - '0';
}

// "/api/controllers/NAME/channels/N/WHAT" split into its decoded parts; false when the path is not of that form.
bool ControlPath(const std::string& path, std::string& name, std::string& channel, std::string& what) {
    const std::string prefix = "/api/controllers/";
    if (path.rfind(prefix, 0) != 0) return false;
    std::vector<std::string> parts;
    std::size_t start = prefix.size();
    for (;;) {
        // The path is split before the name is decoded, so an encoded slash (%2F) in a name does
        // not split it. A trailing slash adds an empty fifth part, and the path is refused.
        std::size_t slash = path.find('/', start);
        parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (parts.size() != 4 || parts[1] != "channels" || parts[0].empty()) return false;
    if (!PercentDecode(parts[0], name)) return false;
    channel = parts[2];
    what = parts[3];
    // Control takes whatever is neither enable nor target to be autotune, so a new word here needs
    // a branch of its own there.
    return what == "enable" || what == "target" || what == "autotune";
}

// The recording, a piece at a time: each controller's samples in turn, from the oldest kept.
class CsvSource {
public:
    CsvSource(std::vector<Reader*> readers) : readers_(std::move(readers)) {}

    // Fills `piece`, which must come in empty, and returns false when nothing is left. The first
    // call gives the header alone, so a recording without samples still has one.
    bool operator()(std::string& piece) {
        if (!headerSent_) {
            headerSent_ = true;
            piece = CsvHeader();
            return true;
        }
        // Samples come in batches of up to 256, so a piece can pass the 64 KiB by up to one batch;
        // the next call goes on after the last sequence number.
        while (index_ < readers_.size() && piece.size() < kCsvPiece) {
            std::uint64_t oldest = 0;
            std::vector<Sample> batch = readers_[index_]->Since(after_, 256, oldest);
            // Nothing newer: this controller is done. Each reader counts its own polls, so the
            // next one starts from 0 again.
            if (batch.empty()) {
                ++index_;
                after_ = 0;
                continue;
            }
            for (const Sample& s : batch) AppendCsvRow(piece, readers_[index_]->name(), s);
            after_ = batch.back().seq;
        }
        return !piece.empty();
    }

private:
    // Borrowed from the hub, which has to outlive the download.
    std::vector<Reader*> readers_;
    std::size_t index_ = 0;
    std::uint64_t after_ = 0;
    bool headerSent_ = false;
};

} // namespace

std::string NewToken() {
    std::random_device random; // the system's entropy source
    std::string token;
    char hex[3];
    // One byte is kept of each of the 32 draws, which makes 64 hex digits.
    for (int i = 0; i < 32; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(random() & 0xff));
        token += hex;
    }
    return token;
}

struct Server::Impl : HttpHandler {
    Hub& hub;
    ListenAddress listen;
    SecuritySettings security;
    ServerLimits limits;
    double rateHz;
    int port = 0;
    std::optional<AccessRules> access; // once the port is known
    std::shared_ptr<StreamBook> streams = std::make_shared<StreamBook>();
    HttpServer http; // last: it goes first, before what its handlers use

    Impl(Hub& h, ListenAddress l, SecuritySettings s, ServerLimits lim, double rate)
        : hub(h), listen(std::move(l)), security(std::move(s)), limits(lim), rateHz(rate), http(*this, lim.http) {}

    void Handle(const HttpRequest& request, Respond respond) override;
    // Clears the hub's news flag, so that the next news calls the listener again. It has to come
    // before the streams look: news arriving between a look and a later clearing would not be
    // announced.
    void Publishing() override { hub.NewsTaken(); }
    std::optional<HttpResponse> Route(const HttpRequest& request, const Respond& respond);
    HttpResponse Session() const;
    HttpResponse Controllers() const;
    HttpResponse Events(const HttpRequest& request);
    HttpResponse Recording(const HttpRequest& request) const;
    HttpResponse Metrics() const;
    void Control(const HttpRequest& request, const Respond& respond);

    // Throws instead of returning null, so callers can use the reader at once. The name is cut to
    // 40 bytes before it is echoed.
    Reader& Controller(const std::string& name) const {
        Reader* r = hub.Find(name);
        if (r == nullptr) throw HttpError{404, "no controller named \"" + Printable(name.substr(0, 40)) + "\""};
        return *r;
    }
};

// A request is answered once: here, or from the reader's thread when Route returns nothing.
// Control throws only when no task was queued, so an error answer cannot be a second one.
void Server::Impl::Handle(const HttpRequest& request, Respond respond) {
    bool api = request.path.rfind("/api/", 0) == 0 || request.path == "/metrics";
    std::optional<HttpResponse> answer;
    try {
        // Screening comes first, since Route does not check access itself.
        if (std::optional<HttpError> refusal = access->Screen(request)) throw *refusal;
        answer = Route(request, respond);
    } catch (const HttpError& e) {
        answer = Error(e);
    } catch (const json::exception& e) {
        answer = Error({400, std::string("bad JSON: ") + e.what()});
    }
    if (answer) respond(Finished(std::move(*answer), api));
}

std::optional<HttpResponse> Server::Impl::Route(const HttpRequest& r, const Respond& respond) {
    if (r.method == "POST") {
        Control(r, respond);
        return std::nullopt; // answered by the controller's reader
    }
    if (r.path == "/" || r.path.rfind("/assets/", 0) == 0) {
        // "/assets/" has 8 characters, so "/assets/app.js" looks up "app.js".
        const Asset* asset = FindAsset(r.path == "/" ? "index.html" : r.path.substr(8));
        if (asset == nullptr) throw HttpError{404, "no such file"};
        HttpResponse res;
        res.contentType = asset->contentType;
        res.body.assign(asset->data, asset->size);
        // no-cache lets a browser keep the file but makes it ask again before using it.
        if (r.path != "/") res.headers.emplace_back("Cache-Control", "no-cache");
        return res;
    }
    if (r.path == "/api/session") return Session();
    if (r.path == "/api/controllers") return Controllers();
    if (r.path == "/api/model") {
        static const std::string model = ModelJson().dump(); // the one model of the controller, as every front end has it
        HttpResponse res;
        res.contentType = "application/json";
        res.body = model;
        return res;
    }
    if (r.path == "/api/events") return Events(r);
    if (r.path == "/api/recording.csv") return Recording(r);
    if (r.path == "/metrics") return Metrics();
    throw HttpError{404, "no such page"};
}

HttpResponse Server::Impl::Session() const {
    // Tells the page whether a token is needed, not the token itself.
    return Json(200, {{"control", security.allowControl}, {"tokenRequired", !security.token.empty()}, {"rateHz", rateHz},
                      {"words", {{"status", WordNames(Word::Status)}, {"error", WordNames(Word::Error)},
                                 {"warning", WordNames(Word::Warning)}, {"channel", WordNames(Word::ChannelStatus)}}}});
}

HttpResponse Server::Impl::Controllers() const {
    // What the readers know: no library call, so that no reader waits for a client.
    json out = json::array();
    for (Reader* r : hub.Readers()) {
        ReaderState s = r->State();
        json limitsJson = json::array();
        // A channel whose limits are not known gives null, so that the array keeps one place per
        // channel.
        for (const auto& l : s.limits)
            limitsJson.push_back(l ? json{{"minTemperature", l->minTemperature}, {"maxTemperature", l->maxTemperature}} : json(nullptr));
        // `recorded` includes both ends: 101 to 350 makes 250, lost polls counted too. The numbers
        // are unsigned, so the empty recording (0) is ruled out before subtracting.
        out.push_back({{"name", s.name}, {"port", s.port}, {"product", s.product}, {"identification", s.identification},
                       {"state", s.state}, {"reason", s.reason}, {"pollRate", s.pollRate}, {"polls", s.polls},
                       {"late", s.late}, {"lost", s.lost},
                       {"recorded", s.firstKept > 0 && s.lastSeq >= s.firstKept ? s.lastSeq - s.firstKept + 1 : 0},
                       {"limits", limitsJson}});
    }
    return Json(200, out);
}

HttpResponse Server::Impl::Events(const HttpRequest& r) {
    if (!r.upgrade) {
        HttpResponse res = Error({426, "the event stream is a WebSocket (ws://HOST:PORT/api/events)"});
        res.headers.emplace_back("Upgrade", "websocket");
        return res;
    }
    double backlogSeconds = 300;
    std::string text;
    if (QueryValue(r.query, "backlog", text)) {
        char* end = nullptr;
        backlogSeconds = std::strtod(text.c_str(), &end);
        // Trailing text as in "30s" is refused, and so are "nan" and "inf", which strtod accepts.
        // The range also bounds the sample count made from it below.
        if (text.empty() || *end != '\0' || !std::isfinite(backlogSeconds) || backlogSeconds < 0 ||
            backlogSeconds > kMaxBacklogSeconds)
            throw HttpError{400, "backlog must be a number of seconds from 0 to 3600"};
    }
    {
        // Both limits are checked and the stream is counted under one lock, so two requests cannot
        // take the same last place. The counts grow only after both checks, so a refusal leaves
        // them as they were.
        std::lock_guard<std::mutex> lock(streams->mutex);
        if (streams->total >= limits.maxStreams)
            throw HttpError{503, "too many event streams (" + std::to_string(limits.maxStreams) + ")"};
        auto known = streams->perAddress.find(r.peer);
        if (known != streams->perAddress.end() && known->second >= limits.maxStreamsPerAddress)
            throw HttpError{503, "too many event streams from this address (" + std::to_string(limits.maxStreamsPerAddress) + ")"};
        ++streams->total;
        ++streams->perAddress[r.peer];
    }
    HttpResponse res;
    // Seconds become samples, rounded down: the default 300 s at 5 polls a second makes 1500. The
    // stream is handed the book and the address it was counted under.
    res.feed = std::make_shared<EventStream>(hub, static_cast<std::size_t>(backlogSeconds * rateHz), streams, r.peer);
    // Answer with our subprotocol only when the client offered it (a browser insists on that).
    for (const auto& [name, value] : r.headers)
        if (name == "sec-websocket-protocol" && value.find(kStreamProtocol) != std::string::npos) res.protocol = kStreamProtocol;
    return res;
}

HttpResponse Server::Impl::Recording(const HttpRequest& r) const {
    std::string wanted;
    QueryValue(r.query, "device", wanted);
    std::vector<Reader*> readers;
    // An unknown name throws here, before any of the download is made.
    if (!wanted.empty()) readers.push_back(&Controller(wanted));
    if (wanted.empty()) readers = hub.Readers();
    HttpResponse res;
    res.contentType = "text/csv; charset=utf-8";
    res.headers.emplace_back("Content-Disposition", "attachment; filename=\"rz740-recording.csv\"");
    res.source = CsvSource(std::move(readers));
    return res;
}

HttpResponse Server::Impl::Metrics() const {
    std::vector<ReaderState> states;
    // These are copies, so no reader is held up while the text is made.
    for (Reader* r : hub.Readers()) states.push_back(r->State());
    ServerCounts counts;
    counts.connections = http.OpenConnections();
    counts.refusedConnections = http.RefusedConnections();
    {
        std::lock_guard<std::mutex> lock(streams->mutex);
        counts.streams = streams->total;
    }
    HttpResponse res;
    res.contentType = kMetricsContentType;
    res.body = MetricsText(states, counts);
    return res;
}

// A control's work on the open controller: runs on its reader's thread, between two polls.
using Action = std::function<HttpResponse(const rz740::Controller&)>;

// The action runs after the request is gone, so it captures copies. A nonzero result from the
// library means failure and becomes a 502.
Action EnableAction(int channel, bool on) {
    return [channel, on](const rz740::Controller& c) {
        const Quantity& p = *FindQuantity("enable");
        if (p.set.call(c.api(), c.handle(), channel, ToLibrary(p, on ? 1 : 0)) != 0)
            throw HttpError{502, "switching the output of channel " + std::to_string(channel) + " failed: " + c.WhyFailed()};
        return Json(200, {{"enabled", on}});
    };
}

Action TargetAction(int channel, double wanted) {
    return [channel, wanted](const rz740::Controller& c) {
        const Quantity& p = *FindQuantity("target");
        // Nothing has been written yet when this refuses. Limits that could not be read are the
        // controller's failure (502); a value that is not allowed is the client's (400).
        std::optional<Refusal> refusal = CheckNewValue(c.api(), c.handle(), p, channel, wanted);
        if (refusal && refusal->limitsUnreadable) throw HttpError{502, refusal->reason + ": " + c.WhyFailed()};
        if (refusal) throw HttpError{400, refusal->reason};
        Value stored;
        // Written and then read back, so that the answer shows what the controller holds, not what
        // was asked for. A failed write skips the read.
        if (p.set.call(c.api(), c.handle(), channel, ToLibrary(p, wanted)) != 0 ||
            p.get.call(c.api(), c.handle(), channel, stored) != 0)
            throw HttpError{502, "setting the target of channel " + std::to_string(channel) + " failed: " + c.WhyFailed()};
        return Json(200, {{"target", Shown(p, stored)}, {"text", FormatShown(p, stored)}});
    };
}

Action AutotuneAction(int channel, bool start) {
    return [channel, start](const rz740::Controller& c) {
        // Tuning works on a channel whose output is on; starting it on one that is off would just fail.
        int status = 0;
        // Only a status that was read and shows the output off stops a start. If it cannot be
        // read, the command is tried anyway and reports its own failure. An abort skips the check.
        if (start && c.api().GetStatus(c.handle(), &status) == 0 && !ChannelEnabled(status, channel))
            throw HttpError{400, "auto-tuning needs the output of channel " + std::to_string(channel) + " on; switch it on first"};
        if (c.api().SetAutoPIDCtrl(c.handle(), channel, start ? 1 : 0) != 0)
            throw HttpError{502, std::string(start ? "starting" : "stopping") + " auto-tuning of channel " +
                                     std::to_string(channel) + " failed: " + c.WhyFailed()};
        return Json(200, {{"autotune", start ? "start" : "abort"}});
    };
}

// Checks the path, controller, channel and body before queueing, so a bad request is answered at
// once and takes no time on the reader's thread.
void Server::Impl::Control(const HttpRequest& r, const Respond& respond) {
    std::string name, channelText, what;
    if (!ControlPath(r.path, name, channelText, what)) throw HttpError{404, "no such page"};
    Reader& reader = Controller(name);
    int channel = ChannelOf(channelText);
    Action action;
    if (what == "enable") {
        json body = BodyObject(r, {"on"});
        if (!body["on"].is_boolean()) throw HttpError{400, "\"on\" must be true or false"};
        action = EnableAction(channel, body["on"].get<bool>());
    } else if (what == "target") {
        // Copied, since the object that BodyObject returns ends with this statement.
        const json value = BodyObject(r, {"value"})["value"];
        // The literal is split before the C because C is a hex digit and would be read as part of
        // the escape.
        if (!value.is_number() || !std::isfinite(value.get<double>())) throw HttpError{400, "\"value\" must be a number of \xC2\xB0" "C"};
        action = TargetAction(channel, value.get<double>());
    } else {
        const json act = BodyObject(r, {"action"})["action"];
        if (!act.is_string() || (act != "start" && act != "abort")) throw HttpError{400, "\"action\" must be \"start\" or \"abort\""};
        action = AutotuneAction(channel, act == "start");
    }
    // Runs on the reader's thread, possibly after Control has returned, so `action` and `respond`
    // are copied in; the reader belongs to the hub and is held by reference. `respond` must
    // therefore work from that thread too.
    bool queued = reader.Submit([&reader, action, respond](rz740::Controller* c) {
        HttpResponse res;
        // Handle's catch clauses do not reach this thread, so failures are turned into answers
        // here; otherwise the client would get none.
        try {
            if (c == nullptr) throw HttpError{503, reader.name() + " is not open: " + reader.State().reason};
            res = action(*c);
        } catch (const HttpError& e) {
            res = Error(e);
        } catch (const std::exception& e) {
            res = Error({502, e.what()});
        }
        respond(Finished(std::move(res), true));
    });
    // The task will not run in this case, so the error thrown here leads to the only answer.
    if (!queued) throw HttpError{503, reader.name() + " has too many requests waiting; try again"};
}

Server::Server(Hub& hub, ListenAddress listen, SecuritySettings security, ServerLimits limits, double rateHz)
    : impl_(std::make_unique<Impl>(hub, std::move(listen), std::move(security), limits, rateHz)) {}

// The listener refers to Impl, so it is taken away before Impl is destroyed.
Server::~Server() { impl_->hub.SetListener(nullptr); }

int Server::Bind() {
    Impl& s = *impl_;
    // The order matters: the access rules need the port that Bind returns, and the listener comes
    // last, so that news is not published before the server is set up.
    s.port = s.http.Bind(s.listen.host, s.listen.port);
    s.access.emplace(s.listen, s.port, s.security);
    s.hub.SetListener([&s] { s.http.Publish(); });
    return s.port;
}

void Server::Run() { impl_->http.Run(); }

void Server::Stop() {
    // The listener goes first, so that readers stop publishing to a server that is ending.
    impl_->hub.SetListener(nullptr);
    impl_->http.Stop();
}

// Uses the port that Bind stored, which is 0 until then.
std::string Server::Url() const { return "http://" + HostPort(impl_->listen.host, impl_->port) + "/"; }

} // namespace rz740ctl::serve
