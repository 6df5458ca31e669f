// search/evaluate.h — evaluating a prepared token list against one index
// file: word lookups in the sorted word section, and the combining of hit
// lists by "and" (weighted running mean of ranks), "or" (sum) and "not"
// (every other file at rank 1000).  Reading goes strictly left to right.
#pragma once

#include "search/word_scan.h"
#include "support/support.h"

#include <string>
#include <vector>

namespace fyndo {

class IndexFile;
class IndexReader;

// One hit during evaluation.
struct ResultEntry {
    long file_number = 0;
    long long rank = 0;
    int structure = 0;
};
// Order matters: it decides the order of hits of equal rank.
using ResultList = std::vector<ResultEntry>;

enum class PendingOperator { none, op_and, op_or };

// What the evaluation knows of the current index file; the driver sets it
// before each evaluation.
struct EvaluationState {
    int stemming = 0;         // the file's words were stemmed: stem query words too
    bool too_common = false;  // a query word was a stop word
    long file_count = -1;     // the file's record count, -1 until counted
    // The tables of the file searched: its section offsets, file records and
    // meta numbering.  Set by the search with the file; until the evaluation
    // takes the reader as a parameter it is reached through here.
    IndexReader* reader = nullptr;
    WordScan scan;  // where scans of the file's word section resume
};
extern EvaluationState evaluation;

// The token list the evaluator consumes from the front, and its position.
extern StringList query_tokens;
extern std::size_t query_position;

// An answer that ends before its last index file: thrown inside the search
// and caught by search_indexes, which prints the last line and returns.
struct AnswerEnded {
    std::string line;    // the "err:" line, without its newline
    bool closed = true;  // the answer's "." line follows; the line starts a line of its own
};

// Evaluates one level of query_tokens.  With stop_after_one the level ends
// after its first word operand.  An undeclared meta name ends the answer
// with the metaName error line and no "." line (AnswerEnded).
ResultList evaluate_query(IndexFile& file, bool stop_after_one, int meta_number);
// The word's locations carrying meta_number, in entry order; the scan starts
// at the file's current position and ends at the first greater word or the
// end of the word section.
ResultList read_word_locations(const std::string& word, IndexFile& file, int meta_number);

// Files in both lists; rank (n * left + right) / (n + 1) with n at least 1,
// structure bits in both.  Left order, then right order per left entry.
ResultList and_results(const ResultList& left, const ResultList& right, int and_count);
// Files in either list once; ranks added, structures joined.  Ordered by the
// 101 buckets of the file numbers' decimal text, within a bucket the file
// merged last first.  An empty side gives the other list unchanged.
ResultList or_results(const ResultList& left, const ResultList& right);
// Every file of the index not in operand, in file order, rank 1000,
// structure 127.
ResultList not_results(const ResultList& operand, IndexFile& file);
void append_result(ResultList& list, long file_number, long long rank, int structure);

}  // namespace fyndo
