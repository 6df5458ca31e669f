// search/evaluate.cpp — left-to-right evaluation of the token list, word
// lookups in the word section and the combining of hit lists.
#include "search/evaluate.h"

#include "config/settings.h"
#include "indexfile/codec.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "vocabulary/stemmer.h"
#include "support/language_stemmer.h"
#include "support/unicode.h"
#include "vocabulary/stop_words.h"
#include "vocabulary/word_records.h"
#include "search/answer.h"
#include "indexfile/index_reader.h"
#include "search/query.h"
#include "search/query_tree.h"
#include "search/ranking.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

namespace fyndo {

namespace {

constexpr long long RANK_SUM_LIMIT = 1LL << 50;

constexpr int ALL_STRUCTURE_BITS = 127;
constexpr long long NOT_RANK = 1000;

int compare_bytes(const std::string& a, const std::string& b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

constexpr int MERGE_BUCKETS = 101;
constexpr std::size_t NO_SLOT = MergeTables::NO_SLOT;
// File numbers of real indexes are small and dense: plain tables serve
// them; others go through a hash table.
constexpr long DENSE_FILE_NUMBERS = 1 << 20;

}  // namespace

unsigned MergeTables::bucket(long file_number) {
    if (file_number < 0 || file_number >= DENSE_FILE_NUMBERS) return number_hash_101(file_number);
    std::size_t n = static_cast<std::size_t>(file_number);
    if (n >= bucket_cache_.size()) bucket_cache_.resize(std::max(n + 1, bucket_cache_.size() * 2), -1);
    if (bucket_cache_[n] < 0) bucket_cache_[n] = static_cast<short>(number_hash_101(file_number));
    return static_cast<unsigned>(bucket_cache_[n]);
}

std::size_t& MergeTables::slot(long file_number) {
    if (file_number < 0 || file_number >= DENSE_FILE_NUMBERS)
        return sparse_slots_.try_emplace(file_number, NO_SLOT).first->second;
    std::size_t n = static_cast<std::size_t>(file_number);
    if (n >= dense_slots_.size()) dense_slots_.resize(std::max(n + 1, dense_slots_.size() * 2), NO_SLOT);
    return dense_slots_[n];
}

// A run of "or" operands folded into one list.  Rebuilding the list in
// merge-table order for each operand would cost the whole list per operand
// (a wildcard with thousands of matches is such a run); instead each bucket
// keeps its files as a sequence that grows at both ends, and one flag tells
// in which direction it is read.  An "or" reverses every bucket and puts its
// new files in front, in reverse order: with the flag that is an append at
// one end and a flip.  The list is built once, when something else needs it.
// Only one run is open at a time: it uses the merge slots of the file numbers.
class Evaluator::OrRun {
public:
    explicit OrRun(MergeTables& tables) : tables_(tables) {}
    OrRun(const OrRun&) = delete;
    OrRun& operator=(const OrRun&) = delete;
    // A run still open when the evaluation is abandoned gives its slots back.
    ~OrRun() { release_slots(); }

    bool open() const { return open_; }
    std::size_t size() const { return entries_.size(); }
    // Opens the run with a list in merge-table order, each file once.
    void start(ResultList list) {
        entries_ = std::move(list);
        for (auto& b : buckets_) {
            b.front.clear();
            b.back.clear();
        }
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            tables_.slot(entries_[i].file_number) = i;
            buckets_[tables_.bucket(entries_[i].file_number)].back.push_back(i);
        }
        reversed_ = false;
        open_ = true;
    }
    // The same as or_results(list so far, right).
    void add(const ResultList& right) {
        if (right.empty()) return;
        for (const ResultEntry& e : right) {
            std::size_t& slot = tables_.slot(e.file_number);
            if (slot == NO_SLOT) {
                slot = entries_.size();
                entries_.push_back(e);
                Bucket& b = buckets_[tables_.bucket(e.file_number)];
                (reversed_ ? b.front : b.back).push_back(slot);
                continue;
            }
            ResultEntry& m = entries_[slot];
            m.rank = std::min(m.rank + e.rank, RANK_SUM_LIMIT);
            m.structure |= e.structure;
        }
        reversed_ = !reversed_;
    }
    // The list in merge-table order; closes the run.
    ResultList take() {
        ResultList result;
        result.reserve(entries_.size());
        for (Bucket& b : buckets_) {
            // The sequence is the front part read backwards, then the back part.
            if (!reversed_) {
                for (std::size_t k = b.front.size(); k-- > 0;) result.push_back(entries_[b.front[k]]);
                for (std::size_t i : b.back) result.push_back(entries_[i]);
            } else {
                for (std::size_t k = b.back.size(); k-- > 0;) result.push_back(entries_[b.back[k]]);
                for (std::size_t i : b.front) result.push_back(entries_[i]);
            }
        }
        release_slots();
        open_ = false;
        return result;
    }

private:
    // Every entry's slot is set, so this allocates nothing.
    void release_slots() noexcept {
        for (const ResultEntry& e : entries_) tables_.slot(e.file_number) = NO_SLOT;
        entries_.clear();
    }

