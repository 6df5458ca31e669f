// search/query.h — turning a query text into the token list the evaluator
// reads: tokenizing, grouping every "not" operand and meta-name operand in
// parentheses, and expanding prefix wildcards into "or" lists of the words
// of one index file.  There is no precedence: evaluation is left to right.
#pragma once

#include "support/support.h"

#include <string>

namespace fyndo {

class IndexFile;

// The word that no index holds; a wildcard without matches becomes it.
constexpr char NOT_A_WORD[] = "thisisnotaword";

// Splits the text (up to its first newline) into words, "(", ")" and "=".
// Words are folded to lower case and pass the entity conversion; "\=" puts
// a literal "=" into a word.
StringList tokenize_query(const std::string& text);
// True exactly for "and", "or" and "not".
bool is_operator_word(const std::string& token);
// Wraps every "not" and its operand, and every name=operand, in parentheses.
StringList group_query(const StringList& tokens);
// Replaces each prefix* token by "( w1 or w2 ... )" over the index file's
// words that begin with the prefix, or by NOT_A_WORD when none does.
StringList expand_wildcards(const StringList& tokens, IndexFile& file);
// The next word of the index file that begins with prefix (the first one when
// not continuing), or NOT_A_WORD.  Continuing resumes after the last match.
std::string next_prefix_match(const std::string& prefix, IndexFile& file, bool continuing);

}  // namespace fyndo
