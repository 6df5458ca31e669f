// vocabulary/word_finish.cpp — the word-finishing steps and recipes.
#include "vocabulary/word_finish.h"

#include "config/settings.h"
#include "vocabulary/stop_words.h"
#include "support/support.h"
#include "support/unicode.h"

#include <array>

namespace fyndo {

namespace {

constexpr int RUN_LIMIT = 60;
constexpr int REPEAT_LIMIT = 100;

// The classes of the run tests of acceptable(), per byte.
enum ByteClass : unsigned char { CLASS_OTHER, CLASS_DIGIT, CLASS_VOWEL, CLASS_PUNCT };

constexpr bool is_vowel_byte(unsigned char c) {
    switch (c) {
        case 'a': case 'e': case 'i': case 'o': case 'u':
        case 'A': case 'E': case 'I': case 'O': case 'U':
            return true;
        default:
            return false;
    }
}

constexpr std::array<ByteClass, 256> BYTE_CLASSES = [] {
    std::array<ByteClass, 256> classes{};
    for (int c = 0; c < 256; ++c) {
        unsigned char b = static_cast<unsigned char>(c);
        classes[b] = is_digit(b)        ? CLASS_DIGIT
                     : is_vowel_byte(b) ? CLASS_VOWEL
                     : is_punct(b)      ? CLASS_PUNCT
                                        : CLASS_OTHER;
    }
    return classes;
}();

}  // namespace

bool is_vowel(unsigned char c) { return is_vowel_byte(c); }

bool WordFinisher::acceptable(std::string_view word, long folded) const {
    if (word.empty()) return false;
    if (stop_words_.contains(word)) return false;
    const long characters = static_cast<long>(utf8_ ? count_characters(word) : word.size());
    const long length = characters - folded;
    if (length < settings_.min_word_limit || length > settings_.max_word_limit) return false;
    // No run can pass its limit in a word that short (the usual case: the
    // default MaxWordLimit is 40).
    if (characters <= RUN_LIMIT && characters <= REPEAT_LIMIT) return true;
    int repeat = 0, digits = 0, vowels = 0, others = 0;
    char32_t previous = ':';
    // Runs count characters: a UTF-8 word is decoded, a character outside
    // ASCII counting as a letter that is not a vowel.
    std::string_view rest = word;
    while (!rest.empty()) {
        char32_t c = static_cast<unsigned char>(rest[0]);
        rest.remove_prefix(utf8_ ? decode_character(rest, c) : 1);
        if (c == previous) {
            if (++repeat > REPEAT_LIMIT) return false;
        } else {
            repeat = 0;
        }
        previous = c;
        switch (utf8_ && c >= 0x80 ? CLASS_OTHER : BYTE_CLASSES[c]) {
            case CLASS_DIGIT:
                if (++digits > RUN_LIMIT) return false;
                vowels = others = 0;
                break;
            case CLASS_VOWEL:
                if (++vowels > RUN_LIMIT) return false;
                digits = others = 0;
                break;
            case CLASS_PUNCT:
                break;
            case CLASS_OTHER:
                if (++others > RUN_LIMIT) return false;
                digits = vowels = 0;
                break;
        }
    }
    return true;
}

bool WordFinisher::has_valid_ends(std::string_view word) const {
    if (word.empty()) return false;
    // In UTF-8 the sets hold ASCII bytes: a word may begin or end with any
    // other character (the parser takes only letters, digits and marks).
    const auto in = [this](const CharacterSet& set, char ch) {
        const unsigned char c = static_cast<unsigned char>(ch);
        return (utf8_ && c >= 0x80) || set.contains(c);
    };
    if (!in(settings_.begin_characters, word.front())) return false;
    if (!in(settings_.end_characters, word.back())) return false;
    for (char c : word)
        if (in(settings_.word_characters, c)) return true;
    return false;
}

}  // namespace fyndo