    MergeTables& tables_;
    struct Bucket {
        std::vector<std::size_t> front;  // stored in reverse
        std::vector<std::size_t> back;
    };
    std::vector<ResultEntry> entries_;
    Bucket buckets_[MERGE_BUCKETS];
    bool reversed_ = false;
    bool open_ = false;
};

// The running result of one query level: a plain list, or an open run of
// "or" operands.
struct Evaluator::Accumulated {
    ResultList list;
    std::unique_ptr<OrRun> run;

    bool in_run() const { return run && run->open(); }
    bool empty() const { return in_run() ? run->size() == 0 : list.empty(); }
    ResultList& materialized() {
        if (in_run()) list = run->take();
        return list;
    }
    void assign(ResultList value) {
        if (in_run()) run->take();
        list = std::move(value);
    }
};

bool is_declared_meta_name(const StringList& meta_names, const std::string& name) {
    return std::find(meta_names.begin(), meta_names.end(), name) != meta_names.end();
}

Evaluator::Evaluator(IndexReader& reader, const Settings& settings, const StopWords& stop_words,
                     const StringList& meta_names, AnswerSink* diag_sink)
    : reader_(reader),
      file_(reader.file()),
      settings_(settings),
      stop_words_(stop_words),
      meta_names_(meta_names),
      diag_sink_(diag_sink) {}

void Evaluator::set_query(const QueryTree& grouped) { set_tree(expand_wildcards(grouped)); }

void Evaluator::set_tree(QueryTree tree) { reading_ = QueryReading(std::move(tree)); }

void Evaluator::positions_damaged() {
    throw Error::answer_ended(Error::Cause::damaged_positions, "err: the word positions file \"" +
                                                                   state.positions_file->path() + "\" is damaged " +
                                                                   state.positions_file->damage());
}

void Evaluator::combine_into(Accumulated& accumulated, ResultList operand, PendingOperator op, int and_count) {
    if (op != PendingOperator::op_or) {
        accumulated.assign(and_results(accumulated.materialized(), operand, and_count, state.ranking != nullptr));
        return;
    }
    if (accumulated.in_run()) {
        accumulated.run->add(operand);
        return;
    }
    // An empty side gives the other list unchanged.
    if (operand.empty()) return;
    if (accumulated.list.empty()) {
        accumulated.list = std::move(operand);
        return;
    }
    if (!accumulated.run) accumulated.run = std::make_unique<OrRun>(merge_tables_);
    accumulated.run->start(merge_tables_.or_results(accumulated.list, operand));
    accumulated.list.clear();
}

void Evaluator::report_diag(long file_number, const std::string& word, long long rank) {
    long position = file_.tell();
    if (state.load_file_offsets) state.load_file_offsets();
    std::string path = record_line_path(reader_.file_record(file_number, nullptr));
    diag_sink_->diag(path, word, rank);
    file_.seek(position);
}

void append_result(ResultList& list, long file_number, long long rank, int structure) {
    list.push_back(ResultEntry{file_number, rank, structure});
}

ResultList Evaluator::read_word_locations(const std::string& word, int meta_number) {
    IndexFile& file = file_;
    ResultList found;
    long end = reader_.word_section_end();
    std::string entry_word;
    for (;;) {
        long entry = file.tell();
        if (entry >= end || !read_entry_word(file, end, entry_word)) return found;
        int order = compare_bytes(word, entry_word);
        if (order == 0) {
            scan_.note(word, entry);
            break;
        }
        if (order < 0) return found;
        if (!file.skip_past(0) || file.tell() >= end) return found;
    }
    // The colon is the byte in front of the first number.  A diagnostic
    // line reads the file elsewhere: the read pauses after its location.
    file.seek(file.tell() - 1);
    const bool diagnose = diag_sink_ && settings_.verbosity == 4;
    long diag_file = -1;
    long long diag_rank = 0;
    auto take = [&](const unsigned long long* numbers) {
        if (static_cast<int>(numbers[3]) != meta_number) return false;
        const long file_number = static_cast<long>(numbers[0]);
        const long long rank = static_cast<long long>(numbers[1]);
        append_result(found, file_number, rank, static_cast<int>(numbers[2]));
        if (!diagnose) return false;
        diag_file = file_number;
        diag_rank = rank;
        return true;
    };
    while (read_entry_locations<PackedBound::hold_at_search_limit>(file, end, take) == PackedStop::paused)
        report_diag(diag_file, word, diag_rank);
    return found;
}

// Where the entries of words with word's first byte begin: the start of its
// group; 0 when there is none (an empty word, as a stem can be, is in no
// index).
long Evaluator::word_start(const std::string& word) {
    if (word.empty()) return 0;
    const auto first = static_cast<unsigned char>(word[0]);
    int group = index_character_position(first);
    if (group < 0 && state.utf8) return ungrouped_start(first);
    return group < 0 ? 0 : reader_.offset(group);
}

// The group table has no entry for some first bytes a word of UTF-8
// documents can have (0xD7 begins every Hebrew letter).  The writer puts
// such words in their place in the word order all the same, without an
// offset, so those with one first byte stand together somewhere in the word
// section: the first of them is found by walking the entries from the
// section's start, once per byte and file.  0 when there is none.
long Evaluator::ungrouped_start(unsigned char first) {
    auto known = ungrouped_starts_.find(first);
    if (known != ungrouped_starts_.end()) return known->second;
    long found = 0;
    const long end = reader_.word_section_end();
    file_.seek(reader_.offsets_line_end());
    while (file_.tell() < end) {
        const long entry = file_.tell();
        const int c = file_.get();
        if (c == first) {
            found = entry;
            break;
        }
        if (c < 0 || !file_.skip_past(0)) break;
    }
    ungrouped_starts_.emplace(first, found);
    return found;
}

ResultList Evaluator::word_results(std::string word, int meta_number, bool negated, bool& found, bool& stop_word,
                                   bool score) {
    word = lookup_form(std::move(word));
    stop_word = stop_words_.contains(word) && !is_operator_word(word);
    long group_start = word_start(word);
    found = group_start != 0;
    if (!found) return ResultList();
    file_.seek(std::max(scan_.start_for(word), reader_.scan_start(word, group_start)));
    ResultList list = read_word_locations(word, meta_number);
    if (score && state.ranking && !state.ranking->score_word(word, meta_number, list, negated)) positions_damaged();
    return list;
}

void Evaluator::score_words(const std::vector<std::string>& forms, int meta_number, bool negated, ResultList& list) {
    ResultList scored;
    for (std::size_t w = 0; w < forms.size(); ++w) {
        ResultList one = list;
        if (!state.ranking->score_word(forms[w], meta_number, one, negated)) positions_damaged();
        if (w == 0) {
            scored = std::move(one);
            continue;
        }
        for (std::size_t i = 0; i < scored.size(); ++i) scored[i].rank = std::min(scored[i].rank + one[i].rank, RANK_SUM_LIMIT);
    }
    list = std::move(scored);
}

// Looks word up (stemmed when the file is) and combines it into accumulated.
void Evaluator::search_word(Accumulated& accumulated, PendingOperator op, std::string word, int meta_number,
                            int and_count, bool negated) {
    if (is_phrase_token(word)) return search_phrase(accumulated, op, word, meta_number, and_count, negated);
    const std::string form = lookup_form(word);
    if (stop_words_.contains(form) && !is_operator_word(form)) {
        if (op == PendingOperator::op_or && !accumulated.empty()) return;
        state.too_common = true;
    }
    bool found = false, stop_word = false;
    ResultList list = word_results(std::move(word), meta_number, negated, found, stop_word);
    if (!found) {
        if (op != PendingOperator::op_or) accumulated.assign(ResultList());
        return;
    }
    combine_into(accumulated, std::move(list), op, and_count);
}

std::string Evaluator::lookup_form(std::string word) const {
    if (state.language_stemmer) {
        state.language_stemmer->stem(word);
        if (state.accents_after_stem) fold_word_utf8(word, true);
    } else if (state.stemming) {
        stem_word(word);
    }
    return word;
}

ResultList Evaluator::all_words(const StringList& words, int meta_number, bool negated,
                                std::vector<std::string>& kept, std::vector<int>& places, bool score) {
    ResultList list;
    bool empty = false, stop_seen = false;
    int inner_and = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].empty()) continue;  // a word no index keeps, in its place
        std::string form = lookup_form(words[i]);
        if (stop_words_.contains(form) && !is_operator_word(form)) {
            stop_seen = true;
            continue;
        }
        bool found = false, stop_word = false;
        ResultList found_list = word_results(words[i], meta_number, negated, found, stop_word, score);
        if (kept.empty())
            list = std::move(found_list);
        else
            list = and_results(list, found_list, ++inner_and, state.ranking != nullptr);
        kept.push_back(std::move(form));
        places.push_back(static_cast<int>(i));
        if (!found) empty = true;
    }
    if (kept.empty() && stop_seen) state.too_common = true;
    if (empty) list.clear();
    return list;
}

