// indexing/stop_words.cpp — the stop-word table, the built-in list of
// common English words, and the removal of very common words.
#include "indexing/stop_words.h"

#include "config/settings.h"
#include "indexing/word_table.h"
#include "support/support.h"

#include <array>
#include <deque>
#include <cstdint>
#include <vector>

namespace fyndo {

namespace {

// Each byte is made unsigned first; a negative char would otherwise spread its sign over the upper
// bits of the hash.
std::uint32_t lookup_hash(std::string_view word) {
    std::uint32_t h = 2166136261u;  // FNV-1a
    for (char c : word) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// The built-in list, in order ("we" stands twice; the second adds nothing).
constexpr char BUILTIN_STOP_WORDS[] =
    "a above according across actually adj after afterwards again against all almost alone along already also although always among amongst an and another any anyhow anyone anything anywhere are aren aren't around as at "
    "be became because become becomes becoming been before beforehand begin beginning behind being below beside besides between beyond billion both but by "
    "can can't cannot caption co could couldn couldn't "
    "did didn didn't do does doesn doesn't don don't down during "
    "each eg eight eighty either else elsewhere end ending enough etc even ever every everyone everything everywhere except "
    "few fifty first five for former formerly forty found four from further "
    "had has hasn hasn't have haven haven't he hence her here hereafter hereby herein hereupon hers herself him himself his how however hundred "
    "ie i.e. if in inc inc. indeed instead into is isn isn't it its itself "
    "last later latter latterly least less let like likely ll ltd "
    "made make makes many maybe me meantime meanwhile might million miss more moreover most mostly mr mrs much must my myself "
    "namely neither never nevertheless next nine ninety no nobody none nonetheless noone nor not nothing now nowhere "
    "of off often on once one only onto or others otherwise our ours ourselves out over overall own "
    "per perhaps "
    "rather re recent recently "
    "same seem seemed seeming seems seven seventy several she should shouldn shouldn't since six sixty so some somehow someone something sometime sometimes somewhere still stop such "
    "taking ten than that the their them themselves then thence there thereafter thereby therefore therein thereupon these they thirty this those though thousand three through throughout thru thus to together too toward towards trillion twenty two "
    "under unless unlike unlikely until up upon us used using "
    "ve very via "
    "was wasn we we well were weren weren't what whatever when whence whenever where whereafter whereas whereby wherein whereupon wherever whether which while whither who whoever whole whom whomever whose why will with within without won would wouldn wouldn't "
    "yes yet you your yours yourself yourselves";

}  // namespace

// Walks from the word's home slot to the first free one. The walk ends because insert keeps at
// least half of the slots free, and the early return matters because without slots the mask would
// wrap round to the largest number.
bool StopWords::LookupSet::contains(std::string_view word) const {
    if (words.empty()) return false;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = lookup_hash(word) & mask; slots[i] >= 0; i = (i + 1) & mask)
        if (words[static_cast<std::size_t>(slots[i])] == word) return true;
    return false;
}

void StopWords::LookupSet::insert(std::string_view word) {
    // The slot count starts at 512 and doubles, so it stays a power of two and the mask works as a
    // remainder. 256 words fit in 512 slots; the 257th makes it 1024.
    if ((words.size() + 1) * 2 > slots.size()) {
        slots.assign(slots.empty() ? 512 : slots.size() * 2, -1);
        // The home slot depends on the mask, so after growing every word is placed afresh, before
        // the new one joins.
        for (std::size_t n = 0; n < words.size(); ++n) place(n);
    }
    words.push_back(word);
    place(words.size() - 1);
}

// Takes the next free slot without looking for an equal word, so the caller must have ruled out a
// duplicate, as StopWords::add does.
void StopWords::LookupSet::place(std::size_t n) {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = lookup_hash(words[n]) & mask;
    while (slots[i] >= 0) i = (i + 1) & mask;
    slots[i] = static_cast<std::int32_t>(n);
}

StopWords StopWords::from_settings(const Settings& settings) {
    StopWords words;
    words.add_configured(settings);
    return words;
}

// A word already there keeps its first place in its chain, which fixes the order in_table_order
// gives.
void StopWords::add(std::string_view word) {
    if (members_.contains(word)) return;
    storage_.emplace_back(word);
    // The chain and the lookup set hold views of the stored copy, not of the argument, which may
    // be gone after the call. The strings in storage_ must therefore neither move nor go while
    // those views are in use.
    std::string_view copy(storage_.back());
    chains_[string_hash_101(copy)].push_back(copy);
    members_.insert(copy);
}

bool StopWords::contains(std::string_view word) const { return members_.contains(word); }

void StopWords::add_builtin() {
    std::string_view list(BUILTIN_STOP_WORDS);
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(' ', start);
        if (end == std::string_view::npos) end = list.size();
        // Two blanks in a row would give an empty word, which is passed over. After the last word
        // start lies one past the end and the loop stops.
        if (end > start) add(list.substr(start, end - start));
        start = end + 1;
    }
}

void StopWords::add_configured(const Settings& settings) {
    for (const std::string& value : settings.ignore_words) {
        // A value that holds the name anywhere, in upper or lower case, stands for the whole
        // built-in list; the value itself is not added.
        if (contains_nocase(value, "FyndoDefault"))
            add_builtin();
        else
            add(value);
    }
}

std::vector<std::string> StopWords::in_table_order() const {
    std::vector<std::string> words;
    words.reserve(members_.words.size());
    for (const std::vector<std::string_view>& chain : chains_)
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) words.emplace_back(*it);
    return words;
}

// Both limits must be met. The count returned includes words that were stop words already, while
// removed_ gets only the new ones, so the two can differ.
long StopWords::remove_common_words(const std::vector<const WordEntry*>& words, long files, int percent_limit,
                                    int count_limit) {
    // Without files there is no share to work out, and the division below would be by zero.
    if (files <= 0) return 0;
    long count = 0;
    for (const WordEntry* entry : words) {
        long n = static_cast<long>(entry->locations.size());
        // The quotient is rounded to a double before the multiplication.
        double share = static_cast<double>(n) / static_cast<double>(files);
        // The fraction is cut off, not rounded: 3 of 8 files is 37.5 and counts as 37. Doubles can
        // also fall just short, so 29 of 100 gives 28.999… and counts as 28.
        long percent = static_cast<long>(share * 100.0);
        if (percent >= percent_limit && n >= count_limit) {
            // Must come before add, after which contains would be true for each word.
            if (!contains(entry->word)) removed_.push_back(entry->word);
            add(entry->word);
            count++;
        }
    }
    return count;
}

// The views go before the strings they point into. With the slots gone too, the next insert starts
// again at 512.
void StopWords::clear() {
    for (std::vector<std::string_view>& chain : chains_) chain.clear();
    members_.words.clear();
    members_.slots.clear();
    storage_.clear();
    removed_.clear();
}

}  // namespace fyndo
