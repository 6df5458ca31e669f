// The update record: what a run writes reads back under the numbers the
// next run gives the files it keeps, merged with the files it reads again;
// a damaged record is refused as such when it is read or its words are
// walked, whatever counts it claims.
#include "indexfile/update_pieces.h"

#include "common/errors.h"
#include "config/configuration.h"
#include "config/settings.h"
#include "common/temp_dir.h"
#include "support/checksum.h"
#include "support/support.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Writes a record of files a, b, c (numbers 1 to 3) and these words,
    // each in a chunk of its own when `chunk_each` is set.
    std::string write_record(const std::vector<WordEntry>& words, bool chunk_each = false) {
        FileList files;
        for (const char* path : {"a", "b", "c"}) files.add(path, std::string("title ") + path, 10);
        const std::string path = dir_.path() + "/record";
        UpdateRecord::File out(std::fopen(path.c_str(), "wb"), std::fclose);
        UpdateStamp stamp{100, "0123456789abcdef", "run"};
        UpdateRecordWriter writer(out.get(), stamp, files, "form");
        writer.begin_words(words.size());
        EncodedRecordWords encoded;
        for (const WordEntry& entry : words) {
            UpdateRecordWriter::encode_word(entry, 0, 0, encoded);
            if (chunk_each) {
                writer.write(encoded, 0);
                encoded.clear();
            }
        }
        writer.write(encoded, 0);
        writer.finish();
        return path;
    }
    UpdateRecord::Outcome read_outcome(UpdateRecord& record, const std::string& path) {
        UpdateStamp stamp;
        return record.read(UpdateRecord::File(std::fopen(path.c_str(), "rb"), std::fclose), "record",
                           word_characters(), stamp);
    }
    bool read(UpdateRecord& record, const std::string& path) {
        return read_outcome(record, path) == UpdateRecord::Outcome::read;
    }
    // The words of an update over the record and the table, piece by piece.
    static std::vector<std::string> update_words(const UpdateRecord& record,
                                                 const std::vector<const WordEntry*>& table) {
        std::vector<std::string> seen;
        UpdatePieces pieces(record, table, word_characters());
        for (std::size_t piece = 0; piece < pieces.count(); ++piece)
            pieces.each_word(piece, [&](const WordEntry& entry) { seen.push_back(describe(entry)); });
        return seen;
    }

    TempDir dir_;
};

TEST_F(UpdateRecordTest, KeptLocationsMergeWithTheFilesReadAgainAsOneTableWouldHoldThem) {
  for (const bool chunk_each : {false, true}) {
    SCOPED_TRACE(chunk_each ? "a chunk per word" : "one chunk");
    // Old numbers: a=1, b=2, c=3.  The new walk meets c first (number 1),
    // reads a again (number 2, in the table) and drops b.
    const std::string path = write_record({
        word("alpha", {at(1, 2), at(1, 1, true, 5), at(3, 4, true)}),
        word("beta", {at(2, 1)}),
        word("delta", {at(2, 3, true), at(3, 1, true)}),
        // Meta numbers at both ends of their range.
        word("gamma", {at(1, 1), at(1, 2, false, 255), at(1, 3, false, 0)}),
    }, chunk_each);
    UpdateRecord record;
    ASSERT_TRUE(read(record, path));
    EXPECT_EQ(record.chunk_count(), chunk_each ? 4u : 1u);
    record.keep(*record.find("c"), 1);
    EXPECT_EQ(record.find("b")->word_count, 0);
    EXPECT_EQ(record.find("c")->entry.title, "title c");
    EXPECT_EQ(record.find("zeta"), nullptr);

    // Words read again before, between and after the record's.
    WordEntry read_aardvark = word("aardvark", {at(2, 1)});
    WordEntry read_alpha = word("alpha", {at(2, 7, true)});
    WordEntry read_epsilon = word("epsilon", {at(2, 1)});
    WordEntry read_omega = word("omega", {at(2, 1)});
    const std::vector<std::string> expected = {
        "aardvark: 2/1 (spread 1)",
        // c's location first under its new number; the spread counts each
        // weight-0 location after the first.
        "alpha: 1/4 2/7 (spread 2)",
        "delta: 1/1 (spread 1)",
        "epsilon: 2/1 (spread 1)",
        "omega: 2/1 (spread 1)",
    };
    EXPECT_EQ(update_words(record, {&read_aardvark, &read_alpha, &read_epsilon, &read_omega}), expected);

    // Files kept in another order than their old one: each file's own
    // locations keep their order.
    UpdateRecord again;
    read(again, path);
    again.keep(*again.find("a"), 3);
    again.keep(*again.find("c"), 2);
    std::vector<std::string> seen;
    again.each_kept_word([&](const WordEntry& entry) { seen.push_back(describe(entry)); });
    const std::vector<std::string> reordered = {
        "alpha: 2/4 3/2 3/1/m5 (spread 2)",
        "delta: 2/1 (spread 1)",
        "gamma: 3/1 3/2/m255 3/3/m0 (spread 1)",
    };
    EXPECT_EQ(seen, reordered);
  }
}