// A phrase: the files that hold all its words (stop words left out), as a
// group of them joined by "and" would give; with word positions, only those
// where the words stand in the order and at the distances typed.
void Evaluator::search_phrase(Accumulated& accumulated, PendingOperator op, const std::string& token,
                              int meta_number, int and_count, bool negated) {
    std::vector<std::string> kept;
    std::vector<int> offsets;
    // With word positions the words are scored on the files where the
    // phrase stands only.
    ResultList list = all_words(phrase_words(token), meta_number, negated, kept, offsets, !state.ranking);
    if (state.ranking && kept.size() > 1 && !list.empty() &&
        !state.ranking->filter_phrase(kept, offsets, meta_number, 0, list))
        positions_damaged();
    if (state.ranking && !list.empty()) score_words(kept, meta_number, negated, list);
    if (kept.empty()) {
        if (op != PendingOperator::op_or) accumulated.assign(ResultList());
        return;
    }
    combine_into(accumulated, std::move(list), op, and_count);
}

// Words joined by NEAR: the files that hold them all, each within its
// distance of the next (either side) where there are word positions.
void Evaluator::search_near(Accumulated& accumulated, PendingOperator op, std::size_t first, std::size_t last,
                            int meta_number, int and_count, bool negated) {
    StringList words;
    std::vector<int> distances;  // distances[i]: between words i and i + 1
    for (std::size_t at = first; at <= last; at += 2) {
        words.push_back(reading_.text(at));
        if (at + 1 < last) distances.push_back(near_distance(reading_.text(at + 1)));
    }
    std::vector<std::string> kept;
    std::vector<int> places;
    ResultList list = all_words(words, meta_number, negated, kept, places);
    if (state.ranking && !list.empty()) {
        for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
            // The distance of a pair across stop words that were left out
            // is the largest of those it spans.
            int distance = 0;
            for (int d = places[k]; d < places[k + 1]; ++d) distance = std::max(distance, distances[static_cast<std::size_t>(d)]);
            if (!state.ranking->filter_phrase({kept[k], kept[k + 1]}, {0, 0}, meta_number, distance, list))
                positions_damaged();
        }
    }
    if (kept.empty()) {
        if (op != PendingOperator::op_or) accumulated.assign(ResultList());
        return;
    }
    combine_into(accumulated, std::move(list), op, and_count);
}

