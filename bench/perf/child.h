// Programs that the benchmark starts as processes of their own (peers,
// servers, clients under wine), talked to by lines on their standard input
// and output, and the CPU time that a process has used.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace rz740::bench {

class Child {
public:
    // Starts argv[0] with the arguments; its standard input and output are
    // pipes to this process, its standard error is this process's, or the
    // file errorFile when given. extraEnvironment holds NAME=VALUE entries.
    explicit Child(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment = {},
                   const std::string& errorFile = "");
    ~Child(); // ends its input, then waits for it (SIGKILL after 10 s)
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool WriteLine(const std::string& line);
    // The next line of its output without its newline (or CR LF); false at its end or after timeoutMs.
    bool ReadLine(std::string& line, int timeoutMs = 30000);
    // Sends a signal; Wait then collects it.
    void Signal(int signal);
    // Ends its input and waits for it to end (SIGKILL after timeoutMs); its exit status, -1 when killed.
    int Wait(int timeoutMs = 10000);

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string buffered_;
};

// This program's own path (to start it in one of its child modes).
std::string SelfPath();

// The CPU time (user and system) that the live threads of a process have used, in seconds.
double ProcessCpuSeconds(pid_t pid);

// The wine server of a prefix (its working directory is named after the
// prefix's device and inode); -1 when none runs.
pid_t WineserverOf(const std::string& prefix);

} // namespace rz740::bench
