// A program run as a child process for tests: its standard input, output and
// error on pipes, extra environment variables, and a generous deadline.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace rz740::child {

constexpr int kChildPatienceMs = 60000; // the machine is shared and may be slow

inline std::int64_t ChildNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct ChildResult {
    int exitCode = -1; // -1: did not end in time
    std::string out, err;
};

class ChildProgram {
public:
    ChildProgram(const std::string& program, std::vector<std::string> args,
                 const std::map<std::string, std::string>& env = {}) {
        int in[2], out[2], err[2];
        if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
            for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
            std::vector<char*> argv;
            std::string path = program;
            argv.push_back(path.data());
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~ChildProgram() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {stdin_, stdout_, stderr_})
            if (fd >= 0) close(fd);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool started() const { return pid_ > 0; }

    // The next line of standard output, or of standard error; "" at the deadline or at its end.
    std::string Line() { return ReadLine(stdout_, out_); }
    std::string ErrorLine() { return ReadLine(stderr_, err_); }

    void Type(const std::string& text) {
        if (write(stdin_, text.data(), text.size()) < 0) return;
    }

    // Ends standard input: the child reads end of file.
    void CloseInput() {
        if (stdin_ >= 0) close(stdin_);
        stdin_ = -1;
    }

    // The child's exit status once it ends (128 + signal when a signal ended it); -1 at the deadline.
    int Wait() { return Wait(ChildNowMs() + kChildPatienceMs); }

    // Whether the child still runs `ms` milliseconds from now (if it ends, Finish and Wait give its status).
    bool RunsAfter(int ms) { return Wait(ChildNowMs() + ms) < 0; }

    // Collects standard output and error until the child ends (or the deadline).
    ChildResult Finish() {
        ChildResult result;
        CloseInput();
        std::int64_t deadline = ChildNowMs() + kChildPatienceMs;
        bool outOpen = true, errOpen = true;
        while ((outOpen || errOpen) && ChildNowMs() < deadline) {
            pollfd p[2] = {{outOpen ? stdout_ : -1, POLLIN, 0}, {errOpen ? stderr_ : -1, POLLIN, 0}};
            if (poll(p, 2, 100) < 0 && errno != EINTR) break;
            if (outOpen && p[0].revents) outOpen = Drain(stdout_, out_);
            if (errOpen && p[1].revents) errOpen = Drain(stderr_, err_);
        }
        result.out = out_;
        result.err = err_;
        result.exitCode = Wait(deadline);
        return result;
    }

    // Ends the child with a signal; its exit status.
    int Stop(int signal) {
        kill(pid_, signal);
        return Wait();
    }

private:
    static std::string ReadLine(int fd, std::string& buffer) {
        std::int64_t deadline = ChildNowMs() + kChildPatienceMs;
        while (buffer.find('\n') == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            int left = static_cast<int>(deadline - ChildNowMs());
            if (left <= 0 || poll(&p, 1, left) <= 0) return "";
            if (!Drain(fd, buffer)) return "";
        }
        std::size_t end = buffer.find('\n');
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        return line;
    }

    static bool Drain(int fd, std::string& into) {
        char chunk[4096];
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        into.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int Wait(std::int64_t deadline) {
        while (!exited_) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            } else if (ChildNowMs() >= deadline) {
                return -1;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        return exitStatus_;
    }

    pid_t pid_ = -1;
    bool exited_ = false;
    int exitStatus_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    std::string out_, err_;
};

// Runs a program to its end.
inline ChildResult RunProgram(const std::string& program, std::vector<std::string> args,
                              const std::map<std::string, std::string>& env = {}) {
    ChildProgram child(program, std::move(args), env);
    return child.Finish();
}

} // namespace rz740::child
