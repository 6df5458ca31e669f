// search/search.cpp — the search driver: one pass per index file (header,
// tables, query preparation, evaluation, ranked output).
#include "search/search.h"

#include "config/settings.h"
#include "indexfile/codec.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/index_mode.h"
#include "vocabulary/stop_words.h"
#include "search/evaluate.h"
#include "indexfile/index_reader.h"
#include "search/properties.h"
#include "search/query.h"
#include "search/ranking.h"
#include "indexfile/positions_file.h"
#include "support/language_stemmer.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fyndo {

namespace {

// Ends the answer with its "err:" line.
[[noreturn]] void end_search(Error::Cause cause, const std::string& line) { throw Error::answer_ended(cause, line); }

// The settings a file's documents were read with, as far as the search
// knows them: its own, with the encoding, accents and stemming language of
// the file's mode (the query words are stemmed by the evaluator, accents
// left to it when they come off after the stemmer).
Settings word_settings(const Settings& settings, const IndexMode& mode) {
    Settings read = settings;
    read.document_encoding = mode.encoding;
    read.ignore_accents = mode.accents_ignored;
    read.stemming_language = mode.stemming_language;
    read.use_stemming = false;
    return read;
}

}  // namespace

void copy_index_header(IndexFile& file, AnswerSink& sink) {
    IndexReader(file).copy_header([&sink](const std::string& piece) { sink.header_text(piece); });
}

std::size_t count_hits(const HitList& list) { return list.hits.size(); }

float rank_scale(long long highest_rank) {
    if (highest_rank == 0) return 1000.0f;
    return static_cast<float>(1000.0 / static_cast<double>(highest_rank));
}

int scaled_rank(long long rank, float scale) {
    double value = static_cast<double>(rank) * static_cast<double>(scale);
    if (value >= 999.0) return 1000;  // the truncated value is above 998
    if (value < 1.0) return 1;
    return static_cast<int>(value);
}

