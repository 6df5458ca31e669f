// search/ranking.h — the ranking of an index with its word positions file:
// a BM25F score per word (term frequency that saturates, inverse document
// frequency, each part's length set against the average length of that
// part, parts weighted title above headings above emphasis above the
// rest), summed over the words a file matches; a bonus for query words
// that stand close together; ties broken by the shorter file, then by the
// file number.  Phrases and nearness are tested on the positions too.
#pragma once

#include "indexfile/positions_file.h"
#include "search/evaluate.h"

#include <string>
#include <vector>

namespace fyndo {

// The settings of the score.  They are general: chosen once for documents of
// every kind, not for particular queries.
struct RankingWeights {
    double k1 = 1.2;
    double part_weight[PART_COUNT] = {6.0, 3.0, 1.5, 1.0};  // title, headings, emphasis, rest
    double part_b[PART_COUNT] = {0.5, 0.5, 0.5, 0.75};
    double meta_weight = 1.0, meta_b = 0.75;
    double proximity = 1.0;     // weight of the closeness bonus beside a word's score
    int proximity_window = 8;   // words apart at most for a pair to count
    std::size_t proximity_candidates = 100;  // files, best first, whose closeness is measured
    std::size_t proximity_terms = 8;         // the query's first words whose closeness counts
};

// A word of the query that found files, as the closeness bonus needs it.
struct RankedTerm {
    std::string word;
    int meta_number = 1;
    double idf = 0;
    std::vector<WordCounts> counts;  // ascending by file number
};

class Bm25Ranking {
public:
    Bm25Ranking(PositionsFile& positions, RankingWeights weights = RankingWeights());
    // Gives each entry of a word's list (as the index found it) its score
    // as a rank; remembers the word for the closeness bonus unless
    // `negated`.  False when the positions file is damaged.
    bool score_word(const std::string& word, int meta_number, ResultList& list, bool negated);
    // Keeps only the files where the words stand at the given offsets from
    // each other (offset[i] from the first word); within `slack` words of
    // those places when slack > 0 (nearness, either order).
    bool filter_phrase(const std::vector<std::string>& words, const std::vector<int>& offsets, int meta_number,
                       int slack, ResultList& list);
    // Adds the closeness bonus to the best files and puts the list in rank
    // order, ties by length, then file number.
    bool finish(ResultList& list);

private:
    bool term_positions(const RankedTerm& term, long file_number, std::vector<std::uint32_t>& out);
    double file_length(long file_number);

    PositionsFile& positions_;
    RankingWeights weights_;
    double averages_[PART_COUNT] = {};
    // The counts of a word; kept for the scores that follow with `keep`.
    bool counts_of_word(const std::string& word, int meta_number, std::vector<WordCounts>& counts, bool keep);
    void keep_found(const std::string& word, int meta_number, const std::vector<WordCounts>& counts);

    std::vector<RankedTerm> terms_;
    std::vector<WordCounts> scratch_counts_;
    struct Found {
        std::string word;
        int meta_number;
        std::vector<WordCounts> counts;
    };
    std::vector<Found> found_;  // the words scored last, a few
};

// Scores are kept as integer ranks in units of 1/RANK_UNITS.
constexpr double RANK_UNITS = 10000.0;

}  // namespace fyndo
