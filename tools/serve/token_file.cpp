/*
 * Gives the dashboard its token, from the file or freshly made. LoadOrCreateToken first tries
 * ReadSmallFile; text found there is trimmed and must pass TokenProblem, while a missing file
 * leads to NewToken and an exclusive create. If another process creates the file in between, the
 * loop goes round once more to read it. Other failures go through Fail, which throws with the
 * path.
 */
#include "serve/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serve/server.h"
#include "rz740/client/text.h"
#include "tool_error.h"

namespace rz740ctl::serve {

using rz740::client::Printable;

namespace {

constexpr std::size_t kMaxFile = 4096;

std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
    throw ToolError("token file " + Printable(path) + ": " + why);
}

// The file's text, or false when it does not exist.
bool ReadSmallFile(const std::string& path, std::string& text) {
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the fstat below then
    // turns it away.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) return false;
    if (fd < 0) Fail(path, std::strerror(errno));
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        Fail(path, "is not a regular file");
    }
    // One byte over the limit: a read of 4097 bytes shows the file too long, while exactly 4096
    // passes.
    char buffer[kMaxFile + 1];
    ssize_t n = read(fd, buffer, sizeof buffer);
    close(fd);
    if (n < 0) Fail(path, std::strerror(errno));
    if (static_cast<std::size_t>(n) > kMaxFile) Fail(path, "is over 4096 bytes; it should hold the token only");
    text.assign(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace

std::string TokenProblem(const std::string& token) {
    if (token.size() < 16 || token.size() > 256) return "the token must be 16 to 256 characters long";
    for (char c : token) {
        bool word = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        // strchr also finds the zero that ends its list, so without the second test a NUL byte
        // would pass as a word character.
        if (!word || c == '\0') return "the token may hold letters, digits and !#$%&'*+-.^_`|~ only";
    }
    return "";
}

StoredToken LoadOrCreateToken(const std::string& path) {
    std::string text;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (ReadSmallFile(path, text)) {
            StoredToken t{Trimmed(text), false};
            std::string problem = TokenProblem(t.token);
            if (!problem.empty()) Fail(path, problem);
            return t;
        }
        StoredToken t{NewToken(), true};
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0 && errno == EEXIST) continue; // made by someone else meanwhile: read theirs
        if (fd < 0) Fail(path, std::string("cannot be created: ") + std::strerror(errno));
        std::string line = t.token + "\n";
        // A short write counts as failure too; the file is then removed, since the next start
        // would take a partial line for the token.
        bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && fsync(fd) == 0;
        close(fd);
        if (!written) {
            unlink(path.c_str());
            Fail(path, "cannot be written");
        }
        return t;
    }
    Fail(path, "appeared and vanished while being read");
}

} // namespace rz740ctl::serve
