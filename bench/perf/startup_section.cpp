// rz740ctl's start-up, as scripts that call it in loops see it: the wall time
// from spawning `rz740ctl --version` and `rz740ctl --sim get target` to their
// exit, against /bin/true. Each round runs each contestant many times in a
// row (the order rotated) and takes the median run. Beside them, what no
// front end can go below: a C++ program that prints a line (the system's
// C++ runtime), and a C program that loads the library and, for `get
// target`, makes its calls (startup_floor.cpp, startup_calls.c).
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "measure.h"
#include "perf_sections.h"

extern char** environ;

namespace rz740::bench {

namespace {

// One run of argv, its output thrown away; its wall time in ms, or -1 when it failed.
double RunOnce(const std::vector<std::string>& argv, char** env) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    double start = WallSeconds();
    pid_t pid = -1;
    int status = -1;
    bool ok = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env) == 0 && waitpid(pid, &status, 0) == pid &&
              WIFEXITED(status) && WEXITSTATUS(status) == 0;
    double ms = (WallSeconds() - start) * 1000;
    posix_spawn_file_actions_destroy(&actions);
    return ok ? ms : -1;
}

} // namespace

bool RunStartupSection(const Options& options, Report& report) {
    const std::string rz740ctl = Rz740ctlOrSkip(report, "rz740ctl start-up");
    if (rz740ctl.empty()) return true;
    // The simulated controller's state lives in a directory of this run's own.
    const std::string xdg = RuntimeDirectory(options);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0 && std::string(*e).rfind("RZ740_SIM_BENCH=", 0) != 0)
            environment.push_back(*e);
    environment.push_back("XDG_RUNTIME_DIR=" + xdg);
    // The C program finds the simulated controller's bench as rz740ctl --sim hands it over.
    std::vector<std::string> simEnvironment = environment;
    simEnvironment.push_back("RZ740_SIM_BENCH=" + xdg + "/rz740ctl/sim-bench.json");
    auto pointers = [](const std::vector<std::string>& strings) {
        std::vector<char*> env;
        for (const std::string& e : strings) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        return env;
    };
    std::vector<char*> env = pointers(environment), simEnv = pointers(simEnvironment);

    struct Program {
        std::string name;
        std::vector<std::string> argv;
        char** env;
    };
    const std::string sim = options.simPath.empty() ? RZ740_PERF_SIM_LIBRARY : options.simPath;
    std::vector<Program> programs{
        {"/bin/true", {"/bin/true"}, env.data()},
        {"a C++ program that prints a line", {RZ740_PERF_STARTUP_FLOOR}, env.data()},
        {"a C program that loads the library", {RZ740_PERF_STARTUP_CALLS, RZ740_PERF_REAL_LIBRARY}, env.data()},
        {"rz740ctl --version", {rz740ctl, "--version"}, env.data()},
        {"the C program: get target's calls, simulated", {RZ740_PERF_STARTUP_CALLS, sim, "get"}, simEnv.data()},
        {"rz740ctl --sim get target", {rz740ctl, "--sim", "get", "target"}, env.data()}};
    if (!options.rz740ctlBefore.empty()) { // another build, in the same rounds: before and after a change
        programs.push_back({"before: rz740ctl --version", {options.rz740ctlBefore, "--version"}, env.data()});
        programs.push_back(
            {"before: rz740ctl --sim get target", {options.rz740ctlBefore, "--sim", "get", "target"}, env.data()});
    }
    const std::size_t version = 3, versionBefore = 6; // each rz740ctl's --version row
    // Warm the caches; the first rz740ctl --sim writes the simulated controller's bench and state.
    for (std::size_t i = programs.size(); i-- > 0;) RunOnce(programs[i].argv, programs[i].env);
    const int runs = options.Count(25, 2);
    std::vector<Contestant> all;
    for (const Program& p : programs)
        all.push_back({p.name, [p, runs] {
                           std::vector<double> ms;
                           Sample s;
                           for (int i = 0; i < runs; ++i) {
                               double t = RunOnce(p.argv, p.env);
                               s.ok = s.ok && t >= 0;
                               ms.push_back(t);
                           }
                           s.usPerQuery = SpreadOf(ms).median * 1000;
                           return s;
                       }});
    std::vector<std::vector<Sample>> rounds = RotatedRounds(all, options.rounds);
    Report::Table t{"rz740ctl start-up: wall time of one run, median of " + std::to_string(runs) + " runs a round (" +
                        std::to_string(options.rounds) + " rotated rounds)",
                    {"program", "ms/run", "x /bin/true", "x --version"}, {}, {}};
    bool ok = true;
    for (std::size_t i = 0; i < all.size(); ++i) {
        Spread ms = UsSpread(rounds[i]);
        ms = {ms.q1 / 1000, ms.median / 1000, ms.q3 / 1000};
        const std::vector<Sample>& ownVersion = rounds[i >= versionBefore ? versionBefore : version];
        t.rows.push_back({all[i].name, Verdict(AllOk(rounds[i]), Shown(ms, 2)), Shown(RatioSpread(rounds[i], rounds[0]), 2),
                          i <= version - 2 ? "" : Shown(RatioSpread(rounds[i], ownVersion), 2)});
        report.Put({"startup", all[i].name, "ms"}, ms);
        report.Put({"startup", all[i].name, "overTrue"}, RatioSpread(rounds[i], rounds[0]));
        report.Put({"startup", all[i].name, "overVersion"}, RatioSpread(rounds[i], ownVersion));
        ok = ok && AllOk(rounds[i]);
    }
    t.notes.push_back("goals: --version <= 2 x /bin/true; --sim get target <= 1.5 x --version");
    t.notes.push_back("the C++ and C programs are the floor: the system's C++ runtime, and the library's own load and "
                      "calls (the simulated controller answers 1 ms after a command, as a real one does)");
    report.tables.push_back(t);
    return ok;
}

} // namespace rz740::bench
