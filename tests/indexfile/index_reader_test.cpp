// Loading the per-index tables back from hand-built index files, intact and
// damaged.
#include "indexfile/index_reader.h"

#include "indexfile/index_file.h"
#include "vocabulary/stop_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/index_builder.h"

namespace fyndo {
namespace {

using fyndo_test::build_index;
using fyndo_test::TestIndex;
using fyndo_test::write_temp_file;

class ReaderTest : public ::testing::Test {
protected:
    // ASSERT_TRUE returns from the function it stands in, so this helper has to be void, and a
    // file that fails to open ends the helper but not the test that called it.
    void open_bytes(const std::string& bytes) { ASSERT_TRUE(file.open(write_temp_file(bytes, "reader.fyndora"))); }
    // Members are made in the order they are declared, so the file stays above the reader that is
    // handed it. It is not open at that moment: a test calls open_bytes first and loads the
    // reader's tables afterwards.
    IndexFile file;
    IndexReader reader{file};
};

using Declared = std::vector<std::pair<std::string, bool>>;

// Keeps the callback's calls in their order. A name of both kinds arrives twice, with false and
// then with true; a name whose kind declares nothing does not arrive.
Declared load_meta_names(IndexReader& reader) {
    Declared declared;
    reader.load_meta_names([&](const std::string& name, bool is_property) { declared.emplace_back(name, is_property); });
    return declared;
}

TestIndex sample_index() {
    TestIndex index;
    index.word("apple", {{1, 120, 9, 1}, {3, 45, 9, 1}});
    index.word("banana", {{2, 7, 1, 2}});
    index.stop_words = {"the", "and"};
    // With 130 files the numbering runs past the skipped 128: the 127th file is 127, the 128th is
    // 129 and the last is 131, so 132 is the first number without a record.
    for (int i = 1; i <= 130; ++i) index.file("doc" + std::to_string(i) + ".html", "Doc " + std::to_string(i));
    index.files[1].properties = {{3, "Ann"}, {2, "x"}};
    // A name with no mark is a meta name, 1 marks a property and 2 both; 7 is a kind that declares
    // nothing.
    index.meta_line = "Subject author\"1 both\"2 odd\"7 ";
    return index;
}

TEST_F(ReaderTest, TablesOfAnIntactFile) {
    std::vector<long> offsets;
    open_bytes(build_index(sample_index(), &offsets));
    // count_files also leaves the section offsets loaded, for offset and sections_sound are asked
    // next with no load_offsets between.
    EXPECT_EQ(reader.count_files(), 130);
    for (int i = 0; i < SECTION_OFFSET_COUNT; ++i) EXPECT_EQ(reader.offset(i), offsets[i]) << "entry " << i;
    EXPECT_TRUE(reader.sections_sound());
    EXPECT_EQ(reader.word_section_end(), offsets[STOP_WORD_LINE_ENTRY]);

    StopWords stop_words;
    reader.load_stop_words(stop_words);
    EXPECT_TRUE(stop_words.contains("the"));
    EXPECT_TRUE(stop_words.contains("and"));
    EXPECT_FALSE(stop_words.contains(""));

    reader.load_file_offsets();
    EXPECT_TRUE(reader.file_offsets_sound(130));
    // The check takes the number of files, not the highest file number: 130 fields do not fit 129
    // files.
    EXPECT_FALSE(reader.file_offsets_sound(129));
    long after = 0;
    // File numbers skip 128: the 128th file has the number 129.
    EXPECT_EQ(reader.file_record(129, &after), "doc128.html \"Doc 128\" 100\n");
    EXPECT_EQ(reader.file_record(2, &after), "doc2.html \"Doc 2\" 100\n");
    EXPECT_EQ(file.tell(), after);
    EXPECT_EQ(reader.file_record(132, &after), "");
    EXPECT_EQ(after, -1);

    // Names are folded; each file numbers its own names from 2, also the
    // ones whose kind declares nothing.
    EXPECT_EQ(load_meta_names(reader), (Declared{{"subject", false}, {"author", true}, {"both", false}, {"both", true}}));
    // Numbers follow the places in the line: subject 2, author 3, both 4, odd 5. A name of both
    // kinds uses one number, and 0 means the file has no such name.
    EXPECT_EQ(reader.file_meta_number("subject"), 2);
    EXPECT_EQ(reader.file_meta_number("both"), 4);
    EXPECT_EQ(reader.file_meta_number("odd"), 5);
    EXPECT_EQ(reader.file_meta_number("missing"), 0);
}

// Each reader holds its own file's tables: reading a second index file
// changes nothing that the first reader answers.
TEST_F(ReaderTest, ReadersOfTwoFilesStayApart) {
    TestIndex small;
    small.word("kiwi", {{1, 5, 1, 1}});
    small.file("only.html", "Only");
    small.meta_line = "odd subject ";
    IndexFile other_file;
    ASSERT_TRUE(other_file.open(write_temp_file(build_index(small), "reader-other.fyndora")));
    IndexReader other(other_file);

    open_bytes(build_index(sample_index()));
    // Both readers load everything before either is questioned, so a table they shared would by
    // then hold the second file's values and fail the checks on the first.
    for (IndexReader* r : {&reader, &other}) {
        r->count_files();
        r->load_offsets();
        r->load_file_offsets();
        load_meta_names(*r);
    }
    EXPECT_TRUE(reader.file_offsets_sound(130));
    EXPECT_TRUE(other.file_offsets_sound(1));
    EXPECT_NE(reader.offset(FILE_RECORDS_ENTRY), other.offset(FILE_RECORDS_ENTRY));
    EXPECT_EQ(reader.file_record(2, nullptr), "doc2.html \"Doc 2\" 100\n");
    EXPECT_EQ(other.file_record(1, nullptr), "only.html \"Only\" 100\n");
    EXPECT_EQ(other.file_record(2, nullptr), "");
    EXPECT_EQ(reader.file_meta_number("subject"), 2);
    EXPECT_EQ(other.file_meta_number("subject"), 3);
}

TEST_F(ReaderTest, LineTokensNeedWhiteSpaceAfterThem) {
    TestIndex index = sample_index();
    index.stop_words.clear();
    // The tab ends "of" and the vertical tab ends "in"; "last" has neither behind it in this tail,
    // so it must not be loaded.
    index.stop_line_tail = "of\tin\vlast";
    std::string bytes = build_index(index);
    open_bytes(bytes);
    EXPECT_EQ(reader.count_files(), 130);
    StopWords stop_words;
    reader.load_stop_words(stop_words);
    EXPECT_TRUE(stop_words.contains("of"));
    EXPECT_TRUE(stop_words.contains("in"));
    EXPECT_FALSE(stop_words.contains("last"));
}

TEST(RecordLines, Paths) {
    struct Case {
        const char* line;
        const char* path;
    } cases[] = {
        {"a/b.html \"T\" 12\n", "a/b.html"},
        {"no quote here\n", "no quote here"},
        {"\"title\" 3\n", ""},
        {"x\"y\n", ""},
    };
    // The expected paths leave out the first quote and the one character before it, normally a
    // space: in x"y the quote is at position 1, which leaves 0 characters. With no quote, the line
    // without its line end is the path.
    for (const Case& c : cases) EXPECT_EQ(record_line_path(c.line), c.path) << c.line;
}

TEST_F(ReaderTest, DamagedFilesAreBoundedAndDetected) {
    std::string good = build_index(sample_index());
    // The offsets line starts right after the "# Stemming" line. Field n stands at line + 16 * n,
    // and putting 16 digits in place of 16 moves nothing else in the file.
    std::size_t line = good.find("\n", good.find("# Stemming")) + 1;
    auto with_field = [&](int entry, long value) {
        std::string bytes = good;
        bytes.replace(line + 16 * static_cast<std::size_t>(entry), 16, fyndo_test::offsets_field(value));
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"stop line past the end", with_field(STOP_WORD_LINE_ENTRY, 99999999)},
        {"meta line past the end", with_field(META_NAME_LINE_ENTRY, 99999999)},
        {"records before stop line", with_field(FILE_RECORDS_ENTRY, 5)},
        {"group entry inside the header", with_field(0, 3)},
        {"group entry after the words", with_field(1, good.size() - 2)},
        {"offsets line cut short", good.substr(0, line + 100)},
        {"no offsets line", good.substr(0, line)},
    };
    for (const Case& c : cases) {
        open_bytes(c.bytes);
        long count = reader.count_files();
        EXPECT_FALSE(reader.sections_sound()) << c.what;
        EXPECT_LE(count, 130) << c.what;
        // The reader stays inside the file whatever the offsets say.
        StopWords stop_words;
        // Nothing is expected of what these load from a damaged file; they have to return without
        // leaving it.
        reader.load_stop_words(stop_words);
        reader.load_file_offsets();
        load_meta_names(reader);
        file.close();
    }
}

TEST_F(ReaderTest, FileOffsetsPointingOutsideTheRecordsAreDetected) {
    std::string bytes = build_index(sample_index());
    // The meta name line comes last, so the last line end but one closes the file-offsets line,
    // and the 16 characters before it are the last file's field. The 3 put there points into the
    // header, while the section offsets stay as they were and still pass their own check.
    std::size_t field = bytes.rfind('\n', bytes.rfind('\n') - 1);  // end of the file-offsets line
    bytes.replace(field - 16, 16, fyndo_test::offsets_field(3));
    open_bytes(bytes);
    long count = reader.count_files();
    EXPECT_TRUE(reader.sections_sound());
    reader.load_file_offsets();
    EXPECT_FALSE(reader.file_offsets_sound(count));
}

// The file-offsets line is read as its leading run of digits cut into
// fields of sixteen, the last one maybe shorter, whatever stands in it and
// wherever the reader's blocks end.
TEST_F(ReaderTest, FileOffsetsAreTheLeadingDigitsInFieldsOfSixteen) {
    std::string many;
    // These 9600 digits outrun a small block. With a "1" in front, every field shifts by one digit
    // and a 601st is left holding the single digit 3, the end of 5193.
    for (int i = 0; i < 600; ++i) many += fyndo_test::offsets_field(1000 + 7 * i);
    // Digits are cut by count, not by value: "00000000000000123" and the field of 9 make 33
    // digits, read as 12, 3000000000000000 and 9. The characters "/" and ":" stand just below "0"
    // and just above "9" in ASCII, so they test both ends of the digit range.
    const std::string lines[] = {
        fyndo_test::offsets_field(12) + fyndo_test::offsets_field(345) + "\n",
        fyndo_test::offsets_field(12) + "77\n",
        "00000000000000x2" + fyndo_test::offsets_field(5) + "\n",
        "00000000000000123" + fyndo_test::offsets_field(9) + "\n",
        "x" + fyndo_test::offsets_field(5) + "\n",
        "99999999999999999999\n",
        fyndo_test::offsets_field(4) + "/" + fyndo_test::offsets_field(5) + "\n",
        fyndo_test::offsets_field(4) + ":" + fyndo_test::offsets_field(5) + "\n",
        many + "\n",
        "1" + many + "\n",
        many,  // the line runs to the end of the file
    };
    std::string good = build_index(sample_index());
    open_bytes(good);
    reader.load_offsets();
    const auto line_start = static_cast<std::size_t>(reader.offset(FILE_OFFSETS_ENTRY));
    const std::size_t line_end = good.find('\n', line_start);
    file.close();
    for (const std::string& line : lines) {
        std::vector<long> expected;
        std::size_t digits = 0;
        while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
        for (std::size_t at = 0; at < digits; at += 16) expected.push_back(std::stol(line.substr(at, std::min<std::size_t>(16, digits - at))));
        const bool to_the_end = line.back() != '\n';
        open_bytes(good.substr(0, line_start) + line + (to_the_end ? "" : good.substr(line_end + 1)));
        reader.load_offsets();
        ASSERT_EQ(reader.offset(FILE_OFFSETS_ENTRY), static_cast<long>(line_start));
        reader.load_file_offsets();
        std::vector<long> loaded;
        for (long k = 0; k < reader.file_offset_count(); ++k) loaded.push_back(reader.file_offset(k));
        EXPECT_EQ(loaded, expected) << line.substr(0, 40);
        file.close();
    }
}

TEST_F(ReaderTest, EntryWordsEndAtColonOnly) {
    // The lengths are given because a 0 byte would end a plain C string. The three parts start at
    // 0, 8 and 13: a word closed by its colon, one broken by a 0 byte, and one that meets the end
    // of the file.
    open_bytes(std::string("abc:rest", 8) + std::string("de\0f:", 5) + "gh");
    std::string word;
    EXPECT_TRUE(read_entry_word(file, file.size(), word));
    EXPECT_EQ(word, "abc");
    file.seek(8);
    EXPECT_FALSE(read_entry_word(file, file.size(), word));
    file.seek(13);
    EXPECT_FALSE(read_entry_word(file, file.size(), word));
    file.seek(0);
    // The colon of "abc" is at position 3, beyond the limit of 2, so the word counts as
    // unfinished.
    EXPECT_FALSE(read_entry_word(file, 2, word));
}

}  // namespace
}  // namespace fyndo
