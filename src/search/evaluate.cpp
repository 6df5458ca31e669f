// search/evaluate.cpp — left-to-right evaluation of the token list, word
// lookups in the word section and the combining of hit lists.
#include "search/evaluate.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexing/stemmer.h"
#include "indexing/stop_words.h"
#include "indexing/word_table.h"
#include "search/index_loaders.h"
#include "search/query.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

ResultList combine(const ResultList& accumulated, const ResultList& operand, PendingOperator op, int and_count) {
    if (op == PendingOperator::op_or) return or_results(accumulated, operand);
    return and_results(accumulated, operand, and_count);
}

void print_diag_line(IndexFile& file, long file_number, const std::string& word, long long rank) {
    long position = file.tell();
    std::string path = record_line_path(read_file_record(file_number, file, nullptr));
    std::printf("# diag\t%s\t%s\t%lld\n", path.c_str(), word.c_str(), rank);
    file.seek(position);
}

}  // namespace

void append_result(ResultList& list, long file_number, long long rank, int structure) {
    list.push_back(ResultEntry{file_number, rank, structure});
}

ResultList read_word_locations(const std::string& word, IndexFile& file, int meta_number) {
    ResultList found;
    long end = word_section_end(file);
    std::string entry_word;
    for (;;) {
        long entry = file.tell();
        if (entry >= end || !read_entry_word(file, end, entry_word)) return found;
        int order = compare_bytes(word, entry_word);
        if (order == 0) {
            note_word_entry(word, entry);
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

ResultList search_word(const ResultList& accumulated, PendingOperator op, std::string word, IndexFile& file,
                       int meta_number, int and_count) {
    if (evaluation.stemming) stem_word(word);
    if (is_stop_word(word) && !is_operator_word(word)) {
        if (op == PendingOperator::op_or && !accumulated.empty()) return accumulated;
        evaluation.too_common = true;
    }
    // An empty word (a stem can be empty) is in no index.
    int group = word.empty() ? -1 : index_character_position(static_cast<unsigned char>(word[0]));
    if (group < 0 || section_offsets[static_cast<std::size_t>(group)] == 0)
        return op == PendingOperator::op_or ? accumulated : ResultList();
    long start = word_scan_start(word);
    file.seek(start >= 0 ? start : section_offsets[static_cast<std::size_t>(group)]);
    ResultList locations = read_word_locations(word, file, meta_number);
    return combine(accumulated, locations, op, and_count);
}

ResultList evaluate_query(IndexFile& file, bool stop_after_one, int meta_number) {
    ResultList accumulated;
    PendingOperator pending = PendingOperator::op_or;
    int and_count = 0;
    while (query_position < query_tokens.size()) {
        const std::string token = query_tokens[query_position];
        if (pending == PendingOperator::none) pending = PendingOperator::op_and;
        if (token == "not") {
            ++query_position;
            ResultList operand = evaluate_query(file, true, meta_number);
            accumulated = not_results(operand, file);
            pending = PendingOperator::none;
            continue;
        }
        if (token == "and" || token == "or") {
            pending = token == "and" ? PendingOperator::op_and : PendingOperator::op_or;
            ++query_position;
            continue;
        }
        if (pending == PendingOperator::op_and)
            ++and_count;
        else
            and_count = 0;
        if (!token.empty() && token[0] == '(') {
            ++query_position;
            ResultList group = evaluate_query(file, false, meta_number);
            accumulated = combine(accumulated, group, pending, and_count);
            if (query_position >= query_tokens.size()) return accumulated;
            pending = PendingOperator::none;
            continue;
        }
        if (!token.empty() && token[0] == ')') {
            ++query_position;
            return accumulated;
        }
        if (query_position + 1 < query_tokens.size() && query_tokens[query_position + 1] == "=") {
            if (lookup_meta_name(token) == 1) {
                std::printf("err: The metaName %s doesn't exist in  user configfile\n", token.c_str());
                std::exit(0);
            }
            // The name's number in this index file's own meta-name line.
            int number = file_meta_number(token);
            query_position += 2;
            ResultList operand = evaluate_query(file, true, number);
            accumulated = combine(accumulated, operand, pending, and_count);
            if (query_position >= query_tokens.size()) return accumulated;
            pending = PendingOperator::none;
            meta_number = 1;
            continue;
        }
        accumulated = search_word(accumulated, pending, token, file, meta_number, and_count);
        ++query_position;
        if (stop_after_one) return accumulated;
        pending = PendingOperator::none;
    }
    return accumulated;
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
    struct Merged {
        ResultEntry entry;
        unsigned bucket;
    };
    std::vector<Merged> merged;
    std::unordered_map<long, std::size_t> slot;
    slot.reserve(left.size() + right.size());
    for (const ResultList* list : {&left, &right}) {
        for (const ResultEntry& e : *list) {
            auto [it, inserted] = slot.emplace(e.file_number, merged.size());
            if (inserted) {
                merged.push_back(Merged{e, number_hash_101(e.file_number)});
                continue;
            }
            ResultEntry& m = merged[it->second].entry;
            m.rank = std::min(m.rank + e.rank, RANK_SUM_LIMIT);
            m.structure |= e.structure;
        }
    }
    // Buckets in order; within a bucket the file merged last comes first.
    std::vector<std::size_t> order(merged.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (merged[a].bucket != merged[b].bucket) return merged[a].bucket < merged[b].bucket;
        return a > b;
    });
    ResultList result;
    result.reserve(order.size());
    for (std::size_t i : order) result.push_back(merged[i].entry);
    return result;
}

ResultList not_results(const ResultList& operand, IndexFile& file) {
    std::unordered_set<long> excluded;
    excluded.reserve(operand.size());
    for (const ResultEntry& e : operand) excluded.insert(e.file_number);
    long count = evaluation.file_count >= 0 ? evaluation.file_count : count_index_files(file);
    ResultList result;
    for (long k = 0; k < count; ++k) {
        long file_number = index_to_file_number(k);
        if (!excluded.count(file_number)) append_result(result, file_number, NOT_RANK, ALL_STRUCTURE_BITS);
    }
    return result;
}

}  // namespace fyndo
