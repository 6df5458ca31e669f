// search/ranking.cpp — BM25F scores, closeness bonus, phrase tests.
#include "search/ranking.h"

#include "support/sorted_runs.h"

#include <algorithm>
#include <cmath>

namespace fyndo {

namespace {

// Scores the files of a result list word by word, narrows lists to files where words stand in
// given places, and finally adds a bonus for words that come close together. score_word overwrites
// each entry's rank and remembers the first few words in terms_; finish reads their positions for
// the best entries, so it belongs after the scoring. filter_phrase leaves ranks alone and keeps
// its word counts in found_, where a later score_word can pick them up. A false result means that
// index data could not be read, and the list should then not be used.
const WordCounts* counts_of(const std::vector<WordCounts>& counts, long file_number) {
    auto it = std::lower_bound(counts.begin(), counts.end(), file_number,
                               [](const WordCounts& c, long n) { return c.file_number < n; });
    return it != counts.end() && it->file_number == file_number ? &*it : nullptr;
}

// How close two sorted position lists come: the sum, over every pair
// within `window` words, of 1 / distance squared.
double closeness(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int window) {
    // Both lists must ascend, because start only moves forward. With a = {10}, b = {8, 11} and a
    // window of 5 the sum is 1/4 + 1 = 1.25. The window is added to b[start] rather than taken
    // from p, since an unsigned p near the start of a file would wrap below zero.
    double sum = 0;
    std::size_t start = 0;
    for (std::uint32_t p : a) {
        while (start < b.size() && b[start] + static_cast<std::uint32_t>(window) < p) ++start;
        for (std::size_t k = start; k < b.size() && b[k] <= p + static_cast<std::uint32_t>(window); ++k) {
            // The same position in both lists would give a distance of 0 and a division by zero.
            if (b[k] == p) continue;
            const double d = std::fabs(static_cast<double>(b[k]) - static_cast<double>(p));
            sum += 1.0 / (d * d);
        }
    }
    return sum;
}

}  // namespace

Bm25Ranking::Bm25Ranking(PositionsFile& positions, RankingWeights weights)
    : positions_(positions), weights_(weights) {
    for (int p = 0; p < PART_COUNT; ++p) averages_[p] = positions_.average_length(p, 1);
}

double Bm25Ranking::file_length(long file_number) {
    const std::uint32_t* parts = positions_.part_lengths(file_number);
    // A file without lengths counts as 0 long; the caller cannot tell this from an empty file.
    if (!parts) return 0;
    double total = 0;
    for (int p = 0; p < PART_COUNT; ++p) total += parts[p];
    return total;
}

bool Bm25Ranking::counts_of_word(const std::string& word, int meta_number, std::vector<WordCounts>& counts,
                                 bool keep) {
    // The key is the word together with its meta number, since the same word has other counts
    // under another meta name. Only filter_phrase asks for its counts to be kept, but every caller
    // looks here first.
    for (const Found& f : found_)
        if (f.word == word && f.meta_number == meta_number) {
            counts = f.counts;
            return true;
        }
    if (!positions_.find(word, meta_number, counts)) return false;
    if (keep) keep_found(word, meta_number, counts);
    return true;
}

void Bm25Ranking::keep_found(const std::string& word, int meta_number, const std::vector<WordCounts>& counts) {
    constexpr std::size_t KEPT = 8;
    // The oldest entry goes first. A hit does not renew an entry, so a word in steady use is
    // dropped too once eight others have come after it.
    if (found_.size() == KEPT) found_.erase(found_.begin());
    found_.push_back(Found{word, meta_number, counts});
}

bool Bm25Ranking::score_word(const std::string& word, int meta_number, ResultList& list, bool negated) {
    std::vector<WordCounts>& counts = scratch_counts_;
    if (!counts_of_word(word, meta_number, counts, false)) return false;
    const double n = static_cast<double>(std::max(1L, positions_.file_count()));
    const double df = static_cast<double>(counts.size());
    // Rare words weigh more: with 100 files, 4 of them holding the word, this is ln(1 + 96.5 /
    // 4.5), about 3.11. The 1 inside the logarithm keeps the weight above zero even for a word
    // found in every file.
    const double idf = std::log(1.0 + (n - df + 0.5) / (df + 0.5));
    const double meta_average = meta_number == 1 ? 0 : positions_.average_length(0, meta_number);
    // The index's list and the counts both ascend by file number as a rule:
    // the counts are walked along, and searched where they are not.
    std::size_t next = 0;
    for (ResultEntry& entry : list) {
        const WordCounts* c = nullptr;
        if (next < counts.size() && counts[next].file_number == entry.file_number)
            c = &counts[next++];
        else if ((c = counts_of(counts, entry.file_number)) != nullptr)
            next = static_cast<std::size_t>(c - counts.data()) + 1;
        double tf = 0;
        if (c) {
            const std::uint32_t* parts = positions_.part_lengths(entry.file_number);
            if (!parts) return false;
            if (meta_number == 1) {
                for (int p = 0; p < PART_COUNT; ++p) {
                    if (!c->counts[p]) continue;
                    const double b = weights_.part_b[p];
                    // A part of average length gives 1. With b = 0.75, a part twice the average
                    // gives 0.25 + 1.5 = 1.75, so its occurrences count for less. The floor of
                    // 1e-6 on the next line keeps the divisor above zero.
                    const double norm = (1 - b) + b * parts[p] / averages_[p];
                    tf += weights_.part_weight[p] * c->counts[p] / std::max(norm, 1e-6);
                }
            } else {
                const std::uint32_t length = positions_.meta_length(entry.file_number, meta_number);
                const double occurrences = c->counts[0] + c->counts[1] + c->counts[2] + c->counts[3];
                const double norm = (1 - weights_.meta_b) + weights_.meta_b * length / meta_average;
                tf = weights_.meta_weight * occurrences / std::max(norm, 1e-6);
            }
        }
        // The parts are summed before this step, so repeats level off across the whole file:
        // however large tf grows, the score stays below idf * (k1 + 1).
        const double score = idf * tf * (weights_.k1 + 1) / (weights_.k1 + tf);
        // Every entry scored here gets at least 1, even one whose file lacks the word. That keeps
        // it apart from the rank of 0 that finish looks for.
        entry.rank = std::max(1LL, static_cast<long long>(score * RANK_UNITS + 0.5));
    }
    // The closeness bonus looks at the query's first few words only.
    if (!negated && terms_.size() < weights_.proximity_terms) {
        auto same = std::find_if(terms_.begin(), terms_.end(), [&](const RankedTerm& t) {
            return t.word == word && t.meta_number == meta_number;
        });
        // A word typed twice is kept once; otherwise finish would pair it with itself and reward
        // it for its own repeats.
        if (same == terms_.end()) {
            RankedTerm term;
            term.word = word;
            term.meta_number = meta_number;
            term.idf = idf;
            // This has to be a copy, because counts refers to the scratch vector that the next
            // word overwrites.
            term.counts = counts;
            terms_.push_back(std::move(term));
        }
    }
    return true;
}

bool Bm25Ranking::term_positions(const RankedTerm& term, long file_number, std::vector<std::uint32_t>& out) {
    out.clear();
    const WordCounts* counts = counts_of(term.counts, file_number);
    // A file without the word is no failure: the result is true with no positions, and finish
    // passes over such pairs.
    if (!counts) return true;
    return positions_.positions(*counts, out);
}

namespace {

// The positions of one record read one at a time from their bytes.
class PositionStream {
public:
    // Only pointers into the bytes are held, so their storage must outlive the stream and every
    // copy made of it.
    PositionStream(std::string_view bytes, std::uint64_t count)
        : at_(reinterpret_cast<const unsigned char*>(bytes.data())), end_(at_ + bytes.size()), left_(count) {}
    // The next position; false at the end, or when the bytes are wrong
    // (then sound() is false).
    bool next(std::uint32_t& position) {
        if (left_ == 0) return false;
        std::uint64_t value = 0;
        if (at_ < end_ && *at_ < 0x80) {
            value = *at_++;
        } else if (!get_varint(at_, end_, value)) {
            sound_ = false;
            return false;
        }
        // After the first position the bytes hold gaps, so 5, 3, 10 stand for positions 5, 8 and
        // 18. A gap of 0 would repeat a position and break the ascending order that callers rely
        // on.
        if (!first_ && value == 0) {
            sound_ = false;
            return false;
        }
        const std::uint64_t next = first_ ? value : position_ + value;
        if (next > MAX_WORD_POSITION) {
            sound_ = false;
            return false;
        }
        position_ = static_cast<std::uint32_t>(next);
        first_ = false;
        --left_;
        position = position_;
        return true;
    }
    bool sound() const { return sound_; }

private:
    const unsigned char* at_;
    const unsigned char* end_;
    std::uint64_t left_;
    std::uint32_t position_ = 0;
    bool first_ = true;
    bool sound_ = true;
};

std::uint64_t occurrences_of(const WordCounts& c) {
    // Widening the first count makes the whole sum run in 64 bits. The streams take it as the
    // number of positions to read.
    return static_cast<std::uint64_t>(c.counts[0]) + c.counts[1] + c.counts[2] + c.counts[3];
}

}  // namespace

bool Bm25Ranking::filter_phrase(const std::vector<std::string>& words, const std::vector<int>& offsets,
                                int meta_number, int slack, ResultList& list) {
    // words and offsets run in parallel, and at least one word is needed, since order[0] is read
    // for each entry.
    const std::size_t n = words.size();
    std::vector<std::vector<WordCounts>> counts(n);
    for (std::size_t i = 0; i < n; ++i)
        if (!counts_of_word(words[i], meta_number, counts[i], true) || !positions_.read_ahead(counts[i], list.size()))
            return false;
    ResultList kept;
    // These point into counts, which must not change while the entries are being tested.
    std::vector<const WordCounts*> records(n);
    std::vector<std::size_t> order(n);
    std::vector<std::uint32_t> anchors, next_anchors;
    std::vector<std::string> scratch(n);
    std::string_view bytes;
    for (const ResultEntry& entry : list) {
        bool all = true;
        for (std::size_t i = 0; i < n && all; ++i) all = (records[i] = counts_of(counts[i], entry.file_number)) != nullptr;
        if (!all) continue;
        // The rarest word's places are the candidates; each other word, read
        // as a stream, keeps those it stands by and stops past the last.
        for (std::size_t i = 0; i < n; ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&records](std::size_t x, std::size_t y) { return occurrences_of(*records[x]) < occurrences_of(*records[y]); });
        const std::size_t rarest = order[0];
        if (!positions_.position_bytes(*records[rarest], scratch[rarest], bytes)) return false;
        anchors.clear();
        {
            PositionStream stream(bytes, occurrences_of(*records[rarest]));
            std::uint32_t p = 0;
            while (stream.next(p)) anchors.push_back(p);
            if (!stream.sound()) {
                positions_.note_damage(records[rarest]->positions_at);
                return false;
            }
        }
        // Anchors hold the rarest word's places; wanted place of word i for
        // an anchor p: p + offsets[i] - offsets[rarest] (within slack).
        for (std::size_t k = 1; k < n && !anchors.empty(); ++k) {
            const std::size_t i = order[k];
            if (!positions_.position_bytes(*records[i], scratch[i], bytes)) return false;
            PositionStream stream(bytes, occurrences_of(*records[i]));
            // Offsets are taken relative to the rarest word. For offsets 0, 1, 2 with the last
            // word rarest, the middle word has a shift of -1, so an anchor at 12 wants it at 11.
            // Signed arithmetic lets a place before the start come out negative and match nothing.
            const long shift = static_cast<long>(offsets[i]) - offsets[rarest];
            next_anchors.clear();
            std::uint32_t q = 0;
            bool have = stream.next(q);
            for (std::uint32_t p : anchors) {
                const long want = static_cast<long>(p) + shift;
                const long low = slack == 0 ? want : want - slack, high = slack == 0 ? want : want + slack;
                while (have && static_cast<long>(q) < low) have = stream.next(q);
                // Anchors ascend and the shift is fixed, so once the stream has ended no later
                // anchor can match either; those left are dropped.
                if (!have) break;
                // Within slack, a word's own place does not count.
                bool near = static_cast<long>(q) <= high && !(slack > 0 && q == p);
                if (!near && slack > 0 && q == p) {
                    std::uint32_t after = 0;
                    // q is the first place not below low, so if it is p itself only a later one
                    // can count. The copy looks ahead without moving the stream, as the next
                    // anchor may still need q. With p and q at 10, a shift of 0, a slack of 3 and
                    // the next place at 12, the anchor stays.
                    PositionStream probe = stream;
                    near = probe.next(after) && static_cast<long>(after) <= high;
                }
                if (near) next_anchors.push_back(p);
            }
            // next returns false both at the end and on bad bytes; only sound tells them apart, so
            // it is asked before the surviving anchors are accepted.
            if (!stream.sound()) {
                positions_.note_damage(records[i]->positions_at);
                return false;
            }
            anchors.swap(next_anchors);
        }
        if (!anchors.empty()) kept.push_back(entry);
    }
    // The list is replaced only once every entry has been tested, so an earlier false leaves it as
    // it was. Entries keep their order and ranks.
    list = std::move(kept);
    return true;
}

