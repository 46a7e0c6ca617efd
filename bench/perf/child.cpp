/*
 * Starts helper programs with pipes on their standard input and output, exchanges lines with them,
 * and finds processes and their CPU time in /proc. The constructor keeps the parent's pipe ends,
 * which WriteLine and ReadLine then use. Wait closes the input first, so that a program reading
 * until end of input can finish by itself, then collects the process and closes the output.
 * Because the destructor calls Wait, a child does not outlive its object.
 */
#include "child.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace rz740::bench {

Child::Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
             const std::string& errorFile) {
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of every spawned program; the dup2 copies at 0 and
    // 1 lose the flag. If another child inherited the write end of this input, closing ours would
    // no longer give this child its end of input.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (!errorFile.empty())
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.push_back(*e);
    for (const std::string& e : extraEnvironment) {
        // The name keeps its '=': "A=1" gives "A=", which removes an inherited "A=0" but leaves
        // "AB=0" alone.
        std::string name = e.substr(0, e.find('=') + 1);
        for (auto it = environment.begin(); it != environment.end();)
            it = it->compare(0, name.size(), name) == 0 ? environment.erase(it) : it + 1;
        environment.push_back(e);
    }
    // Pointers are taken only now that the list is final: erasing or adding entries moves the
    // strings.
    std::vector<char*> env;
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] has to be a path.
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    in_ = in[1];
    out_ = out[0];
}

Child::~Child() { Wait(); }

// The line goes out in one write, and a partial write counts as failure.
bool Child::WriteLine(const std::string& line) {
    std::string text = line + "\n";
    return in_ >= 0 && ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

// The deadline covers the whole line, not each read. One read may bring several lines; the rest
// stay in buffered_ and are returned by later calls without polling, even with a timeout of 0.
bool Child::ReadLine(std::string& line, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t end = buffered_.find('\n');
        if (end != std::string::npos) {
            line = buffered_.substr(0, end);
            buffered_.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back(); // a Windows program's text output
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (out_ < 0 || left.count() <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        // A timeout and an interrupted poll both go back to the top, where the deadline decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char bytes[4096];
        ssize_t n = ::read(out_, bytes, sizeof bytes);
        if (n <= 0) return false;
        buffered_.append(bytes, static_cast<std::size_t>(n));
    }
}

void Child::Signal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

// A second call finds the pid and both descriptors at -1 and just returns -1, so the destructor
// may follow an explicit Wait.
int Child::Wait(int timeoutMs) {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    int result = -1;
    if (pid_ > 0) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int status = 0;
        pid_t done = 0;
        while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Still running at the deadline: the blocking waitpid after SIGKILL collects it, so that
        // no zombie stays behind.
        if (done == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        } else if (done == pid_ && WIFEXITED(status)) {
            result = WEXITSTATUS(status);
        }
        pid_ = -1;
    }
    if (out_ >= 0) ::close(out_);
    out_ = -1;
    return result;
}

std::string SelfPath() {
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

// The first field of a schedstat file: nanoseconds on the CPU.
double ProcessCpuSeconds(pid_t pid) {
    // Sums over the threads listed now; a thread that has ended takes its time out of the sum.
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    double seconds = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(tasks + "/" + e->d_name + "/schedstat");
        unsigned long long ns = 0;
        if (stat >> ns) seconds += static_cast<double>(ns) * 1e-9;
    }
    closedir(dir);
    return seconds;
}

pid_t WineserverOf(const std::string& prefix) {
    struct stat s {};
    if (stat(prefix.c_str(), &s) != 0) return -1;
    char name[64];
    // Device 2050 and inode 1234 give "/server-802-4d2"; the slash is kept because strrchr below
    // returns the tail from its slash on.
    std::snprintf(name, sizeof name, "/server-%llx-%llx", static_cast<unsigned long long>(s.st_dev),
                  static_cast<unsigned long long>(s.st_ino));
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return -1;
    pid_t found = -1;
    while (dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        std::string base = std::string("/proc/") + e->d_name;
        std::ifstream comm(base + "/comm");
        std::string command;
        if (!std::getline(comm, command) || command.compare(0, 10, "wineserver") != 0) continue;
        char cwd[PATH_MAX];
        ssize_t n = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
        // The process may have ended meanwhile, or its directory may not be readable for this
        // user.
        if (n <= 0) continue;
        cwd[n] = '\0';
        const char* tail = std::strrchr(cwd, '/');
        if (tail && std::strcmp(tail, name) == 0) {
            found = static_cast<pid_t>(std::atoi(e->d_name));
            break;
        }
    }
    closedir(proc);
    return found;
}

} // namespace rz740::bench
