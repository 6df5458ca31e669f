// search/query.h — the steps that make a typed query the tree the evaluator
// reads (search/query_tree.h): tokenizing and parsing it once, then for
// each index file reading its words as the file's documents were read,
// removing stop words, and grouping every "not" operand and meta-name
// operand in parentheses.  Prefix wildcards are expanded by the evaluator
// of each index file.  There is no precedence: evaluation is left to right.
#pragma once

#include "search/query_tree.h"
#include "support/support.h"

#include <string>

namespace fyndo {

struct Settings;
class StopWords;

// Splits the text (up to its first newline) into words, "(", ")" and "=".
// Words are folded to lower case and pass the entity conversion; "\=" puts
// a literal "=" into a word; a word's references are converted as
// MaxWordLimit (max_word_limit) bounds them.
StringList tokenize_query(const std::string& text, int max_word_limit);
// The tree of the text's tokens.
QueryTree parse_query(const std::string& text, int max_word_limit);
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
QueryTree read_query_words(const QueryTree& tree, const Settings& word_settings);
// Wraps every "not" and its operand, and every name=operand, in
// parentheses.  The rule reads the nodes in order, as their tokens come:
// from a "not" (or a name "=", or an "=") to the first node outside the
// parentheses met since, which the ")" follows; the "not" test first, so a
// node that ends a not operand leaves an open meta group open.  Grouping a
// grouped tree again adds one more pair around each group it made.
QueryTree group_query(const QueryTree& tree);
// Removes the stop words, together with what would be left without an
// operand.  Reads the tree as groups of operands: operands combined left to
// right, "and"/"or" before the operand they bring in, "not" and name "="
// taking the operand that follows, a group one operand.  An operand is
// emptied when it is a stop word, a "not" or a qualifier of an emptied
// operand, or a group whose operands were all emptied.  An emptied operand
// goes with the operators in front of it; the first operand of a level,
// which has none, takes the operators after it.  A level left with no
// operand loses its operators too.  Nothing else is touched, so a tree
// without stop words comes out whole; a ")" that closes no group ends the
// top level, and what follows it is read as a level of its own.
QueryTree remove_stop_words(const QueryTree& tree, const StopWords& stop_words);
// The expansion of prefix wildcards against an index file is the
// Evaluator's (search/evaluate.h): it remembers where a match resumes.

}  // namespace fyndo