bool Bm25Ranking::finish(ResultList& list) {
    if (terms_.size() >= 2 && !list.empty() && weights_.proximity > 0) {
        std::vector<std::size_t> order(list.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        const std::size_t candidates = std::min(weights_.proximity_candidates, order.size());
        // Indexes are sorted instead of entries, so the list keeps its order while the best
        // candidates are picked out. Entries beyond them get no bonus.
        std::partial_sort(order.begin(), order.begin() + static_cast<long>(candidates), order.end(),
                          [&list](std::size_t a, std::size_t b) { return list[a].rank > list[b].rank; });
        for (const RankedTerm& term : terms_)
            if (!positions_.read_ahead(term.counts, candidates)) return false;
        std::vector<std::vector<std::uint32_t>> places(terms_.size());
        for (std::size_t c = 0; c < candidates; ++c) {
            ResultEntry& entry = list[order[c]];
            for (std::size_t t = 0; t < terms_.size(); ++t)
                if (!term_positions(terms_[t], entry.file_number, places[t])) return false;
            double bonus = 0;
            for (std::size_t i = 0; i < terms_.size(); ++i)
                for (std::size_t j = i + 1; j < terms_.size(); ++j) {
                    if (places[i].empty() || places[j].empty()) continue;
                    if (terms_[i].meta_number != terms_[j].meta_number) continue;
                    const double near = closeness(places[i], places[j], weights_.proximity_window);
                    // Closeness levels off: one adjacent pair gives near = 1 and half of the
                    // smaller idf, and more pairs approach that idf without reaching it. Taking
                    // the smaller idf stops a rare word from lifting a common one beside it.
                    bonus += std::min(terms_[i].idf, terms_[j].idf) * near / (1.0 + near);
                }
            entry.rank += std::llround(weights_.proximity * bonus * RANK_UNITS);
        }
    }
    // Equal scores: the shorter file first (the search orders the hits).
    for (ResultEntry& entry : list) {
        const double length = file_length(entry.file_number);
        // The bound is checked first because converting a double too large for the target type is
        // undefined in C++.
        entry.tie = length >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(length);
    }
    // Asked after the lengths have been read, because file_length returns only a number and cannot
    // report a failure itself.
    if (!positions_.damage().empty()) return false;
    // Files found only through "not" score 0: all of them rank alike.
    if (std::all_of(list.begin(), list.end(), [](const ResultEntry& e) { return e.rank == 0; }))
        for (ResultEntry& entry : list) entry.rank = 1;
    return true;
}

}  // namespace fyndo
