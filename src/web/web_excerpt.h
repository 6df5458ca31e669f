// web/web_excerpt.h — the excerpt under a hit: a short piece of the text
// the index read (tags, the title, scripts and styles removed, character
// references decoded) around its best passage, the place where the most
// distinct query words stand closest together, with the words that match
// marked: a document word matches when, finished as the indexer finishes
// words (case folded, accents too with IgnoreAccents, stemmed when the
// index is stemmed), it is a query word or begins with a query word that
// ends in "*".
#pragma once

#include "config/settings.h"
#include "vocabulary/stop_words.h"
#include "vocabulary/word_finish.h"
#include "support/support.h"

#include <array>
#include <bitset>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fyndo {

// Bytes of a document read for its excerpt: first the start, then, each
// time no passage in what was read holds every query word in prose, four
// times as much, up to the most.
constexpr std::size_t EXCERPT_FIRST_BYTES = 16 * 1024;
constexpr std::size_t EXCERPT_READ_BYTES = 256 * 1024;
// The excerpt's length.
constexpr std::size_t EXCERPT_BYTES = 240;

// A piece of an excerpt; marked pieces are query words.
struct ExcerptPiece {
    std::string text;
    bool marked = false;
};
using Excerpt = std::vector<ExcerptPiece>;

// The words an excerpt marks: the query's words as the search reads them
// (a QueryReading: no operators, parentheses, META names before "="), the words
// of its phrases and NEAR rows one by one; a word ending in "*" marks the
// words it begins.
StringList excerpt_words(const std::string& understood_query);

// The readable text of a document's bytes: tags, comments, scripts, styles
// and the title removed, references decoded, UTF-8 (a byte that is no part
// of a valid sequence taken as Latin-1), white space runs as one space.
std::string document_text(std::string_view bytes);

// The readable text of a document made as more of its bytes are read, each
// byte read once: when the bytes read are the whole document, the text is
// document_text's of them; before, it is the text up to the last place that
// the bytes not yet read cannot change (a tag, a reference, a character cut
// by the end of what was read wait for more).  Each text begins with the
// one before.
class DocumentText {
public:
    // `bytes`: the document's first bytes, at least as many as the last
    // call's; `whole`: all of it.
    void read(std::string_view bytes, bool whole);
    std::string_view text() const;

private:
    void read_window(std::string_view bytes, bool whole);

    std::size_t read_ = 0;   // bytes taken
    std::string text_;       // its last byte may be a space that is not part of text() yet
    bool after_space_ = true;
    std::unique_ptr<char[]> scratch_;  // where a read writes its text first
    std::size_t scratch_size_ = 0;
};

// Tells which query word a document word matches.
class ExcerptMatcher {
public:
    // `words` as excerpt_words gives them; the settings say how words are
    // finished (the stemmer of a stemmed index included).
    ExcerptMatcher(const Settings& settings, const StringList& words);
    // The number of the query word that `word` matches, -1 for none; *kept
    // (when given) receives the part of `word` the indexer reads, from its
    // first byte to past its last, the IgnoreFirstChar and IgnoreLastChar
    // bytes at its ends left out.
    int match(std::string_view word, std::pair<std::size_t, std::size_t>* kept = nullptr) const;
    bool empty() const { return words_.empty(); }
    std::size_t size() const { return words_.size(); }
    // Whether a byte can stand in a word.
    bool is_word_byte(unsigned char c) const { return word_bytes_[c]; }
    const std::array<bool, 256>& word_bytes() const { return word_bytes_; }
    // The first bytes of the words that may_match lets through (and of no
    // word that matches none of which may_match cannot tell): a query
    // word's first byte in either case, every byte that is not ASCII, and
    // those of IgnoreFirstChar.
    const std::array<bool, 256>& first_bytes() const { return first_bytes_; }
    // False for most words that match none, at once: those that begin with
    // two ASCII bytes that no query word begins with (in either case).
    bool may_match(std::string_view word) const {
        return word.size() < 2 || static_cast<unsigned char>(word[0]) >= 0x80 ||
               static_cast<unsigned char>(word[1]) >= 0x80 ||
               lead_pairs_[static_cast<unsigned char>(word[0]) * 128u + static_cast<unsigned char>(word[1])] ||
               settings_.ignore_first_char.contains(static_cast<unsigned char>(word[0]));
    }

private:
    const Settings& settings_;
    StopWords no_stop_words_;
    WordFinisher finisher_;
    std::vector<std::string> words_;  // finished, "*" taken off
    std::vector<bool> prefix_;        // the word ended in "*"
    std::vector<std::string> leads_;  // the first two bytes of each word, folded
    std::bitset<128 * 128> lead_pairs_;  // the first two bytes of the leads, either case (one: any second)
    std::array<bool, 256> word_bytes_{};
    std::array<bool, 256> first_bytes_{};
};

// The excerpt of `text` around its best passage; empty when no word matches.
// *complete (when given) tells whether that passage holds every query word
// in prose.
Excerpt make_excerpt(std::string_view text, const ExcerptMatcher& matcher, bool* complete = nullptr);

// make_excerpt on a text that grows: each call's text begins with the last
// call's, and only what it adds is scanned for words.
class ExcerptScan {
public:
    explicit ExcerptScan(const ExcerptMatcher& matcher) : matcher_(matcher) {}
    // `whole`: no more text follows (until then a word at the end waits).
    Excerpt excerpt(std::string_view text, bool whole, bool* complete = nullptr);

private:
    struct Match {
        std::size_t begin, end;
        int word;
    };
    const ExcerptMatcher& matcher_;
    std::vector<Match> matches_;
    std::size_t scanned_ = 0;  // bytes of the text scanned for words
};

// The excerpt as HTML: pieces escaped, marked ones in <mark>.
std::string excerpt_html(const Excerpt& excerpt);

}  // namespace fyndo
