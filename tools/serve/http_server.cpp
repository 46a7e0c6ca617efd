// Boost.Beast over Asio, on one io_context run by one thread. Every limit is the
// server's own: the parser's header and body limits (chunked bodies included), a
// deadline for each request as a whole (a byte now and then does not stretch it),
// caps on connections in total and per address (beyond them a connection is
// answered 503 and closed at once, never queued), and for streams a ping whose
// pong proves the data before it taken (serve/taken.h).
#include "serve/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <list>
#include <map>
#include <mutex>
#include <unordered_map>

#include "serve/taken.h"
#include "tool_error.h"

namespace rz740ctl::serve {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr auto kSweep = std::chrono::milliseconds(500); // how often the streams' deadlines are looked at
// New samples are sent this long after the first of them arrived: the readers poll on one
// schedule, so their samples come in bursts, and one wake-up of the loop sends a burst.
constexpr auto kPublishWindow = std::chrono::milliseconds(1);
constexpr double kPingGap = 1.0;                        // seconds between pings while data waits
constexpr double kKeepAlive = 15.0;                     // a ping on a quiet stream after this long
constexpr std::size_t kDrainBytes = 64 * 1024;          // read from a client after its answer, before closing
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kClientMessageMax = 1024;         // a stream's client sends nothing but control frames

double Now() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }

std::chrono::steady_clock::duration Span(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The connections open per client address, shared by every connection so that its count is
// given back whenever it ends, even after the server has gone.
struct AddressBook {
    std::mutex mutex;
    std::map<std::string, int> open;
    std::atomic<int> total{0};
    std::atomic<std::uint64_t> refused{0};
};

// One connection's place in the book; given back when destroyed.
class Slot {
public:
    Slot(std::shared_ptr<AddressBook> book, std::string address) : book_(std::move(book)), address_(std::move(address)) {}
    Slot(Slot&& other) noexcept : book_(std::move(other.book_)), address_(std::move(other.address_)) {}
    Slot& operator=(Slot&&) = delete;
    ~Slot() {
        if (!book_) return;
        std::lock_guard<std::mutex> lock(book_->mutex);
        if (--book_->open[address_] <= 0) book_->open.erase(address_);
        --book_->total;
    }

private:
    std::shared_ptr<AddressBook> book_;
    std::string address_;
};

http::status Status(int code) { return static_cast<http::status>(code); }

// A JSON refusal written by the network layer itself (the reasons are plain text without quotes).
HttpResponse Refusal(int status, const std::string& reason) {
    HttpResponse r;
    r.status = status;
    r.contentType = "application/json";
    r.body = "{\"error\": \"" + reason + "\"}";
    return r;
}

template <class Body>
void SetHeaders(http::response<Body>& res, const HttpResponse& r) {
    if (!r.contentType.empty()) res.set(http::field::content_type, r.contentType);
    for (const auto& [name, value] : r.headers) res.insert(name, value);
}

} // namespace

class Connection;
class Stream;

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    HttpHandler& handler;
    const HttpLimits limits;
    net::io_context ioc{1};
    tcp::acceptor acceptor{ioc};
    net::steady_timer sweep{ioc};
    net::steady_timer retry{ioc};
    net::steady_timer publish{ioc};
    std::shared_ptr<AddressBook> book = std::make_shared<AddressBook>();
    std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
    std::unordered_map<Stream*, std::shared_ptr<Stream>> streams;
    std::atomic<bool> publishQueued{false};
    std::atomic<int> openStreams{0}; // no news needs passing on while there are none

    Impl(HttpHandler& h, HttpLimits l) : handler(h), limits(l) {}

    void Accept();
    void Accepted(tcp::socket socket);
    void Sweep();
    void PumpAll();
    // Answers a refused connection without reading from it, and closes it.
    void RefuseAtOnce(tcp::socket& socket, const char* reason);
};

// One HTTP connection: requests read one after another (keep-alive), each answered before the next is read.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer::Impl& server, tcp::socket socket, Slot slot)
        : server_(server), stream_(std::move(socket)), buffer_(server.limits.maxHead + server.limits.maxBody + 4096),
          answerTimer_(server.ioc), slot_(std::move(slot)) {
        beast::error_code ec;
        peer_ = stream_.socket().remote_endpoint(ec).address().to_string();
    }

    void Start() { ReadRequest(); }
    void Answer(HttpResponse response);
    void Abort() {
        beast::error_code ec;
        stream_.socket().close(ec);
    }

