// search/query.h — turning a query text into the token list the evaluator
// reads: tokenizing, grouping every "not" operand and meta-name operand in
// parentheses.  Prefix wildcards are expanded by the evaluator of each
// index file.  There is no precedence: evaluation is left to right.
#pragma once

#include "support/support.h"

#include <string>
#include <string_view>

namespace fyndo {

// The word that no index holds; a wildcard without matches becomes it.
constexpr char NOT_A_WORD[] = "thisisnotaword";

// Splits the text (up to its first newline) into words, "(", ")" and "=".
// Words are folded to lower case and pass the entity conversion; "\=" puts
// a literal "=" into a word; a word's references are converted as
// MaxWordLimit (max_word_limit) bounds them.
StringList tokenize_query(const std::string& text, int max_word_limit);
// The tokens as an index file of documents read as UTF-8 holds its words:
// each word read as UTF-8 (a byte of no valid sequence, such as one a
// Latin-1 reference gave, as Windows-1252), its remaining references
// decoded, normalized to NFC and case-folded, and with strip_accents
// (IgnoreAccents) without combining marks.  "(", ")" and "=" stay.
StringList fold_tokens_utf8(const StringList& tokens, bool strip_accents);
// The nearness operator, typed in capitals: NEAR (within NEAR_DISTANCE
// words) or NEAR/n (within n).  Tokens of typed words are in lower case,
// so no word reads as it.
constexpr int NEAR_DISTANCE = 10;
bool is_near_token(std::string_view token);
int near_distance(std::string_view token);
// True exactly for "and", "or" and "not".
bool is_operator_word(const std::string& token);
// Wraps every "not" and its operand, and every name=operand, in parentheses.
StringList group_query(const StringList& tokens);
// The expansion of prefix wildcards against an index file is the
// Evaluator's (search/evaluate.h): it remembers where a match resumes.

}  // namespace fyndo
