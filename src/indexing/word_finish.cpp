// indexing/word_finish.cpp — the word-finishing steps and recipes.
#include "indexing/word_finish.h"

#include "config/settings.h"
#include "indexing/stop_words.h"
#include "support/support.h"

#include <array>

namespace fyndo {

namespace {

// The most digits, vowels or other bytes that may stand in a run, and the most times a byte may
// repeat the one before it.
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

// Worked out at compile time, so that the loop in acceptable() needs one lookup per byte. The
// tests go in order: the first that holds gives the class.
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

// The cheap refusals come first, and the byte loop is reached only by words longer than RUN_LIMIT.
bool WordFinisher::acceptable(std::string_view word) const {
    if (word.empty()) return false;
    if (stop_words_.contains(word)) return false;
    long length = static_cast<long>(word.size());
    if (length < settings_.min_word_limit || length > settings_.max_word_limit) return false;
    // No run can pass its limit in a word that short (the usual case: the
    // default MaxWordLimit is 40).
    if (length <= RUN_LIMIT && length <= REPEAT_LIMIT) return true;
    int repeat = 0, digits = 0, vowels = 0, others = 0;
    // A word that starts with ':' has its first byte counted as a repeat already; with any other
    // first byte the count starts at the second.
    unsigned char previous = ':';
    for (char ch : word) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == previous) {
            // In effect this limit is for punctuation: a run of one digit, vowel or other byte
            // already fails at its 61st byte below.
            if (++repeat > REPEAT_LIMIT) return false;
        } else {
            repeat = 0;
        }
        previous = c;
        switch (BYTE_CLASSES[c]) {
            case CLASS_DIGIT:
                if (++digits > RUN_LIMIT) return false;
                vowels = others = 0;
                break;
            case CLASS_VOWEL:
                if (++vowels > RUN_LIMIT) return false;
                digits = others = 0;
                break;
            case CLASS_PUNCT:
                // Punctuation neither adds to a run nor ends it: 40 digits, a punctuation byte and
                // 21 more digits make a run of 61, which is refused.
                break;
            case CLASS_OTHER:
                if (++others > RUN_LIMIT) return false;
                digits = vowels = 0;
                break;
        }
    }
    return true;
}

// The first and last byte are tested against sets of their own, and one byte anywhere must be a
// word character. A word of one byte has to be in all three sets.
bool WordFinisher::has_valid_ends(std::string_view word) const {
    if (word.empty()) return false;
    if (!settings_.begin_characters.contains(static_cast<unsigned char>(word.front()))) return false;
    if (!settings_.end_characters.contains(static_cast<unsigned char>(word.back()))) return false;
    for (char c : word)
        if (settings_.word_characters.contains(static_cast<unsigned char>(c))) return true;
    return false;
}

}  // namespace fyndo