private:
    void ReadRequest();
    void Request(beast::error_code ec);
    void WriteWhole(HttpResponse response);
    void WritePieces(HttpResponse response);
    void NextPiece();
    void Written(beast::error_code ec);
    void Close();
    void Drain(std::size_t total);

    HttpServer::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> request_; // the last one, for a WebSocket handshake
    std::string peer_;
    bool keepAlive_ = false;
    unsigned version_ = 11;
    bool awaiting_ = false; // the handler has the request and has not answered yet
    bool closed_ = false;
    net::steady_timer answerTimer_;
    std::shared_ptr<void> response_; // the message being written
    std::optional<http::response<http::empty_body>> head_;
    std::optional<http::response_serializer<http::empty_body>> headWriter_;
    BodySource source_;
    std::string piece_;
    std::array<char, 4096> drain_{};
    Slot slot_;

    friend class Stream;
};

// One event stream: a WebSocket that carries the feed's events and answers nothing else.
class Stream : public std::enable_shared_from_this<Stream> {
public:
    Stream(HttpServer::Impl& server, beast::tcp_stream stream, std::shared_ptr<EventFeed> feed, Slot slot)
        : server_(server), ws_(std::move(stream)), feed_(std::move(feed)), taken_(kPingGap, kKeepAlive),
          slot_(std::move(slot)) {}

    void Accept(http::request<http::string_body> request, const std::string& protocol);
    void Pump();
    // Drops the stream when its client has not taken its data in time; else pings when one is due.
    void Check(double now);
    void Drop();

private:
    void ReadLoop();
    void Ping(double now);

    HttpServer::Impl& server_;
    websocket::stream<beast::tcp_stream> ws_;
    std::shared_ptr<EventFeed> feed_;
    TakenTracker taken_;
    Slot slot_;
    beast::flat_buffer in_;
    std::string out_;
    bool open_ = false, writing_ = false, pinging_ = false, dropped_ = false;
    std::uint64_t nextPing_ = 1;
};

// ---- the server ---------------------------------------------------------------------------

void HttpServer::Impl::Accept() {
    acceptor.async_accept(ioc, [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most likely: try again shortly instead of spinning.
            retry.expires_after(std::chrono::milliseconds(100));
            retry.async_wait([this](beast::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        Accepted(std::move(socket));
        Accept();
    });
}

void HttpServer::Impl::RefuseAtOnce(tcp::socket& socket, const char* reason) {
    ++book->refused;
    std::string body = std::string("{\"error\": \"") + reason + "\"}";
    std::string text = "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    beast::error_code ec;
    socket.non_blocking(true, ec);
    socket.write_some(net::buffer(text), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

void HttpServer::Impl::Accepted(tcp::socket socket) {
    beast::error_code ec;
    std::string address = socket.remote_endpoint(ec).address().to_string();
    if (ec) return;
    {
        std::lock_guard<std::mutex> lock(book->mutex);
        if (book->total >= limits.maxConnections) {
            RefuseAtOnce(socket, "too many connections; try again later");
            return;
        }
        auto known = book->open.find(address);
        if (known != book->open.end() && known->second >= limits.maxPerAddress) {
            RefuseAtOnce(socket, "too many connections from this address; try again later");
            return;
        }
        ++book->open[address];
        ++book->total;
    }
    socket.set_option(tcp::no_delay(true), ec); // small event messages go out at once
    auto c = std::make_shared<Connection>(*this, std::move(socket), Slot(book, address));
    connections.emplace(c.get(), c);
    c->Start();
}

void HttpServer::Impl::Sweep() {
    sweep.expires_after(kSweep);
    sweep.async_wait([this](beast::error_code ec) {
        if (ec) return;
        double now = Now();
        std::vector<std::shared_ptr<Stream>> all;
        for (auto& [raw, s] : streams) all.push_back(s);
        for (auto& s : all) s->Check(now);
        Sweep();
    });
}

void HttpServer::Impl::PumpAll() {
    publishQueued = false; // what arrives from here on gets a turn of its own
    handler.Publishing();
    std::vector<std::shared_ptr<Stream>> all;
    for (auto& [raw, s] : streams) all.push_back(s);
    for (auto& s : all) s->Pump();
}

// ---- a connection -------------------------------------------------------------------------

void Connection::ReadRequest() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_.limits.maxHead));
    parser_->body_limit(server_.limits.maxBody);
    // One deadline for the whole request: a client that sends a byte now and then gains nothing.
    stream_.expires_after(Span(server_.limits.requestSeconds));
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, std::size_t) { self->Request(ec); });
}

