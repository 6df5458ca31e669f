// vocabulary/word_finish.h — the steps that turn a word's bytes as read into
// the word an index records, and the recipe of steps for each place a word
// comes from.
//
// Document text, META contents and comment text finish their words with
// the same steps in different orders; each order is a recipe below.  A
// recipe is a type, so finish() takes its steps as straight-line code: the
// steps are picked when the program is compiled, not looked up per word.
// A new step is a WordStep value, its case in WordFinisher::take and its
// place in the recipes that use it.
#pragma once

#include "config/settings.h"
#include "vocabulary/stemmer.h"
#include "support/entities.h"
#include "support/language_stemmer.h"
#include "support/support.h"
#include "support/unicode.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace fyndo {

class StopWords;

// In a run that reads documents as UTF-8 (DocumentEncoding utf-8) the steps
// read words as UTF-8: their references were decoded as they were gathered
// (vocabulary/text_words.h), so none is decoded again here, the case is Unicode's case folding after NFC, only
// ASCII bytes are stripped or tested against the character sets, and the
// word limits count characters, those of the word as the document has
// them (the folding's changes, "ß" to "ss", do not count); with
// IgnoreAccents the folding drops every combining mark.  StemmingLanguage
// (in such a run) stems with that language's Snowball stemmer in place of
// the built-in English one; with IgnoreAccents too, the stemmer sees the
// word with its accents, and they come off after it (StripAccents).
enum class WordStep : unsigned char {
    ConvertEntities,    // entities to bytes, when the word holds a '&' and is acceptable as it stands (not UTF-8)
    FoldCase,           // A-Z to a-z (UTF-8: NFC and Unicode case folding)
    StripIgnoredLast,   // IgnoreLastChar bytes off the end
    StripIgnoredFirst,  // IgnoreFirstChar bytes off the start
    Stem,               // the stemmer, when the run stems (UseStemming, StemmingLanguage)
    StripAccents,       // combining marks off, when FoldCase left them for a StemmingLanguage stemmer
    Accept,             // refuses a word without valid ends or that is not acceptable
    RejectEmpty,        // refuses an empty word (the stemmer can empty one)
};

// A word-finishing recipe: its steps, in the order they are taken.
template <WordStep... Steps>
struct WordRecipe {};

// Words of document text: "&Agrave;" is converted before the case is
// folded, so it stays 0xC0.
inline constexpr WordRecipe<WordStep::ConvertEntities, WordStep::FoldCase, WordStep::StripIgnoredLast,
                            WordStep::StripIgnoredFirst, WordStep::Stem, WordStep::StripAccents, WordStep::Accept>
    DOCUMENT_WORD{};
// The same without the stemmer: the title of a file whose contents are not
// read, and every document word of a run that does not stem.
inline constexpr WordRecipe<WordStep::ConvertEntities, WordStep::FoldCase, WordStep::StripIgnoredLast,
                            WordStep::StripIgnoredFirst, WordStep::StripAccents, WordStep::Accept>
    TITLE_ONLY_WORD{};
// Words of a META tag's CONTENT: the case is folded first ("&Agrave;"
// becomes 0xE0).
inline constexpr WordRecipe<WordStep::FoldCase, WordStep::ConvertEntities, WordStep::StripIgnoredLast,
                            WordStep::StripIgnoredFirst, WordStep::Stem, WordStep::StripAccents, WordStep::Accept>
    META_CONTENT_WORD{};
// Words of a comment: folded first, nothing stripped, and tested before
// the stemmer runs (a stem shorter than MinWordLimit is kept).
inline constexpr WordRecipe<WordStep::FoldCase, WordStep::ConvertEntities, WordStep::Accept, WordStep::Stem,
                            WordStep::StripAccents, WordStep::RejectEmpty>
    COMMENT_WORD{};

// Takes word-finishing recipes under one run's settings and stop words,
// both read at each call.  A finisher of a StemmingLanguage run owns its
// stemmer: each parser thread has its own finisher.
class WordFinisher {
public:
    WordFinisher(const Settings& settings, const StopWords& stop_words)
        : settings_(settings), stop_words_(stop_words),
          utf8_(settings.document_encoding == DocumentEncoding::Utf8),
          strip_accents_(utf8_ && settings.ignore_accents),
          language_stemmer_(utf8_ ? settings.stemming_language : std::string()),
          accents_after_stem_(strip_accents_ && language_stemmer_.active()) {}

