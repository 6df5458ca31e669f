// search/word_scan.h — where a scan of the word section may resume.
// Entry positions met while scanning one index file's word section (a
// prefix match, a found word) are noted, so that a later lookup of a word in
// the same first-byte group need not scan the group again from its start.
#pragma once

#include <map>
#include <string>

namespace fyndo {

class WordScan {
public:
    // Notes that word's entry starts at position.
    void note(const std::string& word, long position);
    // Where a scan for word may start: the noted entry with the same first
    // byte and the greatest word not greater than word; -1 when there is none.
    long start_for(const std::string& word) const;
    // Forgets every noted entry (another file is searched).
    void clear() { noted_.clear(); }

private:
    std::map<std::string, long> noted_;  // word -> entry start
};

}  // namespace fyndo