void Connection::Request(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::connection_reset ||
        ec == net::error::operation_aborted) {
        Close();
        return;
    }
    keepAlive_ = false;
    if (ec == http::error::header_limit)
        return WriteWhole(Refusal(431, "the request line and headers are over " + std::to_string(server_.limits.maxHead) + " bytes"));
    if (ec == http::error::body_limit)
        return WriteWhole(Refusal(413, "the body is over " + std::to_string(server_.limits.maxBody) + " bytes"));
    if (ec) return WriteWhole(Refusal(400, "malformed request"));

    request_ = parser_->release();
    keepAlive_ = request_.keep_alive();
    version_ = request_.version();
    HttpRequest r;
    r.method = std::string(request_.method_string());
    std::string target(request_.target());
    std::size_t question = target.find('?');
    r.path = target.substr(0, question);
    r.query = question == std::string::npos ? "" : target.substr(question + 1);
    for (const auto& field : request_) r.headers.emplace_back(Lower(std::string(field.name_string())), std::string(field.value()));
    r.body = request_.body();
    r.peer = peer_;
    r.upgrade = websocket::is_upgrade(request_);

    awaiting_ = true;
    answerTimer_.expires_after(Span(server_.limits.answerSeconds));
    answerTimer_.async_wait([weak = weak_from_this()](beast::error_code e) {
        auto self = weak.lock();
        if (e || !self || !self->awaiting_) return;
        self->keepAlive_ = false;
        self->Answer(Refusal(504, "no answer in time"));
    });
    Respond respond = [server = server_.shared_from_this(), weak = weak_from_this()](HttpResponse response) {
        net::post(server->ioc, [weak, response = std::move(response)]() mutable {
            if (auto self = weak.lock()) self->Answer(std::move(response));
        });
    };
    try {
        server_.handler.Handle(r, std::move(respond));
    } catch (const std::exception&) {
        // A handler answers its refusals itself; anything else must not end the event loop.
        keepAlive_ = false;
        Answer(Refusal(500, "the server failed on this request"));
    }
}

void Connection::Answer(HttpResponse response) {
    if (!awaiting_ || closed_) return;
    awaiting_ = false;
    answerTimer_.cancel();
    if (response.feed) {
        if (websocket::is_upgrade(request_)) {
            auto stream = std::make_shared<Stream>(server_, std::move(stream_), std::move(response.feed), std::move(slot_));
            closed_ = true;
            server_.connections.erase(this);
            server_.streams.emplace(stream.get(), stream);
            stream->Accept(std::move(request_), response.protocol);
            return;
        }
        response = Refusal(500, "a stream needs a WebSocket handshake");
    }
    if (response.source) return WritePieces(std::move(response));
    WriteWhole(std::move(response));
}

void Connection::WriteWhole(HttpResponse r) {
    auto res = std::make_shared<http::response<http::string_body>>(Status(r.status), version_);
    SetHeaders(*res, r);
    res->keep_alive(keepAlive_);
    res->body() = std::move(r.body);
    res->prepare_payload();
    response_ = res;
    stream_.expires_after(Span(server_.limits.requestSeconds));
    http::async_write(stream_, *res, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->Written(ec); });
}

void Connection::WritePieces(HttpResponse r) {
    source_ = std::move(r.source);
    head_.emplace(Status(r.status), version_);
    SetHeaders(*head_, r);
    head_->keep_alive(keepAlive_);
    head_->chunked(true);
    headWriter_.emplace(*head_);
    stream_.expires_after(Span(server_.limits.takenSeconds));
    http::async_write_header(stream_, *headWriter_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        self->NextPiece();
    });
}

void Connection::NextPiece() {
    // Each piece is made only once the one before has been written: what waits is one piece.
    piece_.clear();
    bool more = false;
    try {
        more = source_(piece_);
    } catch (const std::exception&) {
        return Abort(); // the body cannot be completed; a cut chunked body tells the client so
    }
    stream_.expires_after(Span(server_.limits.takenSeconds));
    auto self = shared_from_this();
    if (!more) {
        source_ = nullptr;
        net::async_write(stream_, http::make_chunk_last(), [self](beast::error_code ec, std::size_t) { self->Written(ec); });
        return;
    }
    if (piece_.empty()) return NextPiece();
    net::async_write(stream_, http::make_chunk(net::buffer(piece_)), [self](beast::error_code ec, std::size_t) {
        if (ec) return self->Close();
        self->NextPiece();
    });
}

void Connection::Written(beast::error_code ec) {
    response_.reset();
    headWriter_.reset();
    head_.reset();
    if (ec || !keepAlive_) return Close();
    ReadRequest();
}

void Connection::Close() {
    if (closed_) return;
    closed_ = true;
    awaiting_ = false;
    answerTimer_.cancel();
    auto self = shared_from_this();
    server_.connections.erase(this);
    // Read (and drop) what the client still sends for a moment: closing with unread input would
    // reset the connection, and the client could lose the answer just written.
    beast::error_code e;
    stream_.socket().shutdown(tcp::socket::shutdown_send, e);
    if (e) return Abort();
    stream_.expires_after(kDrainTime);
    Drain(0);
}

void Connection::Drain(std::size_t total) {
    stream_.async_read_some(net::buffer(drain_), [self = shared_from_this(), total](beast::error_code ec, std::size_t n) {
        if (ec || total + n >= kDrainBytes) return self->Abort();
        self->Drain(total + n);
    });
}