    // Whether the Stem step changes words.
    bool stems() const { return language_stemmer_.active() || settings_.use_stemming; }

    // Takes the recipe's steps on word in order; false as soon as a step
    // refuses it (the later steps are then not taken), true when it is to
    // be recorded.  Inline: it runs for every word of every document.
    template <WordStep... Steps>
    bool finish(std::string& word, WordRecipe<Steps...>) const;

    // Not empty, not a stop word, within MinWordLimit and MaxWordLimit,
    // and no run of digits, vowels or other letters longer than 60 bytes
    // and no byte repeated more than 100 times.  `folded` characters of
    // the word are the folding's own and do not count for the limits.
    bool acceptable(std::string_view word, long folded = 0) const;
    // Begins with a BeginCharacters byte, ends with an EndCharacters byte
    // and holds a word character.
    bool has_valid_ends(std::string_view word) const;

private:
    template <WordStep Step>
    bool take(std::string& word) const;

    // An ASCII byte of the set, or in a run that reads one byte a
    // character any byte of it.
    // fold_word_utf8, the characters it added noted.
    void fold_counted(std::string& word, bool strip_accents) const {
        const long before = static_cast<long>(count_characters(word));
        fold_word_utf8(word, strip_accents);
        folded_ += std::max(0L, static_cast<long>(count_characters(word)) - before);
    }
    bool strips(const CharacterSet& set, char c) const {
        const unsigned char byte = static_cast<unsigned char>(c);
        return (!utf8_ || byte < 0x80) && set.contains(byte);
    }

    const Settings& settings_;
    const StopWords& stop_words_;
    const bool utf8_;  // DocumentEncoding utf-8
    const bool strip_accents_;  // and IgnoreAccents yes
    mutable LanguageStemmer language_stemmer_;  // and StemmingLanguage: its work space changes per word
    const bool accents_after_stem_;  // both: accents come off after the stemmer
    // Characters the folding of the word being finished added ("ß" to
    // "ss", "İ" to "i" and a dot above); the word limits do not count them.
    mutable long folded_ = 0;
};

bool is_vowel(unsigned char c);

template <WordStep Step>
inline bool WordFinisher::take(std::string& word) const {
    if constexpr (Step == WordStep::ConvertEntities) {
        // Conversion changes only words holding a '&', so the acceptance
        // test that guards it is needed only for those.  A word read as
        // UTF-8 had its references decoded as it was gathered: a '&' left
        // in it is text ("&amp;eacute;" is the word "&eacute"), as in a run
        // reading one byte a character.
        if (!utf8_ && has_ampersand(word) && acceptable(word))
            convert_entities_in_place(word, settings_.max_word_limit);
        return true;
    } else if constexpr (Step == WordStep::FoldCase) {
        if (utf8_)
            fold_counted(word, strip_accents_ && !accents_after_stem_);
        else
            fold_lower_in_place(word);
        return true;
    } else if constexpr (Step == WordStep::StripIgnoredLast) {
        while (!word.empty() && strips(settings_.ignore_last_char, word.back())) word.pop_back();
        return true;
    } else if constexpr (Step == WordStep::StripIgnoredFirst) {
        std::size_t n = 0;
        while (n < word.size() && strips(settings_.ignore_first_char, word[n])) ++n;
        word.erase(0, n);
        return true;
    } else if constexpr (Step == WordStep::Stem) {
        if (language_stemmer_.active())
            language_stemmer_.stem(word);
        else if (settings_.use_stemming)
            stem_word(word);
        return true;
    } else if constexpr (Step == WordStep::StripAccents) {
        if (accents_after_stem_) fold_counted(word, true);
        return true;
    } else if constexpr (Step == WordStep::Accept) {
        return has_valid_ends(word) && acceptable(word, folded_);
    } else {
        static_assert(Step == WordStep::RejectEmpty, "every step has its case");
        return !word.empty();
    }
}

template <WordStep... Steps>
inline bool WordFinisher::finish(std::string& word, WordRecipe<Steps...>) const {
    folded_ = 0;
    return (take<Steps>(word) && ...);
}

}  // namespace fyndo
