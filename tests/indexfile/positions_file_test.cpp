// The word positions file: what the writer puts in, the reader gives back
// (counts, positions, lengths, averages), across many blocks; and a file
// changed anywhere after its first line is either refused where it is read
// or, for a change in the stamp, taken for another run's: never read as
// other data.
#include "indexfile/positions_file.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace fyndo {
namespace {

// Builds a repeatable data set in memory, puts it on disk through PositionsWriter and queries it
// through PositionsFile. sample() makes a Written that is both the writer's input and the expected
// answer, and write() turns it into a closed file and returns its path. The damage test keeps the
// sound bytes in memory, rewrites the file with one bit changed each round, and uses read_all() to
// touch the data until a read fails.
struct Written {
    std::map<std::string, std::vector<PositionRecord>> words;
    std::vector<DocumentLengths> files;
};

Written sample(int word_count) {
    Written w;
    for (int k = 0; k < 300; ++k) {
        DocumentLengths lengths;
        lengths.parts[PART_TITLE] = static_cast<std::uint32_t>(k % 7);
        lengths.parts[PART_BODY] = static_cast<std::uint32_t>(100 + k);
        if (k % 5 == 0) lengths.metas.emplace_back(2, 3 + k % 4);
        w.files.push_back(lengths);
    }
    for (int n = 0; n < word_count; ++n) {
        std::string word = "w" + std::to_string(n);
        std::vector<PositionRecord>& records = w.words[word];
        // The step of 1 to 40 depends on both word and file, so the gaps between file numbers
        // vary.
        for (long file = 1 + n % 3; file < 300; file += 1 + (n * 7 + file) % 40) {
            PositionRecord record;
            // For example 127 stays 127, 128 becomes 129, and 255 gives 256, which the next line
            // moves on to 257.
            record.file_number = file + file / 128;  // numbers skip the multiples of 128
            if (record.file_number % 128 == 0) ++record.file_number;
            record.meta_number = (file % 9 == 0) ? 2 : 1;
            // Word 0 in file 1 gets 1, 4, 7 up to 58: 20 positions, 10 odd for the title and 10
            // even for the body. With a step of 4 the parity never changes, so one part's count
            // stays 0.
            for (std::uint32_t p = static_cast<std::uint32_t>(file % 5); p < 60; p += 3 + static_cast<std::uint32_t>(n % 4)) {
                record.positions.push_back(p);
                record.counts[p % 2 == 0 ? PART_BODY : PART_TITLE]++;
            }
            // A word's records must have strictly rising file numbers.
            if (!records.empty() && records.back().file_number >= record.file_number) continue;
            records.push_back(record);
        }
    }
    return w;
}

std::string write(const TempDir& dir, const Written& w, const std::string& stamp = "0123456789abcdef") {
    const std::string path = dir.path() + "/x.positions";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    PositionsWriter writer(out, stamp);
    // The map hands the words over in byte order, so "w10" comes before "w2".
    for (const auto& [word, records] : w.words) writer.add_word(word, records);
    writer.finish(w.files);
    // The writer uses this handle, so it is closed only after finish(); closing also flushes the
    // bytes before the path is read.
    std::fclose(out);
    return path;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PositionsFile, ReadsBackWhatWasWritten) {
    TempDir dir;
    const Written w = sample(400);
    const std::string path = write(dir, w);
    EXPECT_GT(slurp(path).size(), 4 * POSITIONS_BLOCK_SIZE);  // several blocks and directory marks
    PositionsFile file;
    ASSERT_EQ(file.open(path, "0123456789abcdef"), PositionsFile::Open::ok);
    EXPECT_EQ(file.file_count(), 300);
    for (const auto& [word, records] : w.words) {
        // Both metas are asked for even where the word has no record under one of them; the answer
        // must then be true with an empty list.
        for (int meta : {1, 2}) {
            std::vector<WordCounts> found;
            ASSERT_TRUE(file.find(word, meta, found)) << word;
            std::vector<const PositionRecord*> expected;
            for (const PositionRecord& r : records)
                if (r.meta_number == meta) expected.push_back(&r);
            ASSERT_EQ(found.size(), expected.size()) << word;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_EQ(found[i].file_number, expected[i]->file_number);
                for (int p = 0; p < PART_COUNT; ++p) EXPECT_EQ(found[i].counts[p], expected[i]->counts[p]);
                std::vector<std::uint32_t> positions;
                ASSERT_TRUE(file.positions(found[i], positions));
                EXPECT_EQ(positions, expected[i]->positions);
            }
        }
    }
    std::vector<WordCounts> none;
    // Absent words before the first, after the last and right beside stored ones ("w00" follows
    // "w0", "w399x" follows "w399"). Not finding a word is no failure, so find() still returns
    // true.
    for (const char* absent : {"", "a", "w", "w00", "w399x", "zzz"}) {
        EXPECT_TRUE(file.find(absent, 1, none));
        EXPECT_TRUE(none.empty()) << absent;
    }
    DocumentLengths lengths;
    // Index 135 lies beyond the first skipped number, 128, and is a multiple of 5, so it has a
    // meta length: 3 + 135 % 4 = 6.
    ASSERT_TRUE(file.file_lengths(index_to_file_number(135), lengths));
    EXPECT_EQ(lengths.parts[PART_BODY], 235u);
    EXPECT_EQ(lengths.parts[PART_TITLE], 135u % 7);
    ASSERT_EQ(lengths.metas.size(), 1u);
    EXPECT_EQ(lengths.metas[0].second, 3u + 135 % 4);
    // Body lengths run evenly from 100 to 399, so their mean is 249.5.
    EXPECT_DOUBLE_EQ(file.average_length(PART_BODY, 1), (100 + 399) / 2.0);
    std::size_t walked = 0;
    EXPECT_TRUE(file.each_word([&](const std::string& word, std::vector<PositionRecord>& records) {
        // at() throws on a word that was never written.
        EXPECT_EQ(records.size(), w.words.at(word).size());
        ++walked;
        return true;
    }));
    EXPECT_EQ(walked, w.words.size());
    EXPECT_TRUE(file.damage().empty());
}