ResultList Evaluator::evaluate() {
    // The tree's levels are walked with one frame per level being evaluated,
    // so that the depth of the query costs heap, not stack.
    using Kind = QueryReading::Item::Kind;
    struct Frame {
        std::size_t level = QueryReading::ROOT;
        std::size_t next = 0;  // the next item
        Accumulated accumulated;
        int meta_number = 1;
        bool negated = false;  // inside the operand of a "not"
    };
    const QueryReading& tree = reading_;
    std::vector<Frame> frames(1);
    ResultList returned;
    bool returning = false;
    auto open = [&](const QueryReading::Item& item, int meta_number, bool negated) {
        // One run of "or" operands is open at a time.
        frames.back().accumulated.materialized();
        Frame frame;
        frame.level = item.level;
        frame.meta_number = meta_number;
        frame.negated = negated;
        frames.push_back(std::move(frame));
    };
    for (;;) {
        if (returning) {
            if (frames.empty()) return returned;
            returning = false;
            Frame& frame = frames.back();
            const QueryReading::Item& waiting = tree.level(frame.level).items[frame.next - 1];
            if (waiting.kind == Kind::not_operand) {
                frame.accumulated.assign(not_results(returned));
            } else {
                combine_into(frame.accumulated, std::move(returned), waiting.op, waiting.and_count);
                if (waiting.kind == Kind::meta) frame.meta_number = 1;
            }
        }
        Frame& frame = frames.back();
        const QueryReading::Level& level = tree.level(frame.level);
        if (frame.next >= level.items.size()) {
            returned = std::move(frame.accumulated.materialized());
            frames.pop_back();
            returning = true;
            continue;
        }
        const QueryReading::Item& item = level.items[frame.next++];
        switch (item.kind) {
        case Kind::not_operand:
            open(item, frame.meta_number, true);
            break;
        case Kind::group:
            open(item, frame.meta_number, frame.negated);
            break;
        case Kind::pieces: {
            // A query word the reader cut into pieces: with word positions,
            // the pieces must stand next to each other, in order; the group
            // is then read as a phrase of them.
            const std::string phrase = state.ranking ? tree.pieces_phrase(item) : std::string();
            if (!phrase.empty())
                search_phrase(frame.accumulated, item.op, phrase, frame.meta_number, item.and_count, frame.negated);
            else
                open(item, frame.meta_number, frame.negated);
            break;
        }
        case Kind::meta: {
            const std::string& name = tree.text(item.first);
            if (!is_declared_meta_name(meta_names_, name))
                throw Error::answer_ended(Error::Cause::unknown_meta_name,
                                          "err: The metaName " + std::string(until_zero(name)) +
                                              " doesn't exist in  user configfile",
                                          std::string(until_zero(name)));
            // The name's number in this index file's own meta-name line.
            open(item, reader_.file_meta_number(name), frame.negated);
            break;
        }
        case Kind::near:
            search_near(frame.accumulated, item.op, item.first, item.last, frame.meta_number, item.and_count,
                        frame.negated);
            break;
        case Kind::word:
            search_word(frame.accumulated, item.op, tree.text(item.first), frame.meta_number, item.and_count,
                        frame.negated);
            break;
        }
    }
}

