// config/replace_rules.cpp — validation and application of ReplaceRules.
#include "config/replace_rules.h"

#include "support/support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fyndo {

namespace {

// The regular-expression compiler copies a repeated expression out: once
// more for each "+", up to the upper bound for "{n,m}".  Stacked or nested
// repetitions ("a++++...", "((a{900}){900})") therefore make it run for
// minutes and take gigabytes.  A pattern that would expand past this many
// atoms is treated as one that does not compile; the largest bound the
// compiler takes on its own ("x{32767}") still fits.
constexpr double EXPANDED_ATOM_LIMIT = 1 << 16;
// The compiler also follows every chain of parts that may match nothing
// ("*", "?", optional copies of "{n,m}", alternatives, empty groups) once
// from each of its nodes, so its time grows with the square of their
// number: "(a*){3000}" takes a second, "a{0,32767}" or "a*" followed by
// twelve "+" many.  A pattern with more such parts than this, once copied
// out, does not compile.
constexpr double EXPANDED_OPTIONAL_LIMIT = 1000;

// Where the bracket expression opening at `open` ends (its ']'), or the last
// position when it does not end.
std::size_t bracket_end(std::string_view pattern, std::size_t open) {
    std::size_t i = open + 1;
    if (i < pattern.size() && pattern[i] == '^') ++i;
    if (i < pattern.size() && pattern[i] == ']') ++i;  // a leading ']' is a member
    for (; i < pattern.size(); ++i) {
        if (pattern[i] == ']') return i;
        // "[:alpha:]", "[=e=]" and "[.x.]" may hold a ']'.
        if (pattern[i] == '[' && i + 1 < pattern.size() &&
            (pattern[i + 1] == ':' || pattern[i + 1] == '=' || pattern[i + 1] == '.')) {
            const char closing[] = {pattern[i + 1], ']', '\0'};
            std::size_t end = pattern.find(closing, i + 2);
            if (end == std::string_view::npos) return pattern.size() - 1;
            i = end + 1;
        }
    }
    return pattern.size() - 1;
}

// How many times "{...}" starting at `open` copies its expression (at least
// 1), with `close` set to its '}' and `optional` to how many of the copies
// may match nothing; 0 when it is not an interval.
double interval_copies(std::string_view pattern, std::size_t open, std::size_t& close, double& optional) {
    std::size_t i = open + 1;
    auto number = [&](double& value) {
        std::size_t start = i;
        value = 0;
        while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') value = value * 10 + (pattern[i++] - '0');
        return i > start;
    };
    double low = 0, high = 0;
    bool has_low = number(low);
    bool has_comma = i < pattern.size() && pattern[i] == ',';
    if (has_comma) ++i;
    bool has_high = has_comma && number(high);
    if (i >= pattern.size() || pattern[i] != '}' || (!has_low && !has_high)) return 0;
    close = i;
    double copies = has_high ? high : has_comma ? low + 1 : low;
    copies = copies < 1 ? 1 : copies > 1e9 ? 1e9 : copies;
    optional = has_high ? copies - (low < copies ? low : copies) : has_comma ? 1 : 0;
    return copies;
}

// False when the compiled pattern would hold more than EXPANDED_ATOM_LIMIT
// atoms, or more than EXPANDED_OPTIONAL_LIMIT parts that may match nothing,
// once its repetitions are copied out (upper estimates), and when it holds a
// back-reference ("\1" to "\9" outside a bracket expression): matching one
// can take exponential time ("(.*)(.*)(.*)(.*)(.*)\5\4\3\2\1x" runs for
// minutes over a 60-byte name).
bool expansion_is_bounded(std::string_view pattern) {
    struct Level {
        double total = 0;           // atoms of this group so far
        double last = 0;            // of them, the last expression (what a repetition copies)
        double optional_total = 0;  // parts that may match nothing, likewise
        double optional_last = 0;
    };
    std::vector<Level> levels(1);
    auto add = [&](double size, double optional) {
        levels.back().total += size;
        levels.back().last = size;
        levels.back().optional_total += optional;
        levels.back().optional_last = optional;
    };
    // The expression copied, plus one node for the repetition itself;
    // `optional` of the copies may match nothing.
    auto repeat = [&](double copies, double optional) {
        Level& level = levels.back();
        level.total += level.last * (copies - 1) + 1;
        level.last = level.last * copies + 1;
        level.optional_total += level.optional_last * (copies - 1) + optional;
        level.optional_last = level.optional_last * copies + optional;
    };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        std::size_t close = 0;
        double copies = 0, optional = 0;
        switch (pattern[i]) {
            case '\\':
                // A back-reference makes matching try every way of splitting
                // the text among the groups before it.
                if (i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') return false;
                ++i;
                add(1, 0);
                break;
            case '[':
                i = bracket_end(pattern, i);
                add(1, 0);
                break;
            case '(':
                levels.emplace_back();
                break;
            case ')':
                if (levels.size() > 1) {
                    double size = levels.back().total + 1;
                    // An empty group matches nothing too.
                    double group_optional = levels.back().optional_total + (levels.back().total == 0 ? 1 : 0);
                    levels.pop_back();
                    add(size, group_optional);
                } else {
                    add(1, 0);
                }
                break;
            case '+':
                repeat(2, 1);
                break;
            case '{':
                copies = interval_copies(pattern, i, close, optional);
                if (copies > 0) {
                    repeat(copies, optional);
                    i = close;
                } else {
                    add(1, 0);
                }
                break;
            case '*':
            case '?':
                repeat(1, 1);
                break;
            case '|':
                levels.back().total += 1;
                levels.back().last = 0;
                levels.back().optional_total += 1;  // either side may be empty
                levels.back().optional_last = 0;
                break;
            default:
                add(1, 0);
        }
        if (levels.back().total > EXPANDED_ATOM_LIMIT || levels.back().optional_total > EXPANDED_OPTIONAL_LIMIT)
            return false;
    }
    double total = 0, optional_total = 0;
    for (const Level& level : levels) {
        total += level.total;
        optional_total += level.optional_total;
    }
    return total <= EXPANDED_ATOM_LIMIT && optional_total <= EXPANDED_OPTIONAL_LIMIT;
}

bool names_operation(const std::string& word, std::string_view operation) {
    return contains_nocase(word, operation);
}

// What the application makes of a word: replace is tried first, then
// append, prepend and remove.
enum class Operation { replace, append, prepend, remove, none };

Operation application_operation(const std::string& word) {
    if (names_operation(word, "replace")) return Operation::replace;
    if (names_operation(word, "append")) return Operation::append;
    if (names_operation(word, "prepend")) return Operation::prepend;
    if (names_operation(word, "remove")) return Operation::remove;
    return Operation::none;
}

// The words an operation takes, its own included.
std::size_t operation_length(Operation operation) {
    switch (operation) {
    case Operation::replace:
        return 3;
    case Operation::append:
    case Operation::prepend:
    case Operation::remove:
        return 2;
    case Operation::none:
        break;
    }
    return 1;
}

}  // namespace

