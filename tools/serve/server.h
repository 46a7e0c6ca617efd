// The HTTP side of rz740ctl serve: the page and its assets, a JSON API, the
// live event stream (Server-Sent Events) and the CSV of the session, with the
// dashboard's security rules (token, Origin and Host checks, limits).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serve/hub.h"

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

struct SecuritySettings {
    bool allowControl = false;          // writes allowed
    std::string token;                  // "" when none is required
    std::vector<std::string> origins;   // further origins a page may be served from, "http://name:port"
};

// Limits of what one client may ask for.
struct ServerLimits {
    int threads = 64;           // connections handled at once
    int maxStreams = 32;        // event streams at once
    std::size_t maxBody = 4096; // bytes of a request body
};

class Server {
public:
    Server(Hub& hub, ListenAddress listen, SecuritySettings security, ServerLimits limits, double rateHz);
    ~Server();
    // Binds the socket; returns the port (throws ToolError when it cannot listen).
    int Bind();
    // Serves until Stop; call after Bind.
    void Run();
    void Stop();
    // The address to open in a browser.
    std::string Url() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// A fresh random token: 32 bytes as 64 hexadecimal digits.
std::string NewToken();

} // namespace rz740ctl::serve
