/*
 * Finds the verb in the raw arguments before the real parsing, and suggests a near name for a
 * misspelt word. ScanCommandLine first rewrites "--sim=BENCH", then walks the options, asking the
 * caller's lookup which of them take a value, until it meets a word, "--" or an unknown option.
 * DidYouMean puts into words what Closest picks by EditDistance. Nothing is kept between calls.
 */
#include "command_line.h"

#include <algorithm>
#include <cctype>

namespace rz740ctl {

namespace {

std::string Lower(std::string_view text) {
    std::string lower(text);
    // tolower is undefined for negative values, which a plain char can hold for bytes above 127.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool IsVerb(std::string_view word, const std::vector<std::string_view>& verbs) {
    return std::find(verbs.begin(), verbs.end(), word) != verbs.end();
}

// Letters added, dropped, changed or two neighbours swapped, to turn a into b.
std::size_t EditDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the cost of turning the first i letters of a into the first j of b.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j) {
            std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // A swap of neighbours counts once: "ste" to "set" costs 1, not the 2 of two changes.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

} // namespace

bool ScannedLine::Given(std::string_view name) const {
    return std::find(given.begin(), given.end(), name) != given.end();
}

bool LooksLikeFile(std::string_view word) {
    std::string lower = Lower(word);
    bool json = lower.size() > 5 && lower.compare(lower.size() - 5, 5, ".json") == 0;
    return json || word.find('/') != std::string_view::npos || word.find('\\') != std::string_view::npos;
}

ScannedLine ScanCommandLine(std::vector<std::string> given, const OptionLookup& globals,
                            const std::vector<std::string_view>& verbs) {
    // "--sim=BENCH" anywhere is "--sim --bench BENCH".
    std::vector<std::string> args;
    for (std::string& a : given) {
        if (a.rfind("--sim=", 0) != 0) {
            args.push_back(std::move(a));
            continue;
        }
        args.push_back("--sim");
        // "--sim=" with nothing after it becomes a plain "--sim".
        if (a.size() > 6) {
            args.push_back("--bench");
            args.push_back(a.substr(6));
        }
    }
    ScannedLine line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") { // the rest are words, the first of them the verb
            // A "--" at the very end leaves verbAt empty.
            if (i + 1 < args.size()) line.verbAt = i + 1;
            break;
        }
        if (a.size() < 2 || a[0] != '-') {
            line.verbAt = i;
            break;
        }
        bool isLong = a[1] == '-';
        std::size_t equals = a.find('=');
        std::string name = isLong ? a.substr(0, equals) : a.substr(0, 2);
        std::optional<OptionArity> arity = globals(name);
        // Scanning cannot go on, as it is not known whether the next argument would be this
        // option's value.
        if (!arity) {
            line.unknownOption = name;
            break;
        }
        line.given.push_back(name);
        bool attached = isLong ? equals != std::string::npos : a.size() > 2;
        if (name == "--sim" && !attached && i + 1 < args.size() && !IsVerb(args[i + 1], verbs) &&
            LooksLikeFile(args[i + 1])) {
            // The insertion can move the strings, so the reference a must not be used after it.
            // Now i + 1 is "--bench" and i + 2 the file; adding 2 and the loop's own step continue
            // behind the file.
            args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "--bench");
            line.given.push_back("--bench");
            i += 2;
            continue;
        }
        if (*arity == OptionArity::Value && !attached) ++i;
    }
    line.args = std::move(args);
    return line;
}

std::string Closest(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string wanted = Lower(word);
    std::size_t allowed = wanted.size() <= 4 ? 1 : 2;
    std::string best;
    std::size_t bestDistance = allowed + 1;
    for (std::string_view candidate : candidates) {
        std::size_t distance = EditDistance(wanted, Lower(candidate));
        // The first test keeps the earlier candidate on a tie. The second refuses a match in which
        // no letter survives: "a" and "b" are 1 apart, but their length is 1 too.
        if (distance < bestDistance && distance < std::max(wanted.size(), candidate.size())) {
            best = std::string(candidate);
            bestDistance = distance;
        }
    }
    if (!best.empty() || wanted.size() < 3) return best;
    for (std::string_view candidate : candidates) // the beginning of a longer name: "max-temp"
        if (Lower(candidate).rfind(wanted, 0) == 0) return std::string(candidate);
    return best;
}

std::string DidYouMean(std::string_view word, const std::vector<std::string_view>& candidates) {
    std::string closest = Closest(word, candidates);
    return closest.empty() ? "" : " (did you mean " + closest + "?)";
}

} // namespace rz740ctl
