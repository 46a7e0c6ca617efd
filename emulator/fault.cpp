/*
 * Translates faults between their one-line text form and the Fault structure, and makes raw bytes
 * printable. One table ties each word to its kind and its argument shape: ParseFault searches it
 * by word and reads the arguments by shape, DescribeFault searches it by kind and writes them in
 * the same order. The escapes that EscapeBytes writes are ones that Unescape reads, which lets a
 * description serve as input again.
 */
#include "emulator/fault.h"

#include <cctype>
#include <vector>

#include "emulator/number_text.h"

namespace rz740::emu {

namespace {

enum class Args { None, Milliseconds, Bytes, CountGap, Char, Text, Bits };

struct FaultWord {
    const char* word;
    FaultKind kind;
    Args args;
};

// A new fault needs a row here, and a case in IsReplyFault if it may follow "always".
const FaultWord kWords[] = {
    {"silent", FaultKind::Silent, Args::None},     {"delay", FaultKind::Delay, Args::Milliseconds},
    {"split", FaultKind::Split, Args::CountGap},   {"prompt", FaultKind::Prompt, Args::Char},
    {"undefined", FaultKind::Undefined, Args::None}, {"long", FaultKind::Long, Args::Bytes},
    {"garbage", FaultKind::Garbage, Args::Text},   {"stale", FaultKind::Stale, Args::Text},
    {"error", FaultKind::Error, Args::Bits},       {"warning", FaultKind::Warning, Args::Bits},
    {"unplug", FaultKind::Unplug, Args::None},     {"plug", FaultKind::Plug, Args::None},
    {"clear", FaultKind::Clear, Args::None},
};

const FaultWord* WordOf(FaultKind kind) {
    for (const FaultWord& w : kWords)
        if (w.kind == kind) return &w;
    return nullptr;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Splits off the first blank-separated word.
std::string_view NextWord(std::string_view& rest) {
    rest = Trim(rest);
    std::size_t end = 0;
    while (end < rest.size() && !std::isspace(static_cast<unsigned char>(rest[end]))) ++end;
    std::string_view word = rest.substr(0, end);
    // What remains is trimmed as well, so callers can test rest.empty() to refuse surplus
    // arguments.
    rest = Trim(rest.substr(end));
    return word;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end has nothing to escape and makes the whole text invalid.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        case 'x': {
            // Exactly two hex digits are needed: \x0D gives 0 x 16 + 13 = 13, while \x4 alone is
            // refused. The index then moves past both digits.
            int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) return std::nullopt;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

std::optional<long long> ParseCount(std::string_view word, long long high) {
    std::optional<long long> n = ParseLong(word);
    if (!n || *n < 0 || *n > high) return std::nullopt;
    return n;
}

std::optional<long long> ParseBits(std::string_view word) {
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        long long value = 0;
        for (char c : word.substr(2)) {
            int d = HexDigit(c);
            // Checked before multiplying: 0x7FFFFFF x 16 + 15 = 0x7FFFFFFF is the largest value
            // that passes, the same ceiling as for decimal, so any number of digits is handled
            // without overflow.
            if (d < 0 || value > 0x7FFFFFF) return std::nullopt;
            value = value * 16 + d;
        }
        return value;
    }
    return ParseCount(word, 0x7FFFFFFF);
}

// Reads the arguments of `word` from rest into f; false when they do not fit.
bool ReadArgs(Args args, std::string_view rest, Fault& f) {
    switch (args) {
    case Args::None: return rest.empty();
    case Args::Milliseconds:
    case Args::Bytes: {
        auto n = ParseCount(NextWord(rest), args == Args::Bytes ? kMaxFaultBytes : kMaxFaultMs);
        if (!n || !rest.empty()) return false;
        f.amount = *n;
        return true;
    }
    case Args::CountGap: {
        auto n = ParseCount(NextWord(rest), kMaxFaultBytes);
        // A separate statement, because each NextWord call consumes from rest and the count must
        // be read before the gap.
        auto gap = ParseCount(NextWord(rest), kMaxFaultMs);
        if (!n || *n < 1 || !gap || !rest.empty()) return false;
        f.amount = *n;
        f.gapMs = *gap;
        return true;
    }
    case Args::Char: {
        // One character as it is, or one escape ("\\", "\x01") as a description writes it.
        std::optional<std::string> c = rest.size() == 1 ? std::string(rest) : Unescape(rest);
        // A lone backslash counts as itself, since one-character input skips Unescape. A blank has
        // to come as \x20, because trimming has already removed a plain one.
        if (!c || c->size() != 1) return false;
        f.text = *c;
        return true;
    }
    case Args::Text: {
        auto bytes = Unescape(rest);
        // An empty text is refused, so "garbage" and "stale" need at least one byte.
        if (!bytes || bytes->empty()) return false;
        f.text = *bytes;
        return true;
    }
    case Args::Bits: {
        auto n = ParseBits(NextWord(rest));
        if (!n || !rest.empty()) return false;
        f.amount = *n;
        return true;
    }
    }
    return false;
}

std::string Usage(Args args) {
    switch (args) {
    case Args::None: return "takes no argument";
    case Args::Milliseconds: return "takes milliseconds from 0 to " + std::to_string(kMaxFaultMs);
    case Args::Bytes: return "takes a length from 0 to " + std::to_string(kMaxFaultBytes) + " bytes";
    case Args::CountGap:
        return "takes a piece count from 1 to " + std::to_string(kMaxFaultBytes) + " and a gap from 0 to " +
               std::to_string(kMaxFaultMs) + " milliseconds";
    case Args::Char: return "takes one character";
    case Args::Text: return "takes a text";
    case Args::Bits: return "takes a bit set (decimal or 0x hexadecimal)";
    }
    return "";
}

// A text's blanks at its ends as escapes, which the parser's trimming keeps.
std::string KeepEdges(std::string escaped) {
    // Only spaces need care here, as tabs and other control characters are already escapes. The
    // end goes first: a single space becomes \x20, whose front is a backslash, so it is not
    // replaced twice.
    if (!escaped.empty() && escaped.back() == ' ') escaped.replace(escaped.size() - 1, 1, "\\x20");
    if (!escaped.empty() && escaped.front() == ' ') escaped.replace(0, 1, "\\x20");
    return escaped;
}

} // namespace

// These kinds alter how a command is answered, and they alone may be made persistent with
// "always".
bool IsReplyFault(FaultKind kind) {
    switch (kind) {
    case FaultKind::Silent:
    case FaultKind::Delay:
    case FaultKind::Split:
    case FaultKind::Prompt:
    case FaultKind::Undefined:
    case FaultKind::Long:
    case FaultKind::Garbage: return true;
    default: return false;
    }
}

// "always split 3 20" gives a persistent Split with amount 3 and gap 20. On failure the message
// goes to error if the caller passed one; on success error is left untouched.
std::optional<Fault> ParseFault(std::string_view line, std::string* error) {
    auto fail = [&](std::string message) -> std::optional<Fault> {
        if (error) *error = std::move(message);
        return std::nullopt;
    };
    std::string_view rest = line;
    std::string_view word = NextWord(rest);
    bool always = word == "always";
    if (always) word = NextWord(rest);
    for (const FaultWord& w : kWords) {
        if (word != w.word) continue;
        if (always && !IsReplyFault(w.kind)) return fail("\"always\" goes only with a reply fault");
        Fault f = Fault::Make(w.kind);
        f.persistent = always;
        // The table's word and the usage text together name what was expected, for example:
        // "prompt" takes one character.
        if (!ReadArgs(w.args, rest, f)) return fail(std::string("\"") + w.word + "\" " + Usage(w.args));
        return f;
    }
    // The word comes from outside, so it is escaped and cut to 40 bytes before it enters the
    // message.
    return fail("unknown fault \"" + EscapeBytes(word, 40) + "\"");
}

std::string DescribeFault(const Fault& f) {
    const FaultWord* w = WordOf(f.kind);
    if (!w) return "?";
    std::string text = (f.persistent ? "always " : "") + std::string(w->word);
    switch (w->args) {
    case Args::None: break;
    case Args::Milliseconds:
    case Args::Bytes:
    // Bit sets come out in decimal even if they were given in hexadecimal; ParseBits takes both.
    case Args::Bits: text += " " + std::to_string(f.amount); break;
    case Args::CountGap: text += " " + std::to_string(f.amount) + " " + std::to_string(f.gapMs); break;
    case Args::Char:
    case Args::Text: text += " " + KeepEdges(EscapeBytes(f.text)); break;
    }
    return text;
}

namespace {
// The limit counts input bytes, not the characters written, and "..." marks a cut. Without all,
// backslashes and bytes above 0x7F pass unchanged, so UTF-8 text stays legible but the result
// cannot be reliably turned back into bytes.
std::string Escaped(std::string_view bytes, std::size_t limit, bool all) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : bytes.substr(0, limit)) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\' && all) out += "\\\\";
        else if (u < 0x20 || u == 0x7F || (all && u > 0x7F)) out += std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
        else out += c;
    }
    if (bytes.size() > limit) out += "...";
    return out;
}
} // namespace

std::string EscapeBytes(std::string_view bytes, std::size_t limit) { return Escaped(bytes, limit, true); }

std::string EscapeControls(std::string_view bytes, std::size_t limit) { return Escaped(bytes, limit, false); }

} // namespace rz740::emu
