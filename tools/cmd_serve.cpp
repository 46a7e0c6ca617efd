// rz740ctl serve: the live dashboard of every attached controller in a browser.
#include <CLI/CLI.hpp>

#include <chrono>
#include <iostream>
#include <map>
#include <thread>

#include "commands.h"
#include "host.h"
#include "serve/server.h"
#include "serve/token_file.h"
#include "text_table.h"
#include "tool_error.h"

namespace rz740ctl {

namespace {

constexpr double kRescanSeconds = 5.0; // how often newly attached controllers are looked for

} // namespace

void ApplyServeConfig(CLI::App& serve, const std::string& path) {
    std::map<std::string, std::vector<std::string>> items;
    try {
        for (const CLI::ConfigItem& item : CLI::ConfigBase().from_file(path)) {
            if (!item.parents.empty())
                throw CLI::ValidationError("--config", path + ": no sections here; write \"" + item.name + " = ...\"");
            std::vector<std::string>& inputs = items[item.name];
            inputs.insert(inputs.end(), item.inputs.begin(), item.inputs.end());
        }
    } catch (const CLI::FileError&) {
        throw CLI::ValidationError("--config", path + " cannot be read");
    }
    for (auto& [name, inputs] : items) {
        CLI::Option* option = serve.get_option_no_throw("--" + name);
        if (option == nullptr || name == "config" || name == "help")
            throw CLI::ValidationError("--config", path + ": unknown key \"" + Printable(name) + "\" (see rz740ctl serve --help)");
        if (option->count() > 0) continue; // the command line has the last word
        try {
            option->add_result(inputs);
            option->run_callback();
        } catch (const CLI::ParseError& e) {
            throw CLI::ValidationError("--config", path + ": " + e.what());
        }
    }
}

namespace {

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

int RunServe(const CommonOptions& common, const ServeOptions& options, std::ostream& out) {
    std::string why;
    std::optional<serve::ListenAddress> listen = serve::ParseListen(options.listen, why);
    if (!listen) throw UsageError("--listen " + options.listen + ": " + why);
    serve::SecuritySettings security = Security(options, *listen);
    auto library = Library::Load(common.library);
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
        } catch (const ToolError& e) {
            std::cerr << "rz740ctl serve: " << e.what() << "\n";
        }
    }
    server.Stop();
    http.join();
    out << "rz740ctl serve: stopped\n" << std::flush;
    return kExitDone;
}

} // namespace rz740ctl
