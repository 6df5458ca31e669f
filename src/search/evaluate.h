// search/evaluate.h — evaluating a prepared token list against one index
// file: word lookups in the sorted word section, and the combining of hit
// lists by "and" (weighted running mean of ranks), "or" (sum) and "not"
// (every other file at rank 1000).  Reading goes strictly left to right.
#pragma once

#include "search/query_tree.h"
#include "search/word_scan.h"
#include "support/support.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace fyndo {

class AnswerSink;
class Bm25Ranking;
class PositionsFile;
class IndexFile;
class IndexReader;
class LanguageStemmer;
class StopWords;
struct Settings;

// One hit during evaluation.
struct ResultEntry {
    long file_number = 0;
    long long rank = 0;
    int structure = 0;
    // Among hits of equal rank, the lower comes first (the ranking by word
    // positions puts the file's length here; otherwise 0, and hits of equal
    // rank keep the list's order).
    std::uint32_t tie = 0;
};
// Order matters: it decides the order of hits of equal rank.
using ResultList = std::vector<ResultEntry>;


// What the evaluation knows of the current index file; the search sets it
// before each evaluation.
struct EvaluationState {
    int stemming = 0;         // the file's words were stemmed: stem query words too
    bool utf8 = false;        // the file's documents were read as UTF-8 ("# Encoding: UTF-8")
    LanguageStemmer* language_stemmer = nullptr;  // by this stemmer (StemmingLanguage), not the English one
    bool accents_after_stem = false;  // and "# Accents: ignored": accents come off after that stemmer
    bool too_common = false;  // a query word was a stop word
    long file_count = -1;     // the file's record count, -1 until counted
    // Reads the file offsets when they are not yet loaded (the search reads
    // them only when a record or the count is needed); once it has run, the
    // record count is the count of file offsets.  Unset, the records are
    // walked to count them.
    std::function<void()> load_file_offsets;
    // With the file's word positions: words are scored by it, "and" adds
    // scores, "not" only filters (its files score 0), and phrases are
    // tested on the positions.  Without, ranks are the stored ones and a
    // phrase is its words joined by "and".
    Bm25Ranking* ranking = nullptr;
    PositionsFile* positions_file = nullptr;  // the ranking's, for the message on damage
};

// The tables an "or" merge works with: the merge-table bucket of each file
// number, and the place of each file number in the merge under way.  File
// numbers of real indexes are small and dense: plain tables serve them;
// others go through a hash table.
class MergeTables {
public:
    static constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);

    // The merge-table bucket of a file number: the hash of its decimal text.
    unsigned bucket(long file_number);
    // The place of a file number in the current merge; NO_SLOT when absent.
    // Every user puts the slots it set back to NO_SLOT.  Allocates nothing
    // for a file number whose slot is set.
    std::size_t& slot(long file_number);
    // Files in either list once; see or_results below.
    ResultList or_results(const ResultList& left, const ResultList& right);

private:
    std::vector<short> bucket_cache_;
    std::vector<std::size_t> dense_slots_;
    std::unordered_map<long, std::size_t> sparse_slots_;
    // Scratch of or_results: merged entries in order of first merge, with
    // their merge-table bucket.
    std::vector<ResultEntry> merged_;
    std::vector<unsigned char> bucket_of_merged_;
};

// The meta names a search knows: a name outside them in a query ends the
// answer, and a -p name outside them ends the run.
bool is_declared_meta_name(const StringList& meta_names, const std::string& name);

// The evaluation of queries against one index file whose tables the search
// has loaded into the reader.  Each index file searched gets its own;
// evaluators share nothing, so several can be at work at once.
class Evaluator {
public:
    // meta_names: the names the search knows (is_declared_meta_name).  At
    // verbosity 4 the word lookups report each location they find to
    // diag_sink, when there is one.
    Evaluator(IndexReader& reader, const Settings& settings, const StopWords& stop_words,
              const StringList& meta_names, AnswerSink* diag_sink = nullptr);

    EvaluationState state;

