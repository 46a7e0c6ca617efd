// Faults that a test or a user injects into the emulated controller, and the
// little language in which they are written (the --fault option of
// rz740-emulator, its standard input, and tests):
//
//   silent            no reply at all
//   delay MS          the reply starts MS milliseconds late
//   split N GAP       the reply comes in N pieces, GAP milliseconds apart
//   prompt C          the reply ends with the character C instead of ">"
//   undefined         the reply is "CMD_NOT_DEFINED\r>"; the command is not run
//   long N            the reply is padded with '#' before its prompt to N bytes
//   garbage TEXT      TEXT arrives before the reply
//   stale TEXT        TEXT arrives at once, before any command (a host purges it)
//   error BITS        the error word carries BITS until cleared ("error 0" clears)
//   warning BITS      the warning word carries BITS until cleared
//   unplug            the line goes dead: opens, reads and writes fail
//   plug              the line comes back
//   clear             every fault and injected bit is gone
//
// A reply fault (silent to garbage) applies to the next reply only; written
// after "always" ("always delay 200") it applies to every reply until "clear".
// Numbers are decimal; BITS also take a 0x prefix. TEXT runs to the end of
// the line, and \r, \n, \t, \\ and \xHH in it stand for those bytes.
// Milliseconds go up to kMaxFaultMs and lengths and piece counts up to
// kMaxFaultBytes; larger numbers are refused.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rz740::emu {

// Bounds of the numbers in faults: an hour, and twice the library's largest reply buffer.
constexpr std::int64_t kMaxFaultMs = 3600000;
constexpr std::int64_t kMaxFaultBytes = 2 * 1024 * 1024;

enum class FaultKind { Silent, Delay, Split, Prompt, Undefined, Long, Garbage, Stale, Error, Warning, Unplug, Plug, Clear };

struct Fault {
    FaultKind kind = FaultKind::Clear;
    std::int64_t amount = 0; // delay ms; split piece count; long length; error or warning bits
    std::int64_t gapMs = 0;  // split: milliseconds between pieces
    std::string text;        // garbage and stale bytes; the prompt character
    bool persistent = false; // a reply fault for every reply, not just the next

    // Builders for tests and programs.
    static Fault Make(FaultKind kind, std::int64_t amount = 0, std::int64_t gapMs = 0, std::string text = {}) {
        Fault f;
        f.kind = kind;
        f.amount = amount;
        f.gapMs = gapMs;
        f.text = std::move(text);
        return f;
    }
    static Fault Silent() { return Make(FaultKind::Silent); }
    static Fault Delay(std::int64_t ms) { return Make(FaultKind::Delay, ms); }
    static Fault Split(std::int64_t pieces, std::int64_t gapMs) { return Make(FaultKind::Split, pieces, gapMs); }
    static Fault Prompt(char c) { return Make(FaultKind::Prompt, 0, 0, std::string(1, c)); }
    static Fault Undefined() { return Make(FaultKind::Undefined); }
    static Fault Long(std::int64_t length) { return Make(FaultKind::Long, length); }
    static Fault Garbage(std::string bytes) { return Make(FaultKind::Garbage, 0, 0, std::move(bytes)); }
    static Fault Stale(std::string bytes) { return Make(FaultKind::Stale, 0, 0, std::move(bytes)); }
    static Fault Error(std::int64_t bits) { return Make(FaultKind::Error, bits); }
    static Fault Warning(std::int64_t bits) { return Make(FaultKind::Warning, bits); }
    static Fault Unplug() { return Make(FaultKind::Unplug); }
    static Fault Plug() { return Make(FaultKind::Plug); }
    static Fault Clear() { return Make(FaultKind::Clear); }
    Fault Always() const {
        Fault f = *this;
        f.persistent = true;
        return f;
    }
};

// Whether the fault shapes replies (and so can be one-shot or persistent).
bool IsReplyFault(FaultKind kind);

// One line of the language; nullopt with a message in *error when it is not one.
std::optional<Fault> ParseFault(std::string_view line, std::string* error = nullptr);

// A fault written back in the language (escapes included), for messages.
std::string DescribeFault(const Fault& fault);

// Bytes written with the language's escapes (\r, \n, \t, \\, \xHH for the
// other control and non-ASCII bytes), so that any text shows on one line;
// beyond `limit` bytes the text is cut and "..." follows.
std::string EscapeBytes(std::string_view bytes, std::size_t limit = std::string_view::npos);
// The same for messages that quote a path or a file's text: only the control
// bytes are escaped, so backslashes (Windows paths) and UTF-8 stay as they are.
std::string EscapeControls(std::string_view bytes, std::size_t limit = std::string_view::npos);

} // namespace rz740::emu
