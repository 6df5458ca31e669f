// search/word_scan.cpp — the noted entries of a word-section scan.
#include "search/word_scan.h"

namespace fyndo {

void WordScan::note(const std::string& word, long position) {
    if (!word.empty()) noted_[word] = position;
}

long WordScan::start_for(const std::string& word) const {
    // Entries with one first byte stand together in byte order, so a scan
    // from the group's start passes every noted entry of that group that is
    // not greater than the word, and goes on from there alike.
    auto it = noted_.upper_bound(word);
    if (word.empty() || it == noted_.begin()) return -1;
    --it;
    return it->first[0] == word[0] ? it->second : -1;
}

}  // namespace fyndo
