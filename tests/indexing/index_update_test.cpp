// The update record: what a run writes reads back under the numbers the
// next run gives the files it keeps, merged with the files it reads again;
// a damaged record is refused as such when it is read or its words are
// walked, whatever counts it claims.
#include "indexing/index_update.h"

#include "common/errors.h"
#include "config/settings.h"
#include "common/temp_dir.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fyndo {
namespace {

const CharacterSet& word_characters() {
    static const CharacterSet characters(DEFAULT_WORD_CHARACTERS);
    return characters;
}

Location at(int file_number, int occurrences, bool first_weight_zero = false, int meta_number = 1) {
    Location location;
    location.file_number = file_number;
    location.occurrences = occurrences;
    location.weight = first_weight_zero ? 0 : 1;
    location.structure = STRUCT_BODY;
    location.meta_number = static_cast<std::uint8_t>(meta_number);
    location.first_weight_zero = first_weight_zero;
    return location;
}

WordEntry word(const std::string& text, std::vector<Location> locations) {
    WordEntry entry;
    entry.word = text;
    entry.locations = std::move(locations);
    return entry;
}

// "word: file/occurrences[/meta] ... (spread n)" per word, for comparing.
std::string describe(const WordEntry& entry) {
    std::string text = entry.word + ":";
    for (const Location& location : entry.locations) {
        text += " " + std::to_string(location.file_number) + "/" + std::to_string(location.occurrences);
        if (location.meta_number != 1) text += "/m" + std::to_string(location.meta_number);
    }
    return text + " (spread " + std::to_string(entry.spread_count) + ")";
}

class UpdateRecordTest : public ::testing::Test {
protected:
    // Writes a record of files a, b, c (numbers 1 to 3) and these words.
    std::string write_record(const std::vector<WordEntry>& words) {
        FileList files;
        for (const char* path : {"a", "b", "c"}) files.add(path, std::string("title ") + path, 10);
        std::vector<unsigned long long> locations(3, 0);
        for (const WordEntry& entry : words)
            for (const Location& location : entry.locations)
                ++locations[static_cast<std::size_t>(file_number_to_index(location.file_number))];
        const std::string path = dir_.path() + "/record";
        UpdateRecord::File out(std::fopen(path.c_str(), "wb"), std::fclose);
        UpdateStamp stamp{100, "0123456789abcdef", "run"};
        UpdateRecordWriter writer(out.get(), stamp, files, locations);
        writer.begin_words(words.size());
        for (const WordEntry& entry : words) writer.word(entry);
        writer.finish();
        return path;
    }
    void read(UpdateRecord& record, const std::string& path) {
        UpdateStamp stamp;
        record.read(UpdateRecord::File(std::fopen(path.c_str(), "rb"), std::fclose), "record", word_characters(),
                    stamp);
    }