// ---- a stream -------------------------------------------------------------------------------

void Stream::Accept(http::request<http::string_body> request, const std::string& protocol) {
    beast::get_lowest_layer(ws_).expires_never(); // the WebSocket's own timeouts and ours below take over
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = Span(server_.limits.requestSeconds);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator([protocol](websocket::response_type& res) {
        if (!protocol.empty()) res.set(http::field::sec_websocket_protocol, protocol);
    }));
    ws_.read_message_max(kClientMessageMax);
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
        if (kind != websocket::frame_type::pong) return;
        std::uint64_t id = 0;
        for (char c : payload) id = c >= '0' && c <= '9' ? id * 10 + static_cast<std::uint64_t>(c - '0') : 0;
        taken_.Pong(id);
    });
    ws_.text(true);
    ws_.auto_fragment(false); // a message goes out as one frame, in one write
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->Drop();
        self->open_ = true;
        ++self->server_.openStreams;
        self->server_.handler.Publishing(); // news that came while no stream was open is taken now
        self->ReadLoop();
        self->Pump();
    });
}

void Stream::ReadLoop() {
    // Reading lets control frames (pongs, a close) arrive; a message from the client is no part of the stream.
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code, std::size_t) { self->Drop(); });
}

void Stream::Pump() {
    if (!open_ || dropped_ || writing_) return;
    double now = Now();
    try {
        out_ = feed_->Collect(server_.limits.streamBatch);
    } catch (const std::exception&) {
        return Drop(); // the client reconnects and gets its backlog again
    }
    if (out_.empty()) return Ping(now);
    writing_ = true;
    taken_.Sent(now);
    ws_.async_write(net::buffer(out_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->writing_ = false;
        if (ec) return self->Drop();
        self->Ping(Now());
        self->Pump();
    });
}

void Stream::Ping(double now) {
    if (!open_ || dropped_ || pinging_ || !taken_.PingDue(now)) return;
    std::uint64_t id = nextPing_++;
    pinging_ = true;
    taken_.PingSent(id, now);
    ws_.async_ping(websocket::ping_data(std::to_string(id).c_str()), [self = shared_from_this()](beast::error_code ec) {
        self->pinging_ = false;
        if (ec) self->Drop();
    });
}

void Stream::Check(double now) {
    if (dropped_) return;
    if (taken_.UntakenFor(now) >= server_.limits.takenSeconds) return Drop();
    Ping(now);
}

void Stream::Drop() {
    if (dropped_) return;
    dropped_ = true;
    if (open_) --server_.openStreams;
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).socket().close(ec);
    server_.streams.erase(this);
}

// ---- the public face ------------------------------------------------------------------------

HttpServer::HttpServer(HttpHandler& handler, HttpLimits limits) : impl_(std::make_shared<Impl>(handler, limits)) {}

HttpServer::~HttpServer() {
    Stop();
    // Close every socket now; what the loop still holds goes with it.
    auto connections = std::move(impl_->connections);
    auto streams = std::move(impl_->streams);
    for (auto& [raw, c] : connections) c->Abort();
    for (auto& [raw, s] : streams) s->Drop();
    beast::error_code ec;
    impl_->acceptor.close(ec);
}

int HttpServer::Bind(const std::string& host, int port) {
    Impl& s = *impl_;
    beast::error_code ec;
    tcp::resolver resolver(s.ioc);
    auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    std::string where = host + ":" + std::to_string(port);
    if (ec || found.empty()) throw ToolError("cannot listen on " + where + " (not an address of this machine)");
    tcp::endpoint endpoint = found.begin()->endpoint();
    // SO_REUSEADDR only: SO_REUSEPORT would let a second server share the port.
    s.acceptor.open(endpoint.protocol(), ec);
    if (!ec) s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) s.acceptor.bind(endpoint, ec);
    if (!ec) s.acceptor.listen(128, ec);
    if (ec) throw ToolError("cannot listen on " + where + " (in use, or not an address of this machine)");
    return s.acceptor.local_endpoint().port();
}

void HttpServer::Run() {
    impl_->Accept();
    impl_->Sweep();
    impl_->ioc.run();
}

void HttpServer::Stop() { impl_->ioc.stop(); }

void HttpServer::Publish() {
    if (impl_->openStreams == 0 || impl_->publishQueued.exchange(true)) return;
    net::post(impl_->ioc, [impl = impl_.get()] {
        impl->publish.expires_after(kPublishWindow);
        impl->publish.async_wait([impl](beast::error_code ec) {
            if (!ec) impl->PumpAll();
        });
    });
}

int HttpServer::OpenConnections() const { return impl_->book->total; }

std::uint64_t HttpServer::RefusedConnections() const { return impl_->book->refused; }

} // namespace rz740ctl::serve