void Search::report_hits(HitList& list, float scale, IndexReader& reader, long limit, AnswerSink& sink) {
    // The hits stay in place; their places are ordered.
    std::vector<std::pair<long long, std::size_t>> order(list.hits.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = {list.hits[k].rank, k};
    std::stable_sort(order.begin(), order.end(),
                     [&list](const std::pair<long long, std::size_t>& a, const std::pair<long long, std::size_t>& b) {
                         if (a.first != b.first) return a.first > b.first;
                         return list.hits[a.second].tie < list.hits[b.second].tie;
                     });
    std::size_t shown = order.size();
    if (remaining_hits_ >= 0) shown = std::min(shown, static_cast<std::size_t>(remaining_hits_));
    if (limit > 0) shown = std::min(shown, static_cast<std::size_t>(limit));
    // The records of the hits shown are read in the order they lie in the
    // file, so that neighbours come from one read.
    std::vector<std::pair<long, std::size_t>> in_file_order(shown);
    for (std::size_t i = 0; i < shown; ++i)
        in_file_order[i] = {reader.record_offset(list.hits[order[i].second].file_number), order[i].second};
    std::sort(in_file_order.begin(), in_file_order.end());
    for (const auto& place : in_file_order) {
        RankedHit& ranked = list.hits[place.second];
        long after = 0;
        ranked.record_line = reader.file_record(ranked.file_number, &after);
        std::size_t newline = ranked.record_line.find('\n');
        if (newline != std::string::npos) ranked.record_line.resize(newline);
        ranked.property_position = after;
    }
    Hit hit;
    for (std::size_t i = 0; i < shown; ++i) {
        RankedHit& ranked = list.hits[order[i].second];
        hit.rank = scaled_rank(ranked.rank, scale);
        hit.record_line = std::move(ranked.record_line);
        if (!display_.empty()) hit.properties = display_.values(ranked.property_position, reader.file());
        sink.hit(hit);
        if (remaining_hits_ > 0) --remaining_hits_;
    }
}

void Search::run(const SearchRequest& request, AnswerSink& sink) {
    stop_words_ = StopWords::from_settings(settings_);
    meta_names_.clear();
    for (const MetaNameEntry& entry : settings_.meta_names) meta_names_.push_back(entry.name);
    display_ = DisplayList(request.display_properties);
    remaining_hits_ = request.max_hits > 0 ? request.max_hits : -1;
    previous_query_ = QueryTree();
    try {
        search_files(request, sink);
    } catch (const Error& ending) {
        if (ending.kind() != Error::Kind::answer_ended) throw;
        sink.error_line(ending);
        sink.end(ending.closes_answer());
    }
}

void Search::search_files(const SearchRequest& request, AnswerSink& sink) {
    const std::string& query_text = request.query;
    query_ = parse_query(query_text, settings_.max_word_limit);
    previous_query_ = query_;
    sink.format_line(FORMAT_LINE);
    if (until_zero(query_text).empty()) end_search(Error::Cause::no_search_words, "err: no search words specified");
    bool some_files = false;
    for (const std::string& name : request.index_files) {
        IndexFile file;
        if (!file.open(name)) {
            sink.open_failure(name, file.open_failure());
            end_search(Error::Cause::index_unopened, "err: could not open index file");
        }
        IndexReader reader(file, kept_ ? kept_->tables_of(file) : nullptr);
        if (!reader.is_index_file()) end_search(Error::Cause::unknown_format, "err: the index file format is unknown");
        sink.index_begins(name);
        Evaluator evaluator(reader, settings_, stop_words_, meta_names_, &sink);
        evaluator.state.stemming = reader.stemming_flag();
        const IndexMode mode = reader.mode();
        // A language this program's stemmers do not know: a file of another make.
        if (!mode.stemming_language.empty() && stemming_language_name(mode.stemming_language) != mode.stemming_language)
            end_search(Error::Cause::unknown_format, "err: the index file format is unknown");
        LanguageStemmer language_stemmer(mode.stemming_language);
        if (language_stemmer.active()) evaluator.state.language_stemmer = &language_stemmer;
        evaluator.state.accents_after_stem = language_stemmer.active() && mode.accents_ignored;
        evaluator.state.utf8 = mode.encoding == DocumentEncoding::Utf8;
        reader.copy_header([&sink](const std::string& piece) { sink.header_text(piece); });
        // The word positions file of the same run, when the index has one.
        PositionsFile positions;
        std::unique_ptr<Bm25Ranking> ranking;
        const std::string positions_stamp = reader.positions_stamp();
        std::string positions_note;  // why an index with word positions is ranked without them
        if (!positions_stamp.empty() && request.ranking != RankingChoice::classic) {
            const PositionsFile::Open opened = positions.open(name + POSITIONS_SUFFIX, positions_stamp);
            if (opened == PositionsFile::Open::missing || opened == PositionsFile::Open::other_run)
                positions_note = "# Ranking: stored ranks (the word positions file \"" + positions.path() + "\" " +
                                 (opened == PositionsFile::Open::missing ? "is missing" : "belongs to another run") +
                                 ")\n";
            if (opened == PositionsFile::Open::damaged)
                end_search(Error::Cause::damaged_positions,
                           "err: the word positions file \"" + positions.path() + "\" is damaged " + positions.damage());
            if (opened == PositionsFile::Open::ok) {
                ranking = std::make_unique<Bm25Ranking>(positions);
                evaluator.state.ranking = ranking.get();
                evaluator.state.positions_file = &positions;
            }
        }
        reader.load_offsets();
        if (!reader.sections_sound()) end_search(Error::Cause::damaged_index, "err: the index file is damaged");
        // Sound sections hold no file record exactly when the records end where they begin.
        if (reader.offset(FILE_RECORDS_ENTRY) == reader.offset(FILE_OFFSETS_ENTRY)) continue;
        some_files = true;
        reader.load_stop_words(stop_words_);
        reader.load_meta_names([this](const std::string& meta_name, bool) {
            if (!is_declared_meta_name(meta_names_, meta_name)) meta_names_.push_back(meta_name);
        });
        // The file offsets are read when a hit's record or the count of
        // files is first needed: a query that finds nothing never reads them.
        bool offsets_loaded = false;
        auto load_file_offsets = [&reader, &offsets_loaded] {
            if (offsets_loaded) return;
            offsets_loaded = true;
            reader.load_file_offsets();
            if (reader.file_offset_count() == 0 || !reader.file_offsets_inside_records()) end_search(Error::Cause::damaged_index, "err: the index file is damaged");
        };
        evaluator.state.load_file_offsets = load_file_offsets;

        // The query's words are read as the file's documents were.  A file
        // of UTF-8 documents holds its words folded by its mode: it takes
        // the query as typed, read so, and leaves what the next file starts
        // from as it was.
        const bool utf8 = mode.encoding == DocumentEncoding::Utf8;
        const QueryTree words = remove_stop_words(
            read_query_words(utf8 ? query_ : previous_query_, word_settings(settings_, mode)), stop_words_);
        if (words.empty()) end_search(Error::Cause::all_words_too_common, "err: all search words too common to be useful");
        sink.search_words(words.shown_tokens());
        if (!ranking) {
            if (!positions_note.empty())
                sink.header_text(positions_note);
            else if (request.ranking == RankingChoice::bm25)
                sink.header_text("# Ranking: stored ranks (the index has no word positions file of its run)\n");
            if (words.holds(QueryTree::Kind::phrase) || words.holds(QueryTree::Kind::near))
                sink.header_text("# Phrases and NEAR: words joined by \"and\" (ranked without word positions)\n");
        }
        QueryTree grouped = group_query(words);
        evaluator.set_query(grouped);
        display_.resolve(sink, reader, meta_names_);
        ResultList results = evaluator.evaluate();
        if (ranking && !ranking->finish(results))
            end_search(Error::Cause::damaged_positions,
                       "err: the word positions file \"" + positions.path() + "\" is damaged " + positions.damage());

        std::vector<const ResultEntry*> kept;
        for (const ResultEntry& entry : results)
            if (entry.structure & request.structure_filter) kept.push_back(&entry);
        if (!kept.empty()) load_file_offsets();
        HitList hits;
        hits.hits.resize(kept.size());
        for (std::size_t k = 0; k < kept.size(); ++k) {
            // A location naming a file the index does not hold.
            if (reader.record_offset(kept[k]->file_number) == 0)
                end_search(Error::Cause::damaged_index, "err: the index file is damaged");
            hits.hits[k].file_number = kept[k]->file_number;
            hits.hits[k].rank = kept[k]->rank;
            hits.highest_rank = std::max(hits.highest_rank, kept[k]->rank);
            hits.hits[k].tie = kept[k]->tie;
        }
        if (count_hits(hits) == 0) {
            sink.no_hits(evaluator.state.too_common ? "err: a word is too common" : "err: no results",
                         evaluator.state.too_common);
        } else {
            float scale = rank_scale(hits.highest_rank);
            sink.hit_count(count_hits(hits));
            report_hits(hits, scale, reader, request.max_hits_per_index, sink);
        }
        if (!utf8) previous_query_ = std::move(grouped);
    }
    if (!some_files) end_search(Error::Cause::no_documents, "err: the index file(s) is empty");
    sink.end(true);
}

}  // namespace fyndo
