// search/ranking.cpp — BM25F scores, closeness bonus, phrase tests.
#include "search/ranking.h"

#include <algorithm>
#include <cmath>

namespace fyndo {

namespace {

const WordCounts* counts_of(const std::vector<WordCounts>& counts, long file_number) {
    auto it = std::lower_bound(counts.begin(), counts.end(), file_number,
                               [](const WordCounts& c, long n) { return c.file_number < n; });
    return it != counts.end() && it->file_number == file_number ? &*it : nullptr;
}

// How close two sorted position lists come: the sum, over every pair
// within `window` words, of 1 / distance squared.
double closeness(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, int window) {
    double sum = 0;
    std::size_t start = 0;
    for (std::uint32_t p : a) {
        while (start < b.size() && b[start] + static_cast<std::uint32_t>(window) < p) ++start;
        for (std::size_t k = start; k < b.size() && b[k] <= p + static_cast<std::uint32_t>(window); ++k) {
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
    const DocumentLengths* lengths = positions_.lengths_of(file_number);
    if (!lengths) return 0;
    double total = 0;
    for (int p = 0; p < PART_COUNT; ++p) total += lengths->parts[p];
    return total;
}

bool Bm25Ranking::score_word(const std::string& word, int meta_number, ResultList& list, bool negated) {
    std::vector<WordCounts>& counts = scratch_counts_;
    if (!positions_.find(word, meta_number, counts)) return false;
    const double n = static_cast<double>(std::max(1L, positions_.file_count()));
    const double df = static_cast<double>(counts.size());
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
            const DocumentLengths* lengths = positions_.lengths_of(entry.file_number);
            if (!lengths) return false;
            if (meta_number == 1) {
                for (int p = 0; p < PART_COUNT; ++p) {
                    if (!c->counts[p]) continue;
                    const double b = weights_.part_b[p];
                    const double norm = (1 - b) + b * lengths->parts[p] / averages_[p];
                    tf += weights_.part_weight[p] * c->counts[p] / std::max(norm, 1e-6);
                }
            } else {
                std::uint32_t length = 0;
                for (const auto& meta : lengths->metas)
                    if (meta.first == meta_number) length = meta.second;
                const double occurrences = c->counts[0] + c->counts[1] + c->counts[2] + c->counts[3];
                const double norm = (1 - weights_.meta_b) + weights_.meta_b * length / meta_average;
                tf = weights_.meta_weight * occurrences / std::max(norm, 1e-6);
            }
        }
        const double score = idf * tf * (weights_.k1 + 1) / (weights_.k1 + tf);
        entry.rank = std::max(1LL, std::llround(score * RANK_UNITS));
    }
    // The closeness bonus looks at the query's first few words only.
    if (!negated && terms_.size() < weights_.proximity_terms) {
        auto same = std::find_if(terms_.begin(), terms_.end(), [&](const RankedTerm& t) {
            return t.word == word && t.meta_number == meta_number;
        });
        if (same == terms_.end()) {
            RankedTerm term;
            term.word = word;
            term.meta_number = meta_number;
            term.idf = idf;
            term.counts = counts;
            terms_.push_back(std::move(term));
        }
    }
    return true;
}

bool Bm25Ranking::term_positions(const RankedTerm& term, long file_number, std::vector<std::uint32_t>& out) {
    out.clear();
    const WordCounts* counts = counts_of(term.counts, file_number);
    if (!counts) return true;
    return positions_.positions(*counts, out);
}

bool Bm25Ranking::filter_phrase(const std::vector<std::string>& words, const std::vector<int>& offsets,
                                int meta_number, int slack, ResultList& list) {
    std::vector<std::vector<WordCounts>> counts(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!positions_.find(words[i], meta_number, counts[i]) || !positions_.read_ahead(counts[i], list.size()))
            return false;
    ResultList kept;
    std::vector<std::vector<std::uint32_t>> places(words.size());
    for (const ResultEntry& entry : list) {
        bool all = true;
        for (std::size_t i = 0; i < words.size() && all; ++i) {
            const WordCounts* c = counts_of(counts[i], entry.file_number);
            if (!c) {
                all = false;
                break;
            }
            if (!positions_.positions(*c, places[i])) return false;
        }
        if (!all) continue;
        bool found = false;
        const std::vector<std::uint32_t>& first = places[0];
        for (std::uint32_t p : first) {
            bool here = true;
            for (std::size_t i = 1; i < words.size() && here; ++i) {
                const long want = static_cast<long>(p) + offsets[i] - offsets[0];
                const std::vector<std::uint32_t>& ps = places[i];
                if (slack == 0) {
                    here = want >= 0 && std::binary_search(ps.begin(), ps.end(), static_cast<std::uint32_t>(want));
                } else {
                    const long low = std::max(0L, static_cast<long>(p) - slack);
                    auto it = std::lower_bound(ps.begin(), ps.end(), static_cast<std::uint32_t>(low));
                    here = it != ps.end() && static_cast<long>(*it) <= static_cast<long>(p) + slack && *it != p;
                    if (here == false && it != ps.end() && *it == p) {
                        ++it;
                        here = it != ps.end() && static_cast<long>(*it) <= static_cast<long>(p) + slack;
                    }
                }
            }
            if (here) {
                found = true;
                break;
            }
        }
        if (found) kept.push_back(entry);
    }
    list = std::move(kept);
    return true;
}

bool Bm25Ranking::finish(ResultList& list) {
    if (terms_.size() >= 2 && !list.empty() && weights_.proximity > 0) {
        std::vector<std::size_t> order(list.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        const std::size_t candidates = std::min(weights_.proximity_candidates, order.size());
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
                    bonus += std::min(terms_[i].idf, terms_[j].idf) * near / (1.0 + near);
                }
            entry.rank += std::llround(weights_.proximity * bonus * RANK_UNITS);
        }
    }
    // Equal scores: the shorter file first, then the lower file number.
    struct Keyed {
        long long rank;
        double length;
        long file_number;
        std::size_t at;
    };
    std::vector<Keyed> keyed(list.size());
    for (std::size_t i = 0; i < list.size(); ++i)
        keyed[i] = Keyed{list[i].rank, file_length(list[i].file_number), list[i].file_number, i};
    if (!positions_.damage().empty()) return false;
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.rank != b.rank) return a.rank > b.rank;
        if (a.length != b.length) return a.length < b.length;
        if (a.file_number != b.file_number) return a.file_number < b.file_number;
        return a.at < b.at;
    });
    ResultList sorted;
    sorted.reserve(list.size());
    for (const Keyed& k : keyed) sorted.push_back(list[k.at]);
    list = std::move(sorted);
    // Files found only through "not" score 0: all of them rank alike.
    if (!list.empty() && list.front().rank == 0)
        for (ResultEntry& entry : list) entry.rank = 1;
    return true;
}

}  // namespace fyndo
