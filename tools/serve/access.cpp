/*
 * Screens requests by who sent them and in what form. The AccessRules constructor turns the listen
 * address and the configured origins into lower-case lists of Host and Origin values, which stay
 * unchanged afterwards. Screen then walks a fixed chain of checks, from Host and Origin over the
 * token to write permission and content type, and the first failure becomes the answer. List
 * entries and request values go through the same text helpers, because they are compared byte for
 * byte.
 */
#include "serve/access.h"

#include "rz740/client/text.h"

namespace rz740ctl::serve {

using rz740::client::Printable;

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string WithoutTrailingSlash(std::string text) {
    if (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// "name:port" of an origin "scheme://name:port" (lower case), "" when it has no "://".
std::string OriginHost(const std::string& origin) {
    std::size_t start = origin.find("://");
    return start == std::string::npos ? "" : origin.substr(start + 3);
}

// The host without its port: "lab:8740" -> "lab", "[::1]:80" -> "[::1]"; unchanged when there is no port.
std::string WithoutPort(const std::string& hostPort) {
    // Inside brackets the colons belong to the IPv6 address, so the cut comes after "]". Without a
    // "]", npos + 1 wraps to 0 and the result is empty.
    if (!hostPort.empty() && hostPort.front() == '[') return hostPort.substr(0, hostPort.find(']') + 1);
    return hostPort.substr(0, hostPort.find(':'));
}

void AddOnce(std::vector<std::string>& list, const std::string& item) {
    for (const std::string& known : list)
        if (known == item) return;
    // An origin without "://" yields an empty host; were it listed, an empty Host header would
    // match it.
    if (!item.empty()) list.push_back(item);
}

} // namespace

// Expects an IPv6 address without brackets, as ParseListen leaves it: "[::1]" would not match.
bool IsLoopback(const std::string& host) {
    std::string h = Lower(host);
    return h == "localhost" || h == "::1" || h.rfind("127.", 0) == 0;
}

std::string HostPort(const std::string& host, int port) {
    bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<ListenAddress> ParseListen(const std::string& text, std::string& why) {
    ListenAddress a;
    // The last colon splits host from port, since an IPv6 address holds colons itself:
    // "[::1]:8740" gives "[::1]" and "8740", then the brackets go.
    std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        why = "give HOST:PORT, for instance 127.0.0.1:8740";
        return std::nullopt;
    }
    a.host = text.substr(0, colon);
    if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']') a.host = a.host.substr(1, a.host.size() - 2);
    std::string port = text.substr(colon + 1);
    // At most five digits reach std::stoi, so it can neither overflow nor throw; 99999 still
    // parses and then fails the range check.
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

bool IsJsonContentType(std::string_view value) {
    std::string_view type = Trim(value.substr(0, value.find(';')));
    return Lower(std::string(type)) == "application/json";
}

bool ConstantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // There is no early exit: each byte pair adds its differing bits to diff, so for equal lengths
    // the loop runs to the end wherever the texts differ.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

AccessRules::AccessRules(const ListenAddress& listen, int port, SecuritySettings security)
    : loopback_(IsLoopback(listen.host)), security_(std::move(security)) {
    if (loopback_) {
        for (const char* name : {"127.0.0.1", "localhost", "::1"}) AddOnce(hosts_, HostPort(name, port));
        AddOnce(hosts_, HostPort(Lower(listen.host), port));
    }
    for (const std::string& o : security_.origins) {
        std::string origin = WithoutTrailingSlash(Lower(o));
        origins_.push_back(origin);
        // A reverse proxy for that origin passes its name on, with the port or (nginx's $host) without.
        AddOnce(hosts_, OriginHost(origin));
        AddOnce(hosts_, WithoutPort(OriginHost(origin)));
    }
}

bool AccessRules::HostAllowed(const HttpRequest& request) const {
    // Off loopback the token keeps others out; on loopback a page whose DNS name was
    // rebound to this machine names its own host, and is refused here.
    if (!loopback_) return true;
    std::string host = Lower(request.Header("host"));
    for (const std::string& h : hosts_)
        if (host == h) return true;
    return false;
}

// The Host value counts only off loopback; on loopback the origin must be a listed host over http
// or a configured origin.
bool AccessRules::OriginAllowed(const std::string& origin, const std::string& host) const {
    std::string o = WithoutTrailingSlash(Lower(origin));
    if (o.empty()) return false;
    if (loopback_)
        for (const std::string& h : hosts_)
            if (o == "http://" + h) return true;
    for (const std::string& allowed : origins_)
        if (o == allowed) return true;
    // Off loopback, the page's own origin is the one it was loaded from.
    return !loopback_ && o == "http://" + Lower(host);
}

bool AccessRules::TokenGiven(const HttpRequest& request) const {
    if (security_.token.empty()) return true;
    // With two Authorization headers neither is used, as Header would return just the first.
    if (request.Count("authorization") == 1 &&
        ConstantTimeEqual(request.Header("authorization"), "Bearer " + security_.token))
        return true;
    if (!request.upgrade) return false;
    const std::string wanted = std::string(kTokenProtocol) + security_.token;
    bool given = false;
    for (const auto& [name, value] : request.headers) {
        if (name != "sec-websocket-protocol") continue;
        std::string_view rest = value;
        while (!rest.empty()) {
            std::size_t comma = rest.find(',');
            // A handshake may offer "rz740.events, rz740.token.abc"; with the token "abc" the
            // second item matches. The comparison stands left of || so that it still runs after a
            // match, and the loop goes on to the end of the list.
            given = ConstantTimeEqual(std::string(Trim(rest.substr(0, comma))), wanted) || given;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
    }
    return given;
}

std::optional<HttpError> AccessRules::Screen(const HttpRequest& r) const {
    // Comes first because the later checks read the Host through Header, which returns just the
    // first value.
    if (r.Count("host") != 1) return HttpError{400, "a request needs exactly one Host header"};
    if (!HostAllowed(r)) return HttpError{400, "unknown Host header; open the address that rz740ctl serve printed"};
    if (r.method != "GET" && r.method != "POST") return HttpError{405, "only GET and POST"};
    bool api = r.path.rfind("/api/", 0) == 0;
    bool post = r.method == "POST";
    // A browser always names the page's origin on a write and on a WebSocket; a page on another
    // site must neither steer the controllers (CSRF) nor read the stream.
    if (post || (r.upgrade && r.Count("origin") > 0)) {
        // A handshake without an Origin passes, as clients other than browsers need not send one;
        // a POST without it is refused.
        if (r.Count("origin") != 1 || !OriginAllowed(r.Header("origin"), r.Header("host")))
            return HttpError{403, "cross-site request refused: the Origin header is missing or not this dashboard"};
    }
    if (post && !api) return HttpError{405, "only the API takes POST"};
    bool needsToken = (api && r.path != "/api/session") || r.path == "/metrics";
    if (needsToken && !TokenGiven(r)) return HttpError{401, "this dashboard needs its token (Authorization: Bearer TOKEN)"};
    // Asked after the token, so on a path that needs one a client without it gets 401 whatever the
    // write setting is.
    if (post && !security_.allowControl)
        return HttpError{403, "the dashboard is read-only; start rz740ctl serve with --allow-control to steer"};
    if (post && (r.Count("content-type") != 1 || !IsJsonContentType(r.Header("content-type"))))
        return HttpError{400, "the body must be sent as application/json"};
    return std::nullopt;
}

} // namespace rz740ctl::serve
