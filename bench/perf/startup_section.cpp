// rz740ctl's start-up, as scripts that call it in loops see it: the wall time
// from spawning `rz740ctl --version` and `rz740ctl --sim get target` to their
// exit, against /bin/true. Each round runs each contestant many times in a
// row (the order rotated) and takes the median run.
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
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    const std::vector<std::pair<std::string, std::vector<std::string>>> programs = {
        {"/bin/true", {"/bin/true"}},
        {"rz740ctl --version", {rz740ctl, "--version"}},
        {"rz740ctl --sim get target", {rz740ctl, "--sim", "get", "target"}}};
    for (const auto& p : programs) RunOnce(p.second, env.data()); // warm caches; make the simulated controller
    const int runs = options.Count(25, 2);
    std::vector<Contestant> all;
    for (const auto& p : programs)
        all.push_back({p.first, [&env, argv = p.second, runs] {
                           std::vector<double> ms;
                           Sample s;
                           for (int i = 0; i < runs; ++i) {
                               double t = RunOnce(argv, env.data());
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
        t.rows.push_back({all[i].name, Verdict(AllOk(rounds[i]), Shown(ms, 2)), Shown(RatioSpread(rounds[i], rounds[0]), 2),
                          i == 0 ? "" : Shown(RatioSpread(rounds[i], rounds[1]), 2)});
        report.Put({"startup", all[i].name, "ms"}, ms);
        report.Put({"startup", all[i].name, "overTrue"}, RatioSpread(rounds[i], rounds[0]));
        report.Put({"startup", all[i].name, "overVersion"}, RatioSpread(rounds[i], rounds[1]));
        ok = ok && AllOk(rounds[i]);
    }
    t.notes.push_back("goals: --version <= 2 x /bin/true; --sim get target <= 1.5 x --version");
    report.tables.push_back(t);
    return ok;
}

} // namespace rz740::bench