namespace {

// A value per file number: a plain table when the numbers are small and
// dense, as those of real indexes are, else a hash table.
class FileNumberTable {
public:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    explicit FileNumberTable(const ResultList& numbers) {
        long highest = -1;
        for (const ResultEntry& e : numbers) {
            if (e.file_number < 0 || e.file_number >= DENSE_FILE_NUMBERS) {
                dense_ = false;
                break;
            }
            highest = std::max(highest, e.file_number);
        }
        if (dense_)
            plain_.assign(static_cast<std::size_t>(highest + 1), NONE);
        else
            hashed_.reserve(numbers.size());
    }
    // The value of a file number, NONE when none was set.
    std::size_t get(long file_number) const {
        if (!dense_) {
            auto it = hashed_.find(file_number);
            return it == hashed_.end() ? NONE : it->second;
        }
        if (file_number < 0 || static_cast<std::size_t>(file_number) >= plain_.size()) return NONE;
        return plain_[static_cast<std::size_t>(file_number)];
    }
    // For a file number of the list the table was made for.
    std::size_t& at(long file_number) {
        if (!dense_) return hashed_.try_emplace(file_number, NONE).first->second;
        return plain_[static_cast<std::size_t>(file_number)];
    }

private:
    bool dense_ = true;
    std::vector<std::size_t> plain_;
    std::unordered_map<long, std::size_t> hashed_;
};

}  // namespace

