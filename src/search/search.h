// search/search.h — running one query against index files and printing the
// plain-text answer: "#" header lines, "err:" lines, ranked hit lines with
// their display properties, and the closing ".".
#pragma once

#include "support/support.h"

#include <string>
#include <vector>

namespace fyndo {

class IndexFile;

// Prints the whole answer and returns, also after an "err:" line that ends
// it early (the run's status stays 0).
void search_indexes(const std::string& query_text, const StringList& index_files, int structure_filter);

// Copies the header lines after the format line to standard output; leaves
// the file at its start.
void copy_index_header(IndexFile& file);
// The tokens without their stop words.  An operand that loses its words
// (a stop word, "not the", "(the or of)") takes the operator that joined it
// with it, so the rest reads as it would without that operand; a list
// without stop words is returned whole.
StringList remove_stop_tokens(const StringList& tokens);

// One kept hit of the current index file.
struct RankedHit {
    std::string record_line;  // cut at its first newline
    long long rank = 0;
    long property_position = 0;
};
// The kept hits of one index file in insertion order (the order of the
// evaluated list), and the highest rank among them.
struct HitList {
    std::vector<RankedHit> hits;
    long long highest_rank = 0;
};
void insert_hit(HitList& list, long long rank, const std::string& record_line, long property_position);
std::size_t count_hits(const HitList& list);
// The printed value of a rank: scaled so that the highest rank gives 1000,
// truncated, then raised to 1000 above 998 and to 1 below 1.
int scaled_rank(long long rank, float scale);
float rank_scale(long long highest_rank);
// Prints the hit lines by descending rank, equal ranks in insertion order
// (counting settings.max_hits down).
void print_hits(HitList& list, float scale, IndexFile& file);

}  // namespace fyndo
