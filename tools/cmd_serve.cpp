// rz740ctl serve: the live dashboard of every attached controller in a browser.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "commands.h"
#include "host.h"
#include "options.h"
#include "serve/server.h"
#include "serve/token_file.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

struct ServeOptions {
    std::string listen = "127.0.0.1:8740";
    bool allowControl = false;        // the page may steer the controllers (needs the token)
    double rateHz = 5;                // polls of each controller per second
    double recordMinutes = 60;        // the recording kept for the CSV download
    std::vector<std::string> origins; // further origins the page may be loaded from
    std::string tokenFile;            // the token is kept there ("": a new one per start, where needed)
    std::string config;               // the file of the options not given on the command line
    int maxConnections = 128;         // open at once, in all and from one address
    int maxPerAddress = 32;
};

ServeOptions serveOptions;

constexpr double kRescanSeconds = 5.0; // how often newly attached controllers are looked for
constexpr double kReaderGrace = 0.5;   // how long a stop waits for the readers' calls to end

serve::SecuritySettings Security(const ServeOptions& options, const serve::ListenAddress& listen) {
    serve::SecuritySettings s;
    s.allowControl = options.allowControl;
    s.origins = options.origins;
    if (!options.tokenFile.empty()) {
        serve::StoredToken stored = serve::LoadOrCreateToken(options.tokenFile);
        s.token = stored.token;
        if (stored.created)
            std::cerr << "rz740ctl serve: wrote a new token to " << Printable(options.tokenFile) << " (mode 0600)\n";
    } else if (options.allowControl || !serve::IsLoopback(listen.host)) {
        // Off the loopback interface, or with controls, only a holder of the token gets in.
        s.token = serve::NewToken();
    }
    return s;
}

void PrintStart(std::ostream& out, const serve::Server& server, const serve::SecuritySettings& s,
                const ServeOptions& options, std::size_t count) {
    out << "rz740ctl serve: " << count << (count == 1 ? " controller" : " controllers") << ", dashboard at "
        << server.Url() << (s.allowControl ? " (controls on)" : " (read-only)") << "\n";
    if (!options.tokenFile.empty())
        out << "token: the one in " << Printable(options.tokenFile) << " (the page asks for it)\n";
    else if (!s.token.empty())
        out << "token (the page asks for it; it is shown only now): " << s.token << "\n";
    out << "Ctrl-C stops the server.\n" << std::flush;
}

} // namespace

void DeclareServe(Command& command) {
    ServeOptions& serve = serveOptions;
    command.ConfigFile("--config", serve.config, "take the options not given here from FILE (\"key = value\" lines)");
    command.Option("--listen", serve.listen, "HOST:PORT to listen on; off loopback a token is required")
        .ShowDefault();
    command.Flag("--allow-control", serve.allowControl, "let the page steer the controllers (a token is required)");
    command.Option("--rate", serve.rateHz, "polls of each controller per second")
        .Within(0.1, 50, "Hz").ShowDefault();
    command.Option("--record-minutes", serve.recordMinutes, "minutes of readings kept for the CSV download")
        .Within(1, 1440, "min").ShowDefault();
    command.Option("--origin", serve.origins, "a further origin the page is opened from, e.g. http://lab-pc:8740")
        .Check([](const std::string& o) -> std::string {
            return o.rfind("http://", 0) == 0 || o.rfind("https://", 0) == 0 ? "" : "an origin starts with http:// or https://";
        });
    command.Option("--token-file", serve.tokenFile, "keep the token in FILE (written with a new token when missing)");
    command.Option("--max-connections", serve.maxConnections, "connections open at once; more are refused")
        .Range(1, 1000).ShowDefault();
    command.Option("--max-per-address", serve.maxPerAddress, "connections open at once from one address (a proxy is one)")
        .Range(1, 1000).ShowDefault();
}

int RunServe(CommonOptions& common, const Command&, std::ostream& out) {
    const ServeOptions& options = serveOptions;
    std::string why;
    std::optional<serve::ListenAddress> listen = serve::ParseListen(options.listen, why);
    if (!listen) throw UsageError("--listen " + options.listen + ": " + why);
    serve::SecuritySettings security = Security(options, *listen);
    auto library = LoadLibrary(common.library);
    serve::ReaderSettings readers;
    readers.rateHz = options.rateHz;
    readers.capacity = static_cast<std::size_t>(options.recordMinutes * 60 * options.rateHz) + 1;
    readers.baudRate = common.baudRate;
    readers.timeoutSeconds = common.timeoutSeconds;
    serve::Hub hub(library->api(), readers, common.device);
    hub.Rescan();
    if (!common.device.empty() && hub.Readers().empty())
        throw ToolError("no controller named " + Printable(common.device) + " (try: rz740ctl list)", kExitNoController);

    serve::ServerLimits limits;
    limits.http.maxConnections = options.maxConnections;
    limits.http.maxPerAddress = options.maxPerAddress;
    serve::Server server(hub, *listen, security, limits, options.rateHz);
    server.Bind();
    PrintStart(out, server, security, options, hub.Readers().size());
    std::thread http([&] { server.Run(); });
    auto lastScan = std::chrono::steady_clock::now();
    while (!Interrupted()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (std::chrono::steady_clock::now() - lastScan < std::chrono::duration<double>(kRescanSeconds)) continue;
        lastScan = std::chrono::steady_clock::now();
        try {
            hub.Rescan();
        } catch (const std::exception& e) {
            std::cerr << "rz740ctl serve: " << e.what() << "\n";
        }
    }
    server.Stop();
    http.join();
    out << "rz740ctl serve: stopped\n" << std::flush;
    if (!hub.StopWithin(kReaderGrace)) {
        // A controller that answers slowly or not at all holds its reader in a call for up to its
        // reply time-out, and more: the process ends without it, and the system closes the ports.
        std::cerr << "rz740ctl serve: not waiting for a controller's call to end\n" << std::flush;
        std::_Exit(kExitDone);
    }
    return kExitDone;
}

} // namespace rz740ctl