TEST(PositionsFile, TellsAnotherRunsFileAndAMissingOne) {
    TempDir dir;
    // Three words will do, since both outcomes come from open() alone.
    const std::string path = write(dir, sample(3));
    PositionsFile other;
    EXPECT_EQ(other.open(path, "fedcba9876543210"), PositionsFile::Open::other_run);
    PositionsFile missing;
    EXPECT_EQ(missing.open(dir.path() + "/none", "0123456789abcdef"), PositionsFile::Open::missing);
}

// Reads everything the search can read; false at the first damage.
bool read_all(PositionsFile& file, const Written& w) {
    for (const auto& [word, records] : w.words) {
        std::vector<WordCounts> found;
        // Looks up meta 1 only; the walk at the end goes over the words without regard to meta.
        if (!file.find(word, 1, found)) return false;
        for (const WordCounts& c : found) {
            std::vector<std::uint32_t> positions;
            if (!file.positions(c, positions)) return false;
        }
    }
    DocumentLengths lengths;
    for (long k = 0; k < file.file_count(); ++k)
        if (!file.file_lengths(index_to_file_number(k), lengths)) return false;
    return file.each_word([](const std::string&, std::vector<PositionRecord>&) { return true; });
}

TEST(PositionsFile, EveryChangedByteIsRefusedWithItsPlace) {
    TempDir dir;
    const Written w = sample(40);
    const std::string path = write(dir, w);
    const std::string bytes = slurp(path);
    const std::size_t first_line = std::string(POSITIONS_FIRST_LINE).size() + 1;
    int refused = 0, other_run = 0;
    // Samples the bytes in steps of 1 to 13: from 20 it goes to 28, then 31.
    for (std::size_t at = first_line; at < bytes.size(); at += 1 + at % 13) {
        std::string changed = bytes;
        // Flipping one bit guarantees a different byte; at 20 it is bit 4.
        changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
        // The temporary stream closes at the end of this statement, so the changed bytes are on
        // disk before open().
        std::ofstream(path, std::ios::binary | std::ios::trunc) << changed;
        PositionsFile file;
        const PositionsFile::Open opened = file.open(path, "0123456789abcdef");
        if (opened == PositionsFile::Open::other_run) {
            ++other_run;
            continue;
        }
        // Refusal may come from open() or from any later read; read_all() runs only if open() gave
        // ok.
        const bool sound = opened == PositionsFile::Open::ok && read_all(file, w);
        EXPECT_FALSE(sound) << "a change at byte " << at << " went unseen";
        // rfind() with start 0 gives 0 only if the message begins with this text.
        EXPECT_EQ(file.damage().rfind("at byte ", 0), 0u) << at;
        ++refused;
    }
    // These bounds keep the test from passing when the loop hardly ran or never hit the stamp.
    EXPECT_GT(refused, 100);
    EXPECT_GT(other_run, 0);
}

}  // namespace
}  // namespace fyndo