    TempDir dir_;
};

TEST_F(UpdateRecordTest, KeptLocationsMergeWithTheFilesReadAgainAsOneTableWouldHoldThem) {
    // Old numbers: a=1, b=2, c=3.  The new walk meets c first (number 1),
    // reads a again (number 2, in the table) and drops b.
    const std::string path = write_record({
        word("alpha", {at(1, 2), at(1, 1, true, 5), at(3, 4, true)}),
        word("beta", {at(2, 1)}),
        word("delta", {at(2, 3, true), at(3, 1, true)}),
        word("gamma", {at(1, 1)}),
    });
    UpdateRecord record;
    read(record, path);
    record.keep(*record.find("c"), 1);
    EXPECT_EQ(record.find("b")->word_count, 0);
    EXPECT_EQ(record.find("c")->entry.title, "title c");
    EXPECT_EQ(record.find("zeta"), nullptr);

    WordEntry read_alpha = word("alpha", {at(2, 7, true)});
    WordEntry read_epsilon = word("epsilon", {at(2, 1)});
    WordEntry read_omega = word("omega", {at(2, 1)});
    std::vector<std::string> seen;
    each_update_word(record, {&read_alpha, &read_epsilon, &read_omega}, word_characters(),
                     [&](const WordEntry& entry) { seen.push_back(describe(entry)); });
    const std::vector<std::string> expected = {
        // c's location first under its new number; the spread counts each
        // weight-0 location after the first.
        "alpha: 1/4 2/7 (spread 2)",
        "delta: 1/1 (spread 1)",
        "epsilon: 2/1 (spread 1)",
        "omega: 2/1 (spread 1)",
    };
    EXPECT_EQ(seen, expected);

    // Files kept in another order than their old one: each file's own
    // locations keep their order.
    UpdateRecord again;
    read(again, path);
    again.keep(*again.find("a"), 3);
    again.keep(*again.find("c"), 2);
    seen.clear();
    again.each_kept_word([&](const WordEntry& entry) { seen.push_back(describe(entry)); });
    const std::vector<std::string> reordered = {
        "alpha: 2/4 3/2 3/1/m5 (spread 2)",
        "delta: 2/1 (spread 1)",
        "gamma: 3/1 (spread 1)",
    };
    EXPECT_EQ(seen, reordered);
}

// Number bytes, low group first, as the record holds them.
std::string packed(unsigned long long value) {
    std::string bytes;
    while (value >= 0x80) {
        bytes += static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    return bytes + static_cast<char>(value);
}

TEST_F(UpdateRecordTest, DamagedRecordsAreRefusedWhateverTheyClaim) {
    const std::string head = "fyndo update record 1\n100 0123456789abcdef run\n";
    // One file "a" (title "t", size 9, 3 words, 1 location, no properties).
    const std::string one_file = packed(1) + packed(1) + "a" + packed(1) + "t" + packed(10) + packed(3) + packed(1) +
                                 packed(0);
    const std::string location = packed(0) + packed(1) + packed(1) + packed(8) + packed(1) + packed(0);
    const std::string huge = packed(1ULL << 31);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a file count of 2^31", head + huge + packed(1) + "a"},
        {"a word count of 2^31", head + one_file + huge + packed(2) + "xy"},
        {"a location count of 2^31", head + one_file + packed(1) + packed(2) + "xy" + huge + location},
        {"a property count of 2^31", head + packed(1) + packed(1) + "a" + packed(0) + packed(1) + packed(0) +
                                         packed(0) + huge + packed(1)},
        {"a location of a file not recorded", head + one_file + packed(1) + packed(2) + "xy" + packed(1) +
                                                  packed(1) + location.substr(1) + "end\n"},
        {"words out of order", head + one_file + packed(2) + packed(2) + "xy" + packed(1) + location + packed(2) +
                                   "xa" + packed(1) + location + "end\n"},
        {"a word twice", head + one_file + packed(2) + packed(2) + "xy" + packed(1) + location + packed(2) + "xy" +
                             packed(1) + location + "end\n"},
        {"a number of eleven groups", head + std::string(10, '\x80') + packed(1)},
        {"no end line", head + one_file + packed(1) + packed(2) + "xy" + packed(1) + location},
        {"another kind line", "fyndo update record 2\n100 0123456789abcdef run\n" + packed(0) + packed(0) + "end\n"},
    };
    const std::string refusal = "The update record \"record\" is damaged; remove it (and run -u again, which reads "
                                "every file) or index without -u.";
    for (const auto& c : cases) {
        const std::string path = dir_.file("damaged", c.bytes);
        UpdateRecord record;
        EXPECT_EQ(fatal_message_of([&] {
                      read(record, path);
                      record.each_kept_word([](const WordEntry&) {});
                  }),
                  refusal)
            << c.what;
    }
    // The same bytes made sound read without a word.
    const std::string sound = dir_.file("sound", head + one_file + packed(1) + packed(2) + "xy" + packed(1) +
                                                     location + "end\n");
    UpdateRecord record;
    EXPECT_EQ(fatal_message_of([&] {
                  read(record, sound);
                  record.each_kept_word([](const WordEntry&) {});
              }),
              "<no error>");
    EXPECT_EQ(record.file_count(), 1);
}

}  // namespace
}  // namespace fyndo
