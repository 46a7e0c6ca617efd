// Who may use the dashboard and how: the Host, Origin and token checks and the
// form of a write, applied to every request before its route.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve/http.h"

namespace rz740ctl::serve {

// Where to listen: a host (name or address) and a port (0: any free one).
struct ListenAddress {
    std::string host = "127.0.0.1";
    int port = 8740;
};
// Parses "HOST:PORT" or "[V6]:PORT"; nullopt with a reason in `why` when it is not one.
std::optional<ListenAddress> ParseListen(const std::string& text, std::string& why);
// Whether the host is this machine's loopback interface only.
bool IsLoopback(const std::string& host);
// "host:port", with brackets around an IPv6 address.
std::string HostPort(const std::string& host, int port);

struct SecuritySettings {
    bool allowControl = false;        // writes allowed
    std::string token;                // "" when none is required
    std::vector<std::string> origins; // further origins a page may be served from, "https://name[:port]"
};

// The WebSocket subprotocol of the event stream, and the prefix of the one that carries the token
// (a browser cannot send an Authorization header with a WebSocket).
constexpr std::string_view kStreamProtocol = "rz740.events";
constexpr std::string_view kTokenProtocol = "rz740.token.";

// Whether a Content-Type value is JSON: "application/json", in any case, with parameters or none.
bool IsJsonContentType(std::string_view value);

class AccessRules {
public:
    // `port`: the port actually bound.
    AccessRules(const ListenAddress& listen, int port, SecuritySettings security);

    // Why the request may not go on (nullopt when it may): the checks every request passes first.
    std::optional<HttpError> Screen(const HttpRequest& request) const;

    bool HostAllowed(const HttpRequest& request) const;
    bool OriginAllowed(const std::string& origin, const std::string& host) const;
    bool TokenGiven(const HttpRequest& request) const;

    const SecuritySettings& security() const { return security_; }
    // The Host values a browser may send on loopback.
    const std::vector<std::string>& hosts() const { return hosts_; }

private:
    bool loopback_;
    SecuritySettings security_;
    std::vector<std::string> hosts_;   // lower case
    std::vector<std::string> origins_; // lower case, without a trailing "/"
};

// Compares two texts in a time that does not depend on where they differ.
bool ConstantTimeEqual(const std::string& a, const std::string& b);

} // namespace rz740ctl::serve