// A piece is a chunk of the record with the table's words of its range;
// many words read again in one chunk's range make several pieces, each
// with the record's words of its own part of the range, once.
TEST_F(UpdateRecordTest, ManyWordsReadAgainInOneChunkAreCutIntoPieces) {
    const std::string path = write_record({word("m", {at(1, 1)}), word("t", {at(3, 2)})});
    UpdateRecord record;
    ASSERT_TRUE(read(record, path));
    record.keep(*record.find("a"), 1);
    record.keep(*record.find("c"), 2);
    // Words read again (file 3) around and between the record's two.
    std::vector<WordEntry> table;
    for (const char* text : {"a", "g", "p", "s", "z"}) {
        WordEntry entry = word(text, {});
        entry.locations.assign(PIECE_LOCATIONS, at(3, 1));
        table.push_back(entry);
    }
    std::vector<const WordEntry*> words;
    for (const WordEntry& entry : table) words.push_back(&entry);
    EXPECT_GT(UpdatePieces(record, words, word_characters()).count(), 2u);
    std::vector<std::string> order;
    for (const std::string& line : update_words(record, words)) order.push_back(line.substr(0, line.find(':')));
    EXPECT_EQ(order, (std::vector<std::string>{"a", "g", "m", "p", "s", "t", "z"}));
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

// A piece of the record: its bytes and their CRC, low byte first.
std::string piece(const std::string& bytes) {
    const std::uint32_t crc = crc32_of(bytes);
    std::string tail;
    for (int i = 0; i < 4; ++i) tail += static_cast<char>(crc >> (8 * i) & 0xFF);
    return bytes + tail;
}

TEST_F(UpdateRecordTest, DamagedRecordsAreRefusedWhateverTheyClaim) {
    const std::string head = "fyndo update record 4\n100 0123456789abcdef run\n";
    auto text = [](const std::string& bytes) { return packed(bytes.size()) + bytes; };
    auto files = [&](const std::string& bytes) {
        const std::string rest = text("form") + bytes;
        return piece(packed(rest.size()) + rest);
    };
    auto count = [](unsigned long long words) { return piece(packed(words)); };
    auto chunk = [](unsigned long long words, const std::string& bytes) {
        return piece(packed(words) + packed(bytes.size()) + packed(0) + packed(0) + bytes);
    };
    // One file "a" (title "t", size 9, 3 words, no properties, no note).
    const std::string one_file =
        files(packed(1) + text("a") + text("t") + packed(10) + packed(3) + packed(0) + text(""));
    // The first location of a word: file position 0, once, weight 1, body,
    // plain text.
    const std::string location = packed(0) + packed(5) + packed(8) + packed(1);
    // A word with no index entry and its location count.
    auto word_head = [&](const std::string& word) { return text(word) + packed(0); };
    const std::string xy = word_head("xy") + packed(1) + location;
    const std::string huge = packed(1ULL << 31);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a file count of 2^31", head + files(huge + text("a"))},
        {"files longer than the record", head + packed(1000) + text("form") + packed(1) + text("a")},
        {"a path longer than the files", head + files(packed(1) + packed(2) + "a")},
        {"files shorter than their count", head + files(packed(2) + text("a") + text("t") + packed(10) +
                                                          packed(3) + packed(0))},
        {"a property count of 2^31", head + files(packed(1) + text("a") + packed(0) + packed(1) + packed(0) + huge +
                                                  packed(1))},
        {"a word count of 2^31", head + one_file + piece(huge) + chunk(1, xy) + "end\n"},
        {"a location count of 2^31", head + one_file + count(1) + chunk(1, word_head("xy") + huge + location) +
                                         "end\n"},
        {"a location of a file not recorded", head + one_file + count(1) +
                                                  chunk(1, word_head("xy") + packed(1) + packed(2) + location.substr(1)) +
                                                  "end\n"},
        {"a location before the first file", head + one_file + count(1) +
                                                 chunk(1, word_head("xy") + packed(1) + packed(1) + location.substr(1)) +
                                                 "end\n"},
        {"an index entry larger than the chunk's", head + one_file + count(1) +
                                                       chunk(1, text("xy") + packed(5) + packed(1) + location) + "end\n"},
        {"words out of order", head + one_file + count(2) + chunk(2, xy + word_head("xa") + packed(1) + location) +
                                   "end\n"},
        {"words out of order over two chunks", head + one_file + count(2) + chunk(1, xy) +
                                                   chunk(1, word_head("xa") + packed(1) + location) + "end\n"},
        {"a word twice", head + one_file + count(2) + chunk(2, xy + xy) + "end\n"},
        {"a chunk of no words", head + one_file + count(1) + chunk(0, "") + chunk(1, xy) + "end\n"},
        {"a chunk longer than the record", head + one_file + count(1) + packed(1) + packed(500) + xy + "end\n"},
        {"bytes left in a chunk", head + one_file + count(1) + chunk(1, xy + "zz") + "end\n"},
        {"a chunk short of its words", head + one_file + count(2) + chunk(2, xy) + "end\n"},
        {"a chunk whose checksum fails", head + one_file + count(1) +
                                             [&] {
                                                 std::string bytes = chunk(1, xy);
                                                 bytes[bytes.size() - 6] ^= 0x04;  // a location's occurrences
                                                 return bytes;
                                             }() +
                                             "end\n"},
        {"a number of eleven groups", head + std::string(10, '\x80') + packed(1)},
        {"no end line", head + one_file + count(1) + chunk(1, xy)},
        {"another kind line", "fyndo update record 5\n100 0123456789abcdef run\n" + files(packed(0)) + count(0) +
                                  "end\n"},
        {"no stamp line", "fyndo update record 4\n100 0123456789abcdef run"},
    };
    const std::string refusal = "The update record \"record\" is damaged; remove it (and run -u again, which reads "
                                "every file) or index without -u.";
    for (const auto& c : cases) {
        const std::string path = dir_.file("damaged", c.bytes);
        UpdateRecord record;
        EXPECT_EQ(fatal_message_of([&] {
                      ASSERT_TRUE(read(record, path));
                      record.keep(record.file_at(0), 1);
                      record.each_kept_word([](const WordEntry&) {});
                  }),
                  refusal)
            << c.what;
    }
    // The same bytes made sound read, the word under its new number.
    const std::string sound_bytes = head + one_file + count(2) + chunk(1, xy) +
                                    chunk(1, word_head("xz") + packed(1) + location) + "end\n";
    const std::string sound = dir_.file("sound", sound_bytes);
    UpdateRecord record;
    std::vector<std::string> seen;
    EXPECT_EQ(fatal_message_of([&] {
                  read(record, sound);
                  record.keep(record.file_at(0), 1);
                  record.each_kept_word([&](const WordEntry& entry) { seen.push_back(describe(entry)); });
              }),
              "<no error>");
    EXPECT_EQ(record.file_count(), 1);
    EXPECT_EQ(seen, (std::vector<std::string>{"xy: 1/1 (spread 1)", "xz: 1/1 (spread 1)"}));

    // A wrong checksum over the files or the count of words: nothing of
    // the record is used (every file is read again), whatever the bytes.
    for (const std::size_t at : {head.size() + 3, head.size() + one_file.size()}) {
        std::string bytes = sound_bytes;
        bytes[at] ^= 0x01;
        UpdateRecord unsound;
        EXPECT_EQ(read_outcome(unsound, dir_.file("unsound", bytes)), UpdateRecord::Outcome::unsound) << at;
    }

    // A record of a form an earlier version wrote is not read.
    for (const char* kind : {"fyndo update record 1\n", "fyndo update record 2\n", "fyndo update record 3\n"}) {
        UpdateRecord earlier;
        EXPECT_EQ(read_outcome(earlier, dir_.file("earlier", kind + std::string("100 0123456789abcdef run\n") +
                                                               packed(0) + packed(0) + "end\n")),
                  UpdateRecord::Outcome::earlier_form);
    }
}

