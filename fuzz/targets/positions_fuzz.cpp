// Fuzz target: a word positions file read as a search reads it (opened
// with the stamp its second line holds, so that the reading goes on past
// the stamp test): every word the directory marks name and a few others
// looked up with their positions, every file's lengths, then the walk of
// every entry that the dump and the merge make.  Damage must be reported,
// never read past or taken for data that breaks the reader's promises.
#include "harness.h"

#include "indexfile/positions_file.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratch_directory() + "/fuzz.positions";
    fuzz::write_file(path, data, size);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t first = bytes.find('\n');
    const std::size_t second = first == std::string::npos ? std::string::npos : bytes.find('\n', first + 1);
    const std::string stamp = second == std::string::npos ? std::string() : bytes.substr(first + 1, second - first - 1);
    fyndo::PositionsFile file;
    if (file.open(path, stamp) != fyndo::PositionsFile::Open::ok) return 0;
    std::vector<fyndo::WordCounts> found;
    std::vector<std::uint32_t> positions;
    for (const char* word : {"a", "the", "python", "zzzz", ""}) {
        for (int meta : {1, 2}) {
            if (!file.find(word, meta, found)) break;
            for (const fyndo::WordCounts& counts : found) {
                if (!file.positions(counts, positions)) break;
                for (std::size_t i = 1; i < positions.size(); ++i)
                    if (positions[i] <= positions[i - 1]) std::abort();  // positions ascend
            }
        }
    }
    fyndo::DocumentLengths lengths;
    for (long k = 0; k < file.file_count() && k < 100000; ++k)
        if (!file.file_lengths(fyndo::index_to_file_number(k), lengths)) break;
    for (int part = 0; part < fyndo::PART_COUNT; ++part) (void)file.average_length(part, 1);
    std::string previous;
    bool first_word = true;
    file.each_word([&](const std::string& word, std::vector<fyndo::PositionRecord>& records) {
        if (!first_word && !(previous < word)) std::abort();  // the walk gives words in order
        first_word = false;
        previous = word;
        for (const fyndo::PositionRecord& record : records)
            if (record.positions.size() != record.occurrences()) std::abort();
        return true;
    });
    return 0;
}
