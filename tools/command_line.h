// The first look at rz740ctl's command line, before any verb is declared:
// which word is the verb, and the older "--sim BENCH" turned into
// "--sim --bench BENCH". Only the chosen verb's options are then declared,
// which keeps the start of every run short; and a word that is no verb, an
// option that is none, or a parameter that is none gets a "did you mean".
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rz740ctl {

// What an option of the whole tool is, by one of its names ("--device", "-d"):
// nullopt for no such option.
enum class OptionArity { Flag, Value };
using OptionLookup = std::function<std::optional<OptionArity>(std::string_view name)>;

struct ScannedLine {
    std::vector<std::string> args;      // the arguments to parse, without the program's name
    std::optional<std::size_t> verbAt;  // the verb word's index in args
    std::string unknownOption;          // an option before the verb that the tool does not have
    std::vector<std::string> given;     // the tool's options given before the verb, by the name used
    bool Given(std::string_view name) const;
};

// Scans the arguments up to the first word that is neither an option nor an
// option's value: that word is the verb. `--name=value` and `-dVALUE` are one
// argument. "--sim" takes no value: a word after it is the verb, except a
// word that is no verb and looks like a file (it has a path separator or ends
// in ".json"), which is taken as the bench, as "--bench" would; and
// "--sim=BENCH", anywhere, is "--sim --bench BENCH".
ScannedLine ScanCommandLine(std::vector<std::string> args, const OptionLookup& globals,
                            const std::vector<std::string_view>& verbs);

// Whether a word names a file rather than a verb: "bench.json", "./b", "/tmp/x".
bool LooksLikeFile(std::string_view word);

// The candidate a misspelt word most likely meant, or "" when none is close:
// at most two letters added, dropped, changed or swapped (one for words of
// four letters or fewer), ties to the earlier candidate; failing that, the
// first candidate that the word begins (of three letters or more). Letter case
// is ignored.
std::string Closest(std::string_view word, const std::vector<std::string_view>& candidates);

// " (did you mean X?)" for the closest candidate, "" when none is close.
std::string DidYouMean(std::string_view word, const std::vector<std::string_view>& candidates);

} // namespace rz740ctl
