// search/query.h — turning a query text into the token list the evaluator
// reads: tokenizing, grouping every "not" operand and meta-name operand in
// parentheses.  Prefix wildcards are expanded by the evaluator of each
// index file.  There is no precedence: evaluation is left to right.
#pragma once

#include "support/support.h"

#include <string>
#include <string_view>

namespace fyndo {

struct Settings;

// The word that no index holds; a wildcard without matches becomes it.
constexpr char NOT_A_WORD[] = "thisisnotaword";
// Opens the group that a query word becomes when the word reader cuts it
// into several words, as it cuts them in documents: "utf-8" becomes
// WORD_PIECES_OPEN "utf" "and" "8" ")".  Its first byte is "(", so it opens
// a group wherever "(" does; a typed query can never give it (a "(" always
// stands alone), and the answer shows it as "(".  The pieces are one
// operand: every one of them must be in the file.  (Where an index holds
// word positions, this group is also where the pieces are to stand next to
// each other, in order.)
constexpr char WORD_PIECES_OPEN[] = "(pieces";

// Splits the text (up to its first newline) into words, "(", ")" and "=".
// Words are folded to lower case and pass the entity conversion; "\=" puts
// a literal "=" into a word; a word's references are converted as
// MaxWordLimit (max_word_limit) bounds them.
StringList tokenize_query(const std::string& text, int max_word_limit);
// Reads each word of the tokens as documents' words are read (the run's
// word characters, Begin/End and IgnoreFirst/IgnoreLast rules, word limits,
// case folding; word_settings.document_encoding and ignore_accents are the
// index file's): a word that reads as itself stays as it is, one that reads
// as one other word becomes it, one that reads as several becomes their
// WORD_PIECES_OPEN group, and one that reads as none (no word characters,
// too long) stays as it is, found nowhere.  A piece that is an operator word
// is left out (the evaluator would read it as one).  In prefix* the text
// before the star is read so, its last piece keeping the star when the text
// ends inside it; a token that begins with "*", "(", ")", "=", the
// operators and a meta name before "=" are kept.  Stemming is left to the
// evaluator.  In a file of documents read as UTF-8 a word is read as UTF-8
// (a byte of no valid sequence, such as one a Latin-1 reference gave, as
// Windows-1252), its remaining references decoded, normalized to NFC and
// case-folded, and with ignore_accents without combining marks (unless
// word_settings.stemming_language is set: the evaluator takes them off
// after stemming; a prefix loses them here); a word kept as it is comes
// out so folded.
StringList read_query_words(const StringList& tokens, const Settings& word_settings);
// The tokens as the answer shows them: WORD_PIECES_OPEN as "(".
StringList shown_query_tokens(const StringList& tokens);
// True for "(" and WORD_PIECES_OPEN: a token that opens a group.
inline bool opens_group(const std::string& token) { return !token.empty() && token[0] == '('; }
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
