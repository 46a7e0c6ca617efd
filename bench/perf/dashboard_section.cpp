// The dashboard: `rz740ctl --sim BENCH serve` with 16 simulated controllers
// polled at 5 Hz, as a process of its own. A reader process
// (rz740_perf --child events) takes the event stream as a browser does and
// measures each sample's delay from the moment the server stored it; over
// the same time the server's CPU is taken, and set against a bare C program
// (rz740_perf --child poll) that polls the same controllers with the same
// calls, one thread per controller, and nothing else.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "RZ740COMMANDLIB_win32.h"
#include "child.h"
#include "perf_sections.h"

namespace rz740::bench {

namespace {

constexpr int kControllers = 16;
constexpr int kRate = 5; // polls per second and controller

double RealSeconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A connection to host:port on loopback; -1 on failure.
int Connect(const std::string& host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (fd < 0 || inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

bool SendRequest(int fd, const std::string& host, int port, const std::string& path, const std::string& token) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) + "\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    request += "Connection: close\r\n\r\n";
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

// The body of a GET (the connection closes after it); empty on failure.
std::string Get(const std::string& host, int port, const std::string& path, const std::string& token) {
    int fd = Connect(host, port);
    if (fd < 0) return {};
    std::string response;
    if (SendRequest(fd, host, port, path, token)) {
        char bytes[8192];
        for (ssize_t n; (n = ::recv(fd, bytes, sizeof bytes, 0)) > 0;) response.append(bytes, static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::size_t body = response.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : response.substr(body + 4);
}

// The running server: where it listens and its token, as it printed them.
struct Server {
    std::unique_ptr<Child> process;
    std::string host, token;
    int port = 0;
};

bool StartServer(const Options& options, const std::string& rz740ctl, const std::string& bench, Server& s) {
    s.process = std::make_unique<Child>(
        std::vector<std::string>{rz740ctl, "--sim", bench, "serve", "--listen", "127.0.0.1:0", "--rate", std::to_string(kRate)},
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + RuntimeDirectory(options)}, options.workDir + "/serve.err");
    for (std::string line; s.process->ReadLine(line);) {
        std::size_t url = line.find("http://"); // "... dashboard at http://127.0.0.1:PORT/ ..."
        std::size_t colon = url == std::string::npos ? url : line.find(':', url + 7);
        if (s.port == 0 && colon != std::string::npos) {
            s.host = line.substr(url + 7, colon - url - 7);
            s.port = std::atoi(line.c_str() + colon + 1);
        }
        if (line.rfind("token", 0) == 0 && line.find(':') != std::string::npos) {
            s.token = line.substr(line.find(':') + 1);
            s.token.erase(0, s.token.find_first_not_of(' '));
        }
        if (line.rfind("Ctrl-C", 0) == 0) break;
    }
    if (s.port == 0) return false;
    for (int i = 0; i < 300; ++i) { // up to 30 s for every controller to come online
        std::string body = Get(s.host, s.port, "/api/controllers", s.token);
        std::size_t online = 0;
        for (std::size_t at = 0; (at = body.find("\"online\"", at)) != std::string::npos; ++at) ++online;
        if (online >= kControllers) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

struct Round {
    double p50Ms = 0, p99Ms = 0;
    long events = 0, gaps = 0;
    double serverCpu = 0, bareCpu = 0; // CPU seconds per wall second
    bool serverOk = false, bareOk = false;
};

// The server's round: the reader's delays, and the server's CPU over the reader's time.
void ServerRound(const Options& options, const std::string& rz740ctl, const std::string& bench, double seconds, Round& r) {
    Server s;
    if (!StartServer(options, rz740ctl, bench, s)) {
        std::fprintf(stderr, "rz740_perf: rz740ctl serve did not start (see %s/serve.err)\n", options.workDir.c_str());
        return;
    }
    double wall = WallSeconds(), cpu = ProcessCpuSeconds(s.process->pid());
    Child reader({SelfPath(), "--child", "events", s.host, std::to_string(s.port), Fixed(seconds, 1), s.token.empty() ? "-" : s.token});
    std::string line;
    bool read = reader.ReadLine(line, static_cast<int>(seconds * 1000) + 30000);
    r.serverCpu = (ProcessCpuSeconds(s.process->pid()) - cpu) / (WallSeconds() - wall);
    reader.Wait();
    s.process->Signal(SIGINT);
    s.process->Wait(20000);
    std::istringstream fields(line);
    r.serverOk = read && static_cast<bool>(fields >> r.events >> r.gaps >> r.p50Ms >> r.p99Ms) && r.events > 0;
}

// The bare poller's round: its CPU over the same length of time.
void BareRound(const std::string& bench, double seconds, Round& r) {
    Child poller({SelfPath(), "--child", "poll", bench});
    std::string line;
    if (!poller.ReadLine(line) || line != "ready") return;
    double wall = WallSeconds(), cpu = ProcessCpuSeconds(poller.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    r.bareCpu = (ProcessCpuSeconds(poller.pid()) - cpu) / (WallSeconds() - wall);
    r.bareOk = poller.Wait() == 0 && r.bareCpu > 0;
}

} // namespace

bool RunDashboardSection(const Options& options, Report& report) {
    const std::string rz740ctl = Rz740ctlOrSkip(report, "Dashboard events");
    if (rz740ctl.empty()) return true;
    std::string bench = options.workDir + "/dashboard.json";
    if (!WriteBench(bench, NumberedPorts(kControllers))) return false;
    const double seconds = options.quick ? 1.0 : 5.0;
    const int rounds = options.Rounds(5);
    std::vector<Round> all(static_cast<std::size_t>(rounds));
    for (int i = 0; i < rounds; ++i) { // the two in turn, the first alternating
        Round& r = all[static_cast<std::size_t>(i)];
        if (i % 2 == 0) ServerRound(options, rz740ctl, bench, seconds, r), BareRound(bench, seconds, r);
        else BareRound(bench, seconds, r), ServerRound(options, rz740ctl, bench, seconds, r);
    }
    std::vector<double> p50, p99, server, bare, ratio;
    long events = 0, gaps = 0;
    bool ok = true;
    for (const Round& r : all) {
        ok = ok && r.serverOk && r.bareOk;
        p50.push_back(r.p50Ms), p99.push_back(r.p99Ms), server.push_back(r.serverCpu), bare.push_back(r.bareCpu);
        if (r.bareCpu > 0) ratio.push_back(r.serverCpu / r.bareCpu);
        events += r.events, gaps += r.gaps;
    }
    Report::Table t{"Dashboard: rz740ctl serve, " + std::to_string(kControllers) + " simulated controllers at " +
                        std::to_string(kRate) + " Hz, one event stream (" + std::to_string(rounds) + " rounds of " +
                        Fixed(seconds, 0) + " s)",
                    {"figure", "median [quartiles]"}, {}, {}};
    t.rows.push_back({"event delay p50, ms", Verdict(ok, Shown(SpreadOf(p50), 2))});
    t.rows.push_back({"event delay p99, ms", Verdict(ok, Shown(SpreadOf(p99), 2))});
    t.rows.push_back({"server CPU / wall", Shown(SpreadOf(server), 4)});
    t.rows.push_back({"bare poller CPU / wall", Shown(SpreadOf(bare), 4)});
    t.rows.push_back({"server / bare poller (per round)", Shown(SpreadOf(ratio), 2)});
    t.notes.push_back(std::to_string(events) + " events read, " + std::to_string(gaps) + " gaps in their sequence numbers");
    t.notes.push_back("delay: the reader's clock at the event's line less the sample's time (which the server gives in whole ms)");
    t.notes.push_back("goals: p99 <= 5 ms; server CPU <= 1.5 x the bare poller's");
    report.tables.push_back(t);
    report.Put({"dashboard", "p50Ms"}, SpreadOf(p50));
    report.Put({"dashboard", "p99Ms"}, SpreadOf(p99));
    report.Put({"dashboard", "serverCpu"}, SpreadOf(server));
    report.Put({"dashboard", "bareCpu"}, SpreadOf(bare));
    report.Put({"dashboard", "serverOverBare"}, SpreadOf(ratio));
    report.Put({"dashboard", "events"}, static_cast<double>(events));
    report.Put({"dashboard", "gaps"}, static_cast<double>(gaps));
    return ok;
}

// rz740_perf --child events HOST PORT SECONDS TOKEN|-: reads the event stream
// (a WebSocket, whose pings it answers as a browser does) for that long and
// prints "events gaps p50-ms p99-ms".
int RunEventsChild(const std::string& host, int port, double seconds, const std::string& token) {
    int fd = Connect(host, port);
    std::string request = "GET /api/events?backlog=0 HTTP/1.1\r\nHost: " + host + ":" + std::to_string(port) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                          "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: rz740.events\r\n";
    if (token != "-") request += "Authorization: Bearer " + token + "\r\n";
    request += "\r\n";
    if (fd < 0 || ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 1;
    timeval tick{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    std::vector<double> delays;
    std::map<std::string, long> lastSeq;
    long gaps = 0;
    std::string pending, message;
    bool upgraded = false;
    const double until = WallSeconds() + seconds;
    char bytes[16384];
    while (WallSeconds() < until) {
        ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        if (n == 0) break;
        if (n < 0) continue;
        const double now = RealSeconds();
        pending.append(bytes, static_cast<std::size_t>(n));
        if (!upgraded) {
            std::size_t head = pending.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            if (pending.compare(0, 12, "HTTP/1.1 101") != 0) break;
            upgraded = true;
            pending.erase(0, head + 4);
        }
        // Frames from the server: FIN and opcode, a length of 7, 16 or 64 bits, no mask.
        for (;;) {
            if (pending.size() < 2) break;
            auto byte = [&](std::size_t i) { return static_cast<unsigned char>(pending[i]); };
            std::size_t length = byte(1) & 0x7F, at = 2;
            if (length >= 126) {
                std::size_t bytesOfLength = length == 126 ? 2 : 8;
                if (pending.size() < 2 + bytesOfLength) break;
                length = 0;
                for (std::size_t i = 0; i < bytesOfLength; ++i) length = length << 8 | byte(2 + i);
                at += bytesOfLength;
            }
            if (pending.size() < at + length) break;
            int opcode = byte(0) & 0x0F;
            bool fin = (byte(0) & 0x80) != 0;
            std::string payload = pending.substr(at, length);
            pending.erase(0, at + length);
            if (opcode == 9 && payload.size() < 126) { // a ping: the pong, masked with a zero mask
                std::string pong = {static_cast<char>(0x8A), static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0};
                pong += payload;
                ::send(fd, pong.data(), pong.size(), MSG_NOSIGNAL);
            }
            if (opcode == 8) break;
            if (opcode != 0 && opcode != 1) continue;
            message += payload;
            if (!fin) continue;
            std::istringstream lines(message); // one event a line
            message.clear();
            for (std::string line; std::getline(lines, line);) {
                nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
                if (!event.is_object() || !event.contains("time") || !event.contains("seq") || !event.contains("device")) continue;
                delays.push_back((now - event["time"].get<double>()) * 1000);
                std::string device = event["device"].dump();
                long seq = event["seq"].get<long>();
                if (lastSeq.count(device) && seq != lastSeq[device] + 1) ++gaps;
                lastSeq[device] = seq;
            }
        }
    }
    ::close(fd);
    Spread p50 = SpreadOf(delays);
    std::sort(delays.begin(), delays.end());
    double p99 = delays.empty() ? 0 : delays[std::min(delays.size() - 1, delays.size() * 99 / 100)];
    std::printf("%zu %ld %.3f %.3f\n", delays.size(), gaps, p50.median, p99);
    return delays.empty() ? 1 : 0;
}

// rz740_perf --child poll BENCH: the bare poller. It opens every controller
// of the bench through the simulated library, prints "ready" and polls each
// at 5 Hz on a thread of its own (the monitor records and the status word,
// as the server does) until its standard input ends.
int RunPollChild(const std::string& bench) {
    setenv("RZ740_SIM_BENCH", bench.c_str(), 1);
    void* library = dlopen(RZ740_PERF_SIM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return 1;
    auto list = reinterpret_cast<int (*)(char*, int)>(dlsym(library, "List"));
    auto open = reinterpret_cast<int (*)(const char*, int, int)>(dlsym(library, "Open"));
    auto monitor = reinterpret_cast<int (*)(int, MonitorRecord*, MonitorRecord*)>(dlsym(library, "GetMonitorMessage"));
    auto status = reinterpret_cast<int (*)(int, int*)>(dlsym(library, "GetStatus"));
    auto close = reinterpret_cast<int (*)(int)>(dlsym(library, "Close"));
    if (!list || !open || !monitor || !status || !close) return 1;
    std::vector<char> listing(16384);
    if (list(listing.data(), static_cast<int>(listing.size())) < kControllers) return 1;
    std::vector<int> handles;
    for (const BenchPort& p : NumberedPorts(kControllers)) {
        handles.push_back(open(p.serial.c_str(), 115200, 3));
        if (handles.back() < 0) return 1;
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int h : handles)
        threads.emplace_back([&stop, h, monitor, status] {
            auto next = std::chrono::steady_clock::now();
            while (!stop) {
                MonitorRecord one{}, two{};
                int word = 0;
                monitor(h, &one, &two);
                status(h, &word);
                next += std::chrono::milliseconds(1000 / kRate);
                std::this_thread::sleep_until(next);
            }
        });
    std::printf("ready\n");
    std::fflush(stdout);
    char ignored[64];
    while (::read(STDIN_FILENO, ignored, sizeof ignored) > 0) {
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    for (int h : handles) close(h); // as a host does: the library leaves ports open at unload
    return 0;
}

} // namespace rz740::bench
