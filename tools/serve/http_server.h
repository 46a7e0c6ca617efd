// The network side of rz740ctl serve: listening, reading requests and writing
// answers and event streams on one event-loop thread, within limits that no
// client can stretch (see HttpLimits). A slow or silent client holds only its
// own connection, never a thread. The handler sees plain values (serve/http.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "serve/http.h"

namespace rz740ctl::serve {

struct HttpLimits {
    std::size_t maxHead = 8192;     // bytes of the request line and headers
    std::size_t maxBody = 4096;     // bytes of a body, however it is framed
    double requestSeconds = 10;     // to send a whole request, from the connection or the previous answer
    double takenSeconds = 5;        // a client that has not taken what it was sent for this long is dropped
    double answerSeconds = 30;      // a handler's answer (a control waits for its controller) comes by then
    int maxConnections = 128;       // open at once; further ones are refused
    int maxPerAddress = 32;         // open at once from one client address
    std::size_t streamBatch = 64 * 1024; // bytes of events per WebSocket message (a backlog comes in several)
};

class HttpServer {
public:
    HttpServer(HttpHandler& handler, HttpLimits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; returns the port. Throws ToolError when it cannot (in use, no such address).
    int Bind(const std::string& host, int port);
    // Serves until Stop; call after Bind, on the thread that is to serve.
    void Run();
    // Ends Run at once, whatever the clients do; any thread, any time.
    void Stop();
    // New events for the streams; any thread. Calls close together are served in one turn.
    void Publish();

    // Connections open now, and connections refused since the start (for the metrics); any thread.
    int OpenConnections() const;
    std::uint64_t RefusedConnections() const;

    struct Impl; // in http_server.cpp only, with the connections that use it

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace rz740ctl::serve