Pattern::Pattern(std::string_view text) {
    const std::string key(until_zero(text));
    valid_ = expansion_is_bounded(key) && regcomp(&regex_, key.c_str(), REG_EXTENDED) == 0;
}

Pattern::~Pattern() {
    if (valid_) regfree(&regex_);
}

bool Pattern::matches(std::string_view text) const {
    if (!valid_) return false;
    const std::string subject(until_zero(text));
    return regexec(&regex_, subject.c_str(), 0, nullptr, 0) == 0;
}

const Pattern& ReplaceRules::pattern_at(std::size_t at) {
    if (patterns_.size() < words_.size()) patterns_.resize(words_.size());
    if (!patterns_[at]) patterns_[at] = std::make_shared<const Pattern>(words_[at]);
    return *patterns_[at];
}

void ReplaceRules::add_line(const StringList& words) {
    words_.insert(words_.end(), words.begin(), words.end());
    // The check walks the list its own way (append and prepend first).  The
    // list only grows, and each step is taken from the words before it
    // alone: a walk from the start would pass the rules checked after the
    // lines before exactly as that check did, so this one goes on where that
    // one stopped.
    std::size_t& i = checked_;
    while (i < words_.size()) {
        const std::string& word = words_[i];
        if (names_operation(word, "append") || names_operation(word, "prepend")) {
            i += 2;
        } else if (names_operation(word, "replace")) {
            if (i + 1 >= words_.size()) break;  // its pattern may come with the next line
            if (!pattern_at(i + 1).valid()) throw Error::illegal_pattern(words_[i + 1]);
            i += 3;
        } else {
            i += 1;
        }
    }
    // The patterns of the application's walk (see apply), compiled now.
    std::size_t& j = applied_;
    while (j + 1 < words_.size()) {
        const Operation operation = application_operation(words_[j]);
        if (operation == Operation::replace || operation == Operation::remove) pattern_at(j + 1);
        j += operation_length(operation);
    }
}

std::string ReplaceRules::apply(std::string_view path) const {
    const StringList& rules = words_;
    std::string current(path);
    if (rules.empty()) return current;
    std::size_t i = 0;
    while (i + 1 < rules.size()) {
        const Operation operation = application_operation(rules[i]);
        const std::string& argument = rules[i + 1];
        switch (operation) {
        case Operation::replace: {
            const std::string empty;
            const std::string& replacement = i + 2 < rules.size() ? rules[i + 2] : empty;
            current = regex_replace(current, *patterns_[i + 1], replacement);
            break;
        }
        case Operation::append:
            // Beyond the working text's 1999 characters the operation is
            // dropped, as for replace and remove.
            if (current.size() + argument.size() <= MAX_LINE_LENGTH) current += argument;
            break;
        case Operation::prepend:
            if (current.size() + argument.size() <= MAX_LINE_LENGTH) current.insert(0, argument);
            break;
        case Operation::remove:
            current = regex_replace(current, *patterns_[i + 1], "");
            break;
        case Operation::none:
            break;
        }
        i += operation_length(operation);
    }
    return current;
}

std::string regex_replace(std::string_view text_in, const Pattern& pattern, std::string_view replacement) {
    std::string original(until_zero(text_in));
    const regex_t* regex = pattern.regex();
    if (!regex) return original;
    replacement = until_zero(replacement);

    std::string text = original;
    std::size_t pos = 0;
    int flags = 0;
    regmatch_t match;
    while (pos <= text.size()) {
        if (regexec(regex, text.c_str() + pos, 1, &match, flags) != 0) break;
        flags = REG_NOTBOL;
        std::size_t start = pos + static_cast<std::size_t>(match.rm_so);
        std::size_t length = static_cast<std::size_t>(match.rm_eo - match.rm_so);
        std::size_t new_size = text.size() - length + replacement.size();
        if (new_size > MAX_LINE_LENGTH && new_size > text.size()) return original;
        text.replace(start, length, replacement);
        pos = start + replacement.size();
        if (length == 0) {
            // An empty match: keep the byte after it and search on from the next.
            if (pos >= text.size()) break;
            ++pos;
        }
    }
    return text;
}

}  // namespace fyndo
