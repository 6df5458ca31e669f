// config/replace_rules.cpp — validation and application of ReplaceRules.
#include "config/replace_rules.h"

#include "config/settings.h"
#include "support/support.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace fyndo {

namespace {

// One cache slot: the compiled form, or the note that the pattern is invalid.
struct CompiledPattern {
    bool valid = false;
    regex_t regex{};

    CompiledPattern() = default;
    CompiledPattern(const CompiledPattern&) = delete;
    CompiledPattern& operator=(const CompiledPattern&) = delete;
    ~CompiledPattern() {
        if (valid) regfree(&regex);
    }
};

// Patterns come only from configuration files, so the map stays small.
// Map nodes never move, so the regex_t inside each one stays where regcomp
// put it.
std::unordered_map<std::string, CompiledPattern>& pattern_cache() {
    static std::unordered_map<std::string, CompiledPattern> cache;
    return cache;
}

bool names_operation(const std::string& word, std::string_view operation) {
    return contains_nocase(word, operation);
}

}  // namespace

const regex_t* compiled_pattern(std::string_view pattern) {
    std::string key(until_zero(pattern));
    auto& cache = pattern_cache();
    auto found = cache.find(key);
    if (found == cache.end()) {
        found = cache.try_emplace(key).first;
        found->second.valid = regcomp(&found->second.regex, key.c_str(), REG_EXTENDED) == 0;
    }
    return found->second.valid ? &found->second.regex : nullptr;
}

void validate_replace_rules() {
    const StringList& rules = settings.replace_rules;
    std::size_t i = 0;
    while (i < rules.size()) {
        const std::string& word = rules[i];
        if (names_operation(word, "append") || names_operation(word, "prepend")) {
            i += 2;
        } else if (names_operation(word, "replace")) {
            if (i + 1 >= rules.size()) return;
            const std::string& pattern = rules[i + 1];
            if (!compiled_pattern(pattern)) {
                std::printf("Illegal regular expression %s\n", std::string(until_zero(pattern)).c_str());
                std::exit(0);
            }
            i += 3;
        } else {
            i += 1;
        }
    }
}

std::string apply_replace_rules(std::string_view path) {
    const StringList& rules = settings.replace_rules;
    std::string current(path);
    if (rules.empty()) return current;
    std::size_t i = 0;
    while (i + 1 < rules.size()) {
        const std::string& operation = rules[i];
        const std::string& argument = rules[i + 1];
        if (names_operation(operation, "replace")) {
            const std::string empty;
            const std::string& replacement = i + 2 < rules.size() ? rules[i + 2] : empty;
            current = regex_replace(current, argument, replacement);
            i += 3;
        } else if (names_operation(operation, "append")) {
            // Beyond the working text's 1999 characters the operation is
            // dropped, as for replace and remove.
            if (current.size() + argument.size() <= MAX_LINE_LENGTH) current += argument;
            i += 2;
        } else if (names_operation(operation, "prepend")) {
            if (current.size() + argument.size() <= MAX_LINE_LENGTH) current.insert(0, argument);
            i += 2;
        } else if (names_operation(operation, "remove")) {
            current = regex_replace(current, argument, "");
            i += 2;
        } else {
            i += 1;
        }
    }
    return current;
}

std::string regex_replace(std::string_view text_in, std::string_view pattern, std::string_view replacement) {
    std::string original(until_zero(text_in));
    const regex_t* regex = compiled_pattern(pattern);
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
