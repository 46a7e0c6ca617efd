// The dashboard of rz740ctl serve: the page and its assets, a JSON API, the
// live event stream (a WebSocket), the CSV of the session and the metrics for
// Prometheus, with the dashboard's access rules (serve/access.h). Reads are
// answered from the readers' data; controls run on the controller's reader.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "serve/access.h"
#include "serve/http_server.h"
#include "serve/hub.h"

namespace rz740ctl::serve {

// Limits of what clients may ask for.
struct ServerLimits {
    HttpLimits http;
    int maxStreams = 32;           // event streams at once
    int maxStreamsPerAddress = 16; // event streams at once from one client address
};

class Server {
public:
    Server(Hub& hub, ListenAddress listen, SecuritySettings security, ServerLimits limits, double rateHz);
    ~Server();
    // Binds the socket; returns the port (throws ToolError when it cannot listen).
    int Bind();
    // Serves until Stop; call after Bind.
    void Run();
    // Ends Run within moments, whatever the clients do; any thread.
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
