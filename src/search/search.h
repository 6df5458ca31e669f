// search/search.h — running one query against a set of index files and
// reporting the answer to an AnswerSink: the header lines of each file, its
// search words, its ranked hits with their display properties, the "err:"
// lines and the end.
#pragma once

#include "vocabulary/stop_words.h"
#include "search/answer.h"
#include "search/properties.h"
#include "search/query_tree.h"
#include "support/support.h"

#include <string>
#include <vector>

namespace fyndo {

class IndexFile;
class IndexReader;
class KeptIndexes;
struct HitList;
struct Settings;

// A search over a set of index files.  It owns what the search learns on
// its way: the stop words and the meta names (the configured ones, then
// each file's), the display list, the hits still to report and the tokens the next file
// starts from.  Searches share nothing but the settings they read (and the
// kept tables of the index files, when given), so each request can have
// its own.
class Search {
public:
    explicit Search(const Settings& settings, KeptIndexes* kept = nullptr) : settings_(settings), kept_(kept) {}

    // Reports the whole answer to sink and returns, also after an "err:"
    // line that ends it early.  Errors that end the run are thrown (Error).
    void run(const SearchRequest& request, AnswerSink& sink);

private:
    void search_files(const SearchRequest& request, AnswerSink& sink);
    // Reports the hits by descending rank, equal ranks in insertion order,
    // counting the hits still to report down, at most `limit` of them when
    // it is above 0; reads the records of those it reports.
    void report_hits(HitList& list, float scale, IndexReader& reader, long limit, AnswerSink& sink);

    const Settings& settings_;
    KeptIndexes* kept_;  // null: every file's tables read anew
    StopWords stop_words_;
    StringList meta_names_;  // the configured meta names, then each file's
    DisplayList display_;
    long remaining_hits_ = -1;    // -1: no limit
    QueryTree previous_query_;  // the previous file's grouped query
    QueryTree query_;           // the query as typed
};

// Reports the header lines after the format line; leaves the file at its
// start.
void copy_index_header(IndexFile& file, AnswerSink& sink);

// One kept hit of the current index file; its record is read when it is
// reported.
struct RankedHit {
    long file_number = 0;
    long long rank = 0;
    std::string record_line;  // cut at its first newline
    long property_position = 0;
    std::uint32_t tie = 0;  // among equal ranks, the lower first (ResultEntry::tie)
};
// The kept hits of one index file in insertion order (the order of the
// evaluated list), and the highest rank among them.
struct HitList {
    std::vector<RankedHit> hits;
    long long highest_rank = 0;
};
std::size_t count_hits(const HitList& list);
// The printed value of a rank: scaled so that the highest rank gives 1000,
// truncated, then raised to 1000 above 998 and to 1 below 1.
int scaled_rank(long long rank, float scale);
float rank_scale(long long highest_rank);

}  // namespace fyndo
