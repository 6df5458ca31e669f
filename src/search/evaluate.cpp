// search/evaluate.cpp — left-to-right evaluation of the token list, word
// lookups in the word section and the combining of hit lists.
#include "search/evaluate.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexing/stemmer.h"
#include "indexing/stop_words.h"
#include "indexing/word_table.h"
#include "indexfile/index_reader.h"
#include "search/query.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace fyndo {

EvaluationState evaluation;
StringList query_tokens;
std::size_t query_position = 0;

namespace {

// A stored number never exceeds what the writers can compute; larger values
// only come from damaged files and are held there, so that sums of ranks
// cannot overflow.
constexpr unsigned long long STORED_NUMBER_LIMIT = 0x7FFFFFFF;
constexpr long long RANK_SUM_LIMIT = 1LL << 50;

constexpr int ALL_STRUCTURE_BITS = 127;
constexpr long long NOT_RANK = 1000;

int compare_bytes(const std::string& a, const std::string& b) {
    int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

constexpr int MERGE_BUCKETS = 101;
constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);
// File numbers of real indexes are small and dense: plain tables serve
// them; others go through a hash table.
constexpr long DENSE_FILE_NUMBERS = 1 << 20;

// The merge-table bucket of a file number: the hash of its decimal text.
unsigned merge_bucket(long file_number) {
    static std::vector<short> cached;
    if (file_number < 0 || file_number >= DENSE_FILE_NUMBERS) return number_hash_101(file_number);
    std::size_t n = static_cast<std::size_t>(file_number);
    if (n >= cached.size()) cached.resize(std::max(n + 1, cached.size() * 2), -1);
    if (cached[n] < 0) cached[n] = static_cast<short>(number_hash_101(file_number));
    return static_cast<unsigned>(cached[n]);
}

// The place of a file number in the current merge; NO_SLOT when absent.
// Every user puts the slots it set back to NO_SLOT.  Allocates nothing for
// a file number whose slot is set.
std::size_t& merged_slot(long file_number) {
    static std::vector<std::size_t> dense;
    static std::unordered_map<long, std::size_t> sparse;
    if (file_number < 0 || file_number >= DENSE_FILE_NUMBERS)
        return sparse.try_emplace(file_number, NO_SLOT).first->second;
    std::size_t n = static_cast<std::size_t>(file_number);
    if (n >= dense.size()) dense.resize(std::max(n + 1, dense.size() * 2), NO_SLOT);
    return dense[n];
}

// A run of "or" operands folded into one list.  Rebuilding the list in
// merge-table order for each operand would cost the whole list per operand
// (a wildcard with thousands of matches is such a run); instead each bucket
// keeps its files as a sequence that grows at both ends, and one flag tells
// in which direction it is read.  An "or" reverses every bucket and puts its
// new files in front, in reverse order: with the flag that is an append at
// one end and a flip.  The list is built once, when something else needs it.
// Only one run is open at a time: it uses the merge slots of the file numbers.
class OrRun {
public:
    OrRun() = default;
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
            merged_slot(entries_[i].file_number) = i;
            buckets_[merge_bucket(entries_[i].file_number)].back.push_back(i);
        }
        reversed_ = false;
        open_ = true;
    }
    // The same as or_results(list so far, right).
    void add(const ResultList& right) {
        if (right.empty()) return;
        for (const ResultEntry& e : right) {
            std::size_t& slot = merged_slot(e.file_number);
            if (slot == NO_SLOT) {
                slot = entries_.size();
                entries_.push_back(e);
                Bucket& b = buckets_[merge_bucket(e.file_number)];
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
        for (const ResultEntry& e : entries_) merged_slot(e.file_number) = NO_SLOT;
        entries_.clear();
    }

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
struct Accumulated {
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

void combine_into(Accumulated& accumulated, ResultList operand, PendingOperator op, int and_count) {
    if (op != PendingOperator::op_or) {
        accumulated.assign(and_results(accumulated.materialized(), operand, and_count));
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
    if (!accumulated.run) accumulated.run = std::make_unique<OrRun>();
    accumulated.run->start(or_results(accumulated.list, operand));
    accumulated.list.clear();
}

void print_diag_line(IndexFile& file, long file_number, const std::string& word, long long rank) {
    long position = file.tell();
    std::string path = record_line_path(evaluation.reader->file_record(file_number, nullptr));
    std::printf("# diag\t%s\t%s\t%lld\n", path.c_str(), word.c_str(), rank);
    file.seek(position);
}

}  // namespace

void append_result(ResultList& list, long file_number, long long rank, int structure) {
    list.push_back(ResultEntry{file_number, rank, structure});
}

ResultList read_word_locations(const std::string& word, IndexFile& file, int meta_number) {
    ResultList found;
    long end = evaluation.reader->word_section_end();
    std::string entry_word;
    for (;;) {
        long entry = file.tell();
        if (entry >= end || !read_entry_word(file, end, entry_word)) return found;
        int order = compare_bytes(word, entry_word);
        if (order == 0) {
            evaluation.scan.note(word, entry);
            break;
        }
        if (order < 0) return found;
        if (!file.skip_past(0) || file.tell() >= end) return found;
    }
    // Four numbers per location; each is preceded by one byte (the colon or
    // the previous pad byte), and a 0 byte there or inside a number ends the
    // entry.  Decoded zeros do not count.
    file.seek(file.tell() - 1);
    unsigned long long fields[4];
    int field = 0;
    while (file.tell() < end) {
        int c = file.get();
        if (c <= 0 || file.tell() >= end) break;
        unsigned long long value = 0;
        bool ended = false;
        do {
            c = file.tell() < end ? file.get() : -1;
            if (c <= 0) {
                ended = true;
                break;
            }
            value = std::min(value * 128 + static_cast<unsigned>(c & 0x7F), STORED_NUMBER_LIMIT);
        } while (c & 0x80);
        if (ended) break;
        if (value == 0) continue;
        fields[field++] = value;
        if (field < 4) continue;
        field = 0;
        if (static_cast<int>(fields[3]) != meta_number) continue;
        long file_number = static_cast<long>(fields[0]);
        long long rank = static_cast<long long>(fields[1]);
        append_result(found, file_number, rank, static_cast<int>(fields[2]));
        if (settings.verbosity == 4) print_diag_line(file, file_number, word, rank);
    }
    return found;
}

namespace {

// Looks word up (stemmed when the file is) and combines it into accumulated.
void search_word(Accumulated& accumulated, PendingOperator op, std::string word, IndexFile& file, int meta_number,
                 int and_count) {
    if (evaluation.stemming) stem_word(word);
    if (is_stop_word(word) && !is_operator_word(word)) {
        if (op == PendingOperator::op_or && !accumulated.empty()) return;
        evaluation.too_common = true;
    }
    // An empty word (a stem can be empty) is in no index.
    int group = word.empty() ? -1 : index_character_position(static_cast<unsigned char>(word[0]));
    long group_start = group < 0 ? 0 : evaluation.reader->offset(group);
    if (group_start == 0) {
        if (op != PendingOperator::op_or) accumulated.assign(ResultList());
        return;
    }
    long start = evaluation.scan.start_for(word);
    file.seek(start >= 0 ? start : group_start);
    combine_into(accumulated, read_word_locations(word, file, meta_number), op, and_count);
}

}  // namespace

ResultList evaluate_query(IndexFile& file, bool stop_after_one, int meta_number) {
    // One frame per level of the query; a nested operand (a group, a "not"
    // or a meta qualifier's operand) is a new frame, so that the depth of
    // the query costs heap, not stack.
    enum class Waiting { nothing, not_operand, group, meta_operand };
    struct Level {
        Accumulated accumulated;
        PendingOperator pending = PendingOperator::op_or;
        int and_count = 0;
        bool stop_after_one = false;
        int meta_number = 1;
        Waiting waiting = Waiting::nothing;
    };
    std::vector<Level> levels(1);
    levels.back().stop_after_one = stop_after_one;
    levels.back().meta_number = meta_number;
    ResultList returned;
    bool returning = false;
    auto open_level = [&](bool stop_after_one_operand, int number) {
        // One run of "or" operands is open at a time.
        levels.back().accumulated.materialized();
        levels.emplace_back();
        levels.back().stop_after_one = stop_after_one_operand;
        levels.back().meta_number = number;
    };
    auto end_level = [&]() {
        returned = std::move(levels.back().accumulated.materialized());
        levels.pop_back();
        returning = true;
    };
    for (;;) {
        if (returning) {
            if (levels.empty()) return returned;
            returning = false;
            Level& level = levels.back();
            Waiting waiting = level.waiting;
            level.waiting = Waiting::nothing;
            if (waiting == Waiting::not_operand) {
                level.accumulated.assign(not_results(returned, file));
                level.pending = PendingOperator::none;
            } else {
                combine_into(level.accumulated, std::move(returned), level.pending, level.and_count);
                if (query_position >= query_tokens.size()) {
                    end_level();
                    continue;
                }
                level.pending = PendingOperator::none;
                if (waiting == Waiting::meta_operand) level.meta_number = 1;
            }
        }
        Level& level = levels.back();
        if (query_position >= query_tokens.size()) {
            end_level();
            continue;
        }
        const std::string& token = query_tokens[query_position];
        if (level.pending == PendingOperator::none) level.pending = PendingOperator::op_and;
        if (token == "not") {
            ++query_position;
            level.waiting = Waiting::not_operand;
            open_level(true, level.meta_number);
            continue;
        }
        if (token == "and" || token == "or") {
            level.pending = token == "and" ? PendingOperator::op_and : PendingOperator::op_or;
            ++query_position;
            continue;
        }
        if (level.pending == PendingOperator::op_and)
            ++level.and_count;
        else
            level.and_count = 0;
        if (!token.empty() && token[0] == '(') {
            ++query_position;
            level.waiting = Waiting::group;
            open_level(false, level.meta_number);
            continue;
        }
        if (!token.empty() && token[0] == ')') {
            ++query_position;
            end_level();
            continue;
        }
        if (query_position + 1 < query_tokens.size() && query_tokens[query_position + 1] == "=") {
            if (lookup_meta_name(token) == 1)
                throw AnswerEnded{"err: The metaName " + std::string(until_zero(token)) +
                                      " doesn't exist in  user configfile",
                                  false};
            // The name's number in this index file's own meta-name line.
            int number = evaluation.reader->file_meta_number(token);
            query_position += 2;
            level.waiting = Waiting::meta_operand;
            open_level(true, number);
            continue;
        }
        search_word(level.accumulated, level.pending, token, file, level.meta_number, level.and_count);
        ++query_position;
        if (level.stop_after_one) {
            end_level();
            continue;
        }
        level.pending = PendingOperator::none;
    }
}

ResultList and_results(const ResultList& left, const ResultList& right, int and_count) {
    ResultList result;
    if (left.empty() || right.empty()) return result;
    __extension__ typedef __int128 wide_rank;
    wide_rank n = and_count > 0 ? and_count : 1;
    // The right entries of each file number, in their order.
    std::unordered_map<long, std::size_t> first;
    std::vector<std::size_t> next(right.size(), right.size());
    std::unordered_map<long, std::size_t> last;
    first.reserve(right.size());
    last.reserve(right.size());
    for (std::size_t i = 0; i < right.size(); ++i) {
        auto [it, inserted] = first.emplace(right[i].file_number, i);
        if (!inserted) next[last[right[i].file_number]] = i;
        last[right[i].file_number] = i;
    }
    for (const ResultEntry& l : left) {
        auto it = first.find(l.file_number);
        if (it == first.end()) continue;
        for (std::size_t i = it->second; i < right.size(); i = next[i]) {
            const ResultEntry& r = right[i];
            long long rank = static_cast<long long>((n * l.rank + r.rank) / (n + 1));
            append_result(result, l.file_number, rank, l.structure & r.structure);
        }
    }
    return result;
}

ResultList or_results(const ResultList& left, const ResultList& right) {
    if (left.empty()) return right;
    if (right.empty()) return left;
    // Merged entries in order of first merge, with their merge-table bucket.
    static std::vector<ResultEntry> merged;
    static std::vector<unsigned char> bucket_of_merged;
    merged.clear();
    bucket_of_merged.clear();
    for (const ResultList* list : {&left, &right}) {
        for (const ResultEntry& e : *list) {
            std::size_t& slot = merged_slot(e.file_number);
            if (slot == NO_SLOT) {
                slot = merged.size();
                merged.push_back(e);
                bucket_of_merged.push_back(static_cast<unsigned char>(merge_bucket(e.file_number)));
                continue;
            }
            ResultEntry& m = merged[slot];
            m.rank = std::min(m.rank + e.rank, RANK_SUM_LIMIT);
            m.structure |= e.structure;
        }
    }
    for (const ResultEntry& m : merged) merged_slot(m.file_number) = NO_SLOT;
    // Buckets 0 to 100; within a bucket the file merged last comes first.
    std::size_t start[MERGE_BUCKETS + 1] = {};
    for (unsigned char b : bucket_of_merged) ++start[b + 1];
    for (int b = 0; b < MERGE_BUCKETS; ++b) start[b + 1] += start[b];
    ResultList result(merged.size());
    for (std::size_t i = merged.size(); i-- > 0;) result[start[bucket_of_merged[i]]++] = merged[i];
    return result;
}

ResultList not_results(const ResultList& operand, IndexFile& file) {
    std::unordered_set<long> excluded;
    excluded.reserve(operand.size());
    for (const ResultEntry& e : operand) excluded.insert(e.file_number);
    long count = evaluation.file_count >= 0 ? evaluation.file_count : IndexReader(file).count_files();
    ResultList result;
    for (long k = 0; k < count; ++k) {
        long file_number = index_to_file_number(k);
        if (!excluded.count(file_number)) append_result(result, file_number, NOT_RANK, ALL_STRUCTURE_BITS);
    }
    return result;
}

}  // namespace fyndo