    // Expands the wildcards of a grouped query against this file and makes
    // the result the query to evaluate.
    void set_query(const QueryTree& grouped);
    // The query to evaluate as it is (no wildcard expansion).
    void set_tree(QueryTree tree);
    const QueryTree& tree() const { return reading_.tree(); }

    // Evaluates the query as its QueryReading (search/query_tree.h) reads
    // it: left to right, as the reading's levels and items say.  An
    // undeclared meta name ends the answer with the metaName error line and
    // no "." line (Error::answer_ended).
    ResultList evaluate();
    // The word's locations carrying meta_number, in entry order; the scan
    // starts at the file's current position and ends at the first greater
    // word or the end of the word section.
    ResultList read_word_locations(const std::string& word, int meta_number);
    // Every file of the index not in operand, in file order, rank 1000,
    // structure 127.
    ResultList not_results(const ResultList& operand);

    // Replaces each prefix* node by "( w1 or w2 ... )" over the file's words
    // that begin with the prefix, or by NOT_A_WORD when none does (also a
    // meta name or a group's opening token with a star: the tree is read
    // again from the tokens that come out).
    QueryTree expand_wildcards(const QueryTree& tree);
    // The next word of the file that begins with prefix (the first one when
    // not continuing), or NOT_A_WORD.  Continuing resumes after the last match.
    std::string next_prefix_match(const std::string& prefix, bool continuing);

private:
    class OrRun;
    struct Accumulated;
    void combine_into(Accumulated& accumulated, ResultList operand, PendingOperator op, int and_count);
    void search_word(Accumulated& accumulated, PendingOperator op, std::string word, int meta_number,
                     int and_count, bool negated);
    // The files of one word (stemmed when the file is), scored when ranked;
    // `found` false when the index does not hold it.
    ResultList word_results(std::string word, int meta_number, bool negated, bool& found, bool& stop_word,
                            bool score = true);
    // Gives each entry of `list` (files holding every word) the sum of the
    // words' scores.
    void score_words(const std::vector<std::string>& forms, int meta_number, bool negated, ResultList& list);
    void search_phrase(Accumulated& accumulated, PendingOperator op, const std::string& token, int meta_number,
                       int and_count, bool negated);
    // Words joined by NEAR: nodes first, first + 2, ... up to last.
    void search_near(Accumulated& accumulated, PendingOperator op, std::size_t first, std::size_t last,
                     int meta_number, int and_count, bool negated);
    // The word as the file holds it: stemmed when the file's words are.
    std::string lookup_form(std::string word) const;
    // The files of all the words (stop words left out), joined by "and" as a
    // group would join them; kept: the lookup forms of the words used, with
    // their places (index among `words`).
    ResultList all_words(const StringList& words, int meta_number, bool negated, std::vector<std::string>& kept,
                         std::vector<int>& places, bool score = true);
    [[noreturn]] void positions_damaged();
    void report_diag(long file_number, const std::string& word, long long rank);
    long word_start(const std::string& word);
    long ungrouped_start(unsigned char first);

    IndexReader& reader_;
    IndexFile& file_;
    const Settings& settings_;
    const StopWords& stop_words_;
    const StringList& meta_names_;
    AnswerSink* diag_sink_;
    WordScan scan_;  // where scans of the file's word section resume
    QueryReading reading_;  // the query, read
    long prefix_resume_position_ = -1;  // where the next continuing prefix match resumes; -1: none
    std::map<unsigned char, long> ungrouped_starts_;  // ungrouped_start's answers for this file
    MergeTables merge_tables_;
};

// Files in both lists; rank (n * left + right) / (n + 1) with n at least 1,
// structure bits in both.  Left order, then right order per left entry.
ResultList and_results(const ResultList& left, const ResultList& right, int and_count, bool add_ranks = false);
// Files in either list once; ranks added, structures joined.  Ordered by the
// 101 buckets of the file numbers' decimal text, within a bucket the file
// merged last first.  An empty side gives the other list unchanged.  (With
// tables of its own; an evaluator uses its MergeTables.)
ResultList or_results(const ResultList& left, const ResultList& right);
void append_result(ResultList& list, long file_number, long long rank, int structure);

}  // namespace fyndo