// An update keeps a file's words from the record only while the settings
// that shaped them are those of the record: the digest in the index's
// update line covers every directive that changes a file's words or its
// record, and no other (those change only the run, or what is written from
// the whole table).  Every general directive is classified here, so a new
// one fails this test until it is, and one that shapes words must change
// the digest.
TEST(UpdateDigest, EveryDirectiveThatShapesWordsChangesTheDigest) {
    struct Case {
        const char* directive;
        const char* line;  // a value other than the default
        bool shapes_words;
    } cases[] = {
        {"IndexDir", "IndexDir elsewhere", false},
        {"NoContents", "NoContents .pdf", true},
        {"IndexFile", "IndexFile other.fyndora", false},
        {"IndexReport", "IndexReport 1", false},
        {"MinWordLimit", "MinWordLimit 3", true},
        {"IndexComments", "IndexComments 0", true},
        {"MaxWordLimit", "MaxWordLimit 20", true},
        {"WordCharacters", "WordCharacters abc", true},
        {"BeginCharacters", "BeginCharacters abc", true},
        {"EndCharacters", "EndCharacters abc", true},
        {"IgnoreLastChar", "IgnoreLastChar .", true},
        {"IgnoreFirstChar", "IgnoreFirstChar .", true},
        {"ReplaceRules", "ReplaceRules replace docs site", false},  // applied to paths as the index is written
        {"FollowSymLinks", "FollowSymLinks yes", false},            // which files the walk meets
        {"IndexName", "IndexName Other", false},
        {"IndexDescription", "IndexDescription Other", false},
        {"IndexPointer", "IndexPointer Other", false},
        {"IndexAdmin", "IndexAdmin Other", false},
        {"UseStemming", "UseStemming yes", true},
        {"IgnoreTotalWordCountWhenRanking", "IgnoreTotalWordCountWhenRanking yes", false},  // ranks are made when written
        {"MetaNames", "MetaNames author", true},
        {"PropertyNames", "PropertyNames author", true},
        {"IgnoreWords", "IgnoreWords the", true},
        {"IgnoreLimit", "IgnoreLimit 50 100", false},  // decided on the whole updated index
        {"IndexVerbose", "IndexVerbose no", false},
        {"DocumentEncoding", "DocumentEncoding utf-8", true},
        {"IgnoreAccents", "IgnoreAccents yes", true},
        {"StemmingLanguage", "StemmingLanguage french", true},
        {"FileFilter", "FileFilter .gz gzip -dc", true},
        {"FilterTimeLimit", "FilterTimeLimit 5", false},
        {"BinaryFiles", "BinaryFiles name-only", true},
        // Word positions go to a file of their own beside the index, not to
        // a file's words or record.
        {"WordPositions", "WordPositions yes", false},
        // Where the words wait before they are written, not what they are.
        {"IndexMemory", "IndexMemory 64K", false},
    };
    for (const std::string& name : general_directive_names())
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const Case& c) { return name == c.directive; }))
            << name << " is not classified: does it shape a file's words or record (word_settings_digest)?";

    TempDir dir;
    RunListener quiet;
    const std::string defaults = word_settings_digest(Settings{});
    for (const Case& c : cases) {
        Settings settings;
        bool dirs_given = false, index_files_given = false;
        read_configuration(settings, dir.file("conf", std::string(c.line) + "\n"), SourceDirectives(), dirs_given,
                           index_files_given, false, quiet);
        EXPECT_EQ(word_settings_digest(settings) != defaults, c.shapes_words) << c.line;
    }
}

}  // namespace
}  // namespace fyndo
