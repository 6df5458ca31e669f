// vocabulary/stop_words.h — stop-word tables.
// Stop words are neither indexed nor searched.  The configured IgnoreWords
// go in first, once the configuration files are read; the removal of very
// common words adds to the table after the last document, and a search and
// a merge add each index file's stop-word line.
// 101 chains by string_hash_101; the chain order is the order of the
// index file's stop-word line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/open_index.h"

#include <array>
#include <cstdint>
#include <deque>

namespace fyndo {

struct Settings;

// A set of stop words that remembers the order of the stop-word line:
// 101 chains by string_hash_101, each read from its most recently added
// word.  Moving keeps the words where they are; copying is not allowed.
class StopWords {
public:
    StopWords() = default;
    StopWords(StopWords&&) = default;
    StopWords& operator=(StopWords&&) = default;
    StopWords(const StopWords&) = delete;
    StopWords& operator=(const StopWords&) = delete;

    // The configured IgnoreWords, in the order given (a value holding
    // FyndoDefault adds the built-in list at its place).
    static StopWords from_settings(const Settings& settings);

    void add(std::string_view word);
    bool contains(std::string_view word) const;
    void add_builtin();
    void add_configured(const Settings& settings);
    // Chain 0 to 100, each from its most recently added word.
    std::vector<std::string> in_table_order() const;
    // Whether a word of that many locations (one per document and meta
    // name) is very common: at least count_limit of them, and a share of
    // at least percent_limit percent of the files.  Nothing is changed:
    // words may be tested on several threads at once.
    static bool is_common(long locations, long file_count, int percent_limit, int count_limit);
    // Makes a word that is_common found very common a stop word (it is
    // listed in removed_words() unless it was one before).
    void add_common(const std::string& word);
    // The words removed as very common that were not stop words before.
    const std::vector<std::string>& removed_words() const { return removed_; }
    void clear();

private:
    // The words live in storage_ (a deque never moves them, nor does a
    // move of the table), in order of adding, so the chains hold views.
    // Every document word is looked up in members_ when stop words are in
    // use.
    std::deque<std::string> storage_;
    std::array<std::vector<std::string_view>, 101> chains_;
    OpenIndex<> members_{512};  // over storage_
    std::vector<std::string> removed_;
};

}  // namespace fyndo
