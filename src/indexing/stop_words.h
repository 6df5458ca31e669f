// indexing/stop_words.h — the process-wide stop-word table.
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

namespace fyndo {

struct Settings;

void add_stop_word(std::string_view word);
bool is_stop_word(std::string_view word);
void add_builtin_stop_words();
// Adds the IgnoreWords of the configuration in the order they were given (a
// value holding FyndoDefault adds the built-in list at its place).
void add_configured_stop_words(const Settings& settings);
// Chain 0 to 100, each from its most recently added word.
std::vector<std::string> stop_words_in_table_order();
// Marks every word with at least count_limit locations and a share of at
// least percent_limit percent of the files as a stop word; returns how many.
long remove_common_words(long file_count, int percent_limit, int count_limit);
// The words removed as very common that were not stop words before.
const std::vector<std::string>& removed_words();
void clear_stop_words();

}  // namespace fyndo
