// vocabulary/stop_words.cpp — the stop-word table, the built-in list of
// common English words, and the removal of very common words.
#include "vocabulary/stop_words.h"

#include "config/settings.h"
#include "support/support.h"

#include <array>
#include <deque>
#include <cstdint>
#include <vector>

namespace fyndo {

namespace {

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

// Starts from an empty table, so the result holds what ignore_words asks for and nothing else;
// with no configured values it stays empty and contains() answers without hashing.
StopWords StopWords::from_settings(const Settings& settings) {
    StopWords words;
    words.add_configured(settings);
    return words;
}

// Enters a new word in three places that must stay in step: storage_ owns the bytes, a chain keeps
// the output order, and members_ finds the word by hash. A duplicate returns before any of them
// gains an entry, so a repeated word keeps its first place in its chain.
void StopWords::add(std::string_view word) {
    const std::uint32_t hash = hash_bytes(word);
    // Room is made before the probe because fill() below uses the slot the probe found; growing in
    // between could make that slot stale.
    members_.reserve_one();
    // A ref is the word's position in storage_ plus one, which leaves 0 to mean not found.
    const auto found = members_.probe(hash, [this, word](std::uint32_t ref) { return storage_[ref - 1] == word; });
    if (found.ref) return;
    storage_.emplace_back(word);
    // The chain's view must be taken from the stored copy, since the caller's bytes may not
    // outlive this call.
    std::string_view copy(storage_.back());
    chains_[string_hash_101(copy)].push_back(copy);
    // The size after the append is the new word's ref: the first word gets 1 and is read back as
    // storage_[0].
    members_.fill(found.slot, hash, static_cast<std::uint32_t>(storage_.size()));
}

// Compares exact bytes, so a word in another letter case does not match.
bool StopWords::contains(std::string_view word) const {
    if (storage_.empty()) return false;  // the usual case: no hashing at all
    return members_.find(hash_bytes(word), [this, word](std::uint32_t ref) { return storage_[ref - 1] == word; });
}

void StopWords::add_builtin() {
    std::string_view list(BUILTIN_STOP_WORDS);
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find(' ', start);
        if (end == std::string_view::npos) end = list.size();
        // Two spaces in a row would give an empty piece, which is skipped.
        if (end > start) add(list.substr(start, end - start));
        start = end + 1;
    }
}

void StopWords::add_configured(const Settings& settings) {
    for (const std::string& value : settings.ignore_words) {
        // The name may stand anywhere in the value, in any letter case; such a value is replaced
        // by the list and not added as a word itself.
        if (contains_nocase(value, "FyndoDefault"))
            add_builtin();
        else
            add(value);
    }
}

std::vector<std::string> StopWords::in_table_order() const {
    std::vector<std::string> words;
    words.reserve(storage_.size());
    // Words are appended to the chains as they are added, so each is read backwards; the strings
    // returned are copies and outlive the table.
    for (const std::vector<std::string_view>& chain : chains_)
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) words.emplace_back(*it);
    return words;
}

bool StopWords::is_common(long n, long files, int percent_limit, int count_limit) {
    if (files <= 0) return false;
    // The quotient is rounded to a double before the multiplication.
    double share = static_cast<double>(n) / static_cast<double>(files);
    // The cast drops the fraction: 2 of 3 files gives 66, and 29 of 100 gives 28, because 0.29 *
    // 100.0 falls just below 29 in a double.
    long percent = static_cast<long>(share * 100.0);
    return percent >= percent_limit && n >= count_limit;
}

void StopWords::add_common(const std::string& word) {
    // The test must come before add(), after which the word would always be found and never be
    // listed.
    if (!contains(word)) removed_.push_back(word);
    add(word);
}

void StopWords::clear() {
    // The chains hold views into storage_, so they are emptied before the strings go; the 101
    // chains themselves remain, ready for new words.
    for (std::vector<std::string_view>& chain : chains_) chain.clear();
    members_.release();
    storage_.clear();
    removed_.clear();
}

}  // namespace fyndo