ResultList and_results(const ResultList& left, const ResultList& right, int and_count, bool add_ranks) {
    ResultList result;
    if (left.empty() || right.empty()) return result;
    __extension__ typedef __int128 wide_rank;
    wide_rank n = and_count > 0 ? and_count : 1;
    // The right entries of each file number, in their order.
    FileNumberTable first(right), last(right);
    std::vector<std::size_t> next(right.size(), right.size());
    for (std::size_t i = 0; i < right.size(); ++i) {
        std::size_t& head = first.at(right[i].file_number);
        std::size_t& tail = last.at(right[i].file_number);
        if (head == FileNumberTable::NONE)
            head = i;
        else
            next[tail] = i;
        tail = i;
    }
    for (const ResultEntry& l : left) {
        std::size_t head = first.get(l.file_number);
        if (head == FileNumberTable::NONE) continue;
        for (std::size_t i = head; i < right.size(); i = next[i]) {
            const ResultEntry& r = right[i];
            long long rank = add_ranks ? std::min(l.rank + r.rank, RANK_SUM_LIMIT)
                                       : static_cast<long long>((n * l.rank + r.rank) / (n + 1));
            append_result(result, l.file_number, rank, l.structure & r.structure);
        }
    }
    return result;
}

ResultList or_results(const ResultList& left, const ResultList& right) {
    MergeTables tables;
    return tables.or_results(left, right);
}

ResultList MergeTables::or_results(const ResultList& left, const ResultList& right) {
    if (left.empty()) return right;
    if (right.empty()) return left;
    std::vector<ResultEntry>& merged = merged_;
    std::vector<unsigned char>& bucket_of_merged = bucket_of_merged_;
    merged.clear();
    bucket_of_merged.clear();
    for (const ResultList* list : {&left, &right}) {
        for (const ResultEntry& e : *list) {
            std::size_t& place = slot(e.file_number);
            if (place == NO_SLOT) {
                place = merged.size();
                merged.push_back(e);
                bucket_of_merged.push_back(static_cast<unsigned char>(bucket(e.file_number)));
                continue;
            }
            ResultEntry& m = merged[place];
            m.rank = std::min(m.rank + e.rank, RANK_SUM_LIMIT);
            m.structure |= e.structure;
        }
    }
    for (const ResultEntry& m : merged) slot(m.file_number) = NO_SLOT;
    // Buckets 0 to 100; within a bucket the file merged last comes first.
    std::size_t start[MERGE_BUCKETS + 1] = {};
    for (unsigned char b : bucket_of_merged) ++start[b + 1];
    for (int b = 0; b < MERGE_BUCKETS; ++b) start[b + 1] += start[b];
    ResultList result(merged.size());
    for (std::size_t i = merged.size(); i-- > 0;) result[start[bucket_of_merged[i]]++] = merged[i];
    return result;
}

ResultList Evaluator::not_results(const ResultList& operand) {
    FileNumberTable excluded(operand);
    for (const ResultEntry& e : operand) excluded.at(e.file_number) = 1;
    long count = state.file_count;
    if (count < 0 && state.load_file_offsets) {
        long position = file_.tell();
        state.load_file_offsets();
        file_.seek(position);
        count = reader_.file_offset_count();
    } else if (count < 0) {
        count = IndexReader(file_).count_files();
    }
    ResultList result;
    for (long k = 0; k < count; ++k) {
        long file_number = index_to_file_number(k);
        if (excluded.get(file_number) == FileNumberTable::NONE)
            append_result(result, file_number, state.ranking ? 0 : NOT_RANK, ALL_STRUCTURE_BITS);
    }
    return result;
}

}  // namespace fyndo
