// Requests and answers as the dashboard's handlers see them: plain values,
// with nothing of the network library that reads and writes them.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rz740ctl::serve {

struct HttpRequest {
    std::string method; // "GET"
    std::string path;   // "/api/events", as sent (not decoded)
    std::string query;  // "backlog=60", without the "?"
    std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in the order sent
    std::string body;
    std::string peer;     // the client's address
    bool upgrade = false; // a WebSocket handshake

    // How many headers of that (lower-case) name came.
    std::size_t Count(std::string_view name) const;
    // The first value of that header, "" when there is none.
    std::string Header(std::string_view name) const;
};

// A refusal: an HTTP status with the reason given to the client.
struct HttpError {
    int status;
    std::string reason;
};

// What the events of a stream come from. Called on the server's thread only.
class EventFeed {
public:
    virtual ~EventFeed() = default;
    // The events not sent yet, one JSON object a line; about `max` bytes at most (one event
    // may go over it); "" when there is nothing new.
    virtual std::string Collect(std::size_t max) = 0;
};

// The next piece of a body sent in pieces; false (and `piece` untouched) when the body is complete.
using BodySource = std::function<bool(std::string& piece)>;

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    BodySource source;               // when set: the body, in pieces, instead of `body`
    std::shared_ptr<EventFeed> feed; // when set (answer to an upgrade): accept the WebSocket and stream the feed
    std::string protocol;            // the WebSocket subprotocol to accept with
};

// Answers a request: call exactly once, from any thread.
using Respond = std::function<void(HttpResponse)>;

class HttpHandler {
public:
    virtual ~HttpHandler() = default;
    // Called on the server's thread; must not block (hand slow work to another thread and respond from there).
    virtual void Handle(const HttpRequest& request, Respond respond) = 0;
    // Called on the server's thread after a Publish, just before the streams collect what is new.
    virtual void Publishing() {}
};

// Lower-case ASCII.
std::string Lower(std::string text);
// The value of `name` in a query string ("a=1&b=2"), percent-decoded; "" and false when absent.
bool QueryValue(std::string_view query, std::string_view name, std::string& value);
// %XX and "+" decoded; false when an escape is malformed.
bool PercentDecode(std::string_view text, std::string& out, bool plusIsSpace = false);

} // namespace rz740ctl::serve
