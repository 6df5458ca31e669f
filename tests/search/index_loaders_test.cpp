// Loading the per-index tables back from hand-built index files, intact and
// damaged.
#include "search/index_loaders.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexing/stop_words.h"

#include <gtest/gtest.h>

#include "index_builder.h"

namespace fyndo {
namespace {

using fyndo_test::build_index;
using fyndo_test::TestIndex;
using fyndo_test::write_temp_file;

// Runs the table loaders against index bytes written to a temporary file. The loaders leave
// results in state shared by the whole process (section_offsets, settings.meta_names and the stop
// words), so SetUp resets the settings and stop words before each test.
class LoadersTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        clear_stop_words();
    }
    // A failed ASSERT here returns from this helper only, so the calling test carries on with a
    // file that did not open.
    void open_bytes(const std::string& bytes) { ASSERT_TRUE(file.open(write_temp_file(bytes, "loaders.fyndora"))); }
    IndexFile file;
};

TestIndex sample_index() {
    TestIndex index;
    index.word("apple", {{1, 120, 9, 1}, {3, 45, 9, 1}});
    index.word("banana", {{2, 7, 1, 2}});
    index.stop_words = {"the", "and"};
    // With 130 files the numbering passes 128, which is skipped: files 1 to 127 keep their
    // position as number, and files 128 to 130 become 129 to 131.
    for (int i = 1; i <= 130; ++i) index.file("doc" + std::to_string(i) + ".html", "Doc " + std::to_string(i));
    index.files[1].properties = {{3, "Ann"}, {2, "x"}};
    // A name may carry a quote and a kind number: 1 is loaded as property only, 2 as a property
    // that is also a plain name, and 7 adds nothing to the settings.
    index.meta_line = "Subject author\"1 both\"2 odd\"7 ";
    return index;
}

TEST_F(LoadersTest, TablesOfAnIntactFile) {
    std::vector<long> offsets;
    open_bytes(build_index(sample_index(), &offsets));
    EXPECT_EQ(count_index_files(file), 130);
    for (int i = 0; i < SECTION_OFFSET_COUNT; ++i) EXPECT_EQ(section_offsets[i], offsets[i]) << "entry " << i;
    EXPECT_TRUE(section_offsets_sound(file));

    read_stop_words(file);
    EXPECT_TRUE(is_stop_word("the"));
    EXPECT_TRUE(is_stop_word("and"));
    EXPECT_FALSE(is_stop_word(""));

    read_file_offsets(file);
    EXPECT_TRUE(file_offsets_sound(130));
    // The table must agree with the count passed in, so the same offsets fail when one file fewer
    // is claimed.
    EXPECT_FALSE(file_offsets_sound(129));
    long after = 0;
    // File numbers skip 128: the 128th file has the number 129.
    EXPECT_EQ(read_file_record(129, file, &after), "doc128.html \"Doc 128\" 100\n");
    EXPECT_EQ(read_file_record(2, file, &after), "doc2.html \"Doc 2\" 100\n");
    EXPECT_EQ(file.tell(), after);
    // The highest number in use is 131, so 132 is the first one without a record; it gives an
    // empty line and sets the end position to -1.
    EXPECT_EQ(read_file_record(132, file, &after), "");
    EXPECT_EQ(after, -1);

    // Names are folded; each file numbers its own names from 2, also the
    // ones whose kind adds nothing process-wide.
    read_meta_names(file);
    // Numbers follow the order on the line: Subject 2, author 3, both 4, odd 5. A name the file
    // lacks gives 0.
    EXPECT_EQ(file_meta_number("subject"), 2);
    EXPECT_EQ(file_meta_number("both"), 4);
    EXPECT_EQ(file_meta_number("odd"), 5);
    EXPECT_EQ(file_meta_number("missing"), 0);
    ASSERT_EQ(settings.meta_names.size(), 3u);
    EXPECT_EQ(settings.meta_names[1].name, "author");
    EXPECT_TRUE(settings.meta_names[1].property_only);
    EXPECT_TRUE(settings.meta_names[2].is_property);
    EXPECT_FALSE(settings.meta_names[2].property_only);
    EXPECT_EQ(lookup_meta_name("odd"), 1);
}

TEST_F(LoadersTest, LineTokensNeedWhiteSpaceAfterThem) {
    TestIndex index = sample_index();
    index.stop_words.clear();
    // A tab ends "of" and a vertical tab ends "in", but nothing in the tail ends "last", so it is
    // not taken as a stop word.
    index.stop_line_tail = "of\tin\vlast";
    std::string bytes = build_index(index);
    open_bytes(bytes);
    EXPECT_EQ(count_index_files(file), 130);
    read_stop_words(file);
    EXPECT_TRUE(is_stop_word("of"));
    EXPECT_TRUE(is_stop_word("in"));
    EXPECT_FALSE(is_stop_word("last"));
}

TEST_F(LoadersTest, RecordPaths) {
    struct Case {
        const char* line;
        const char* path;
    } cases[] = {
        {"a/b.html \"T\" 12\n", "a/b.html"},
        {"no quote here\n", "no quote here"},
        {"\"title\" 3\n", ""},
        {"x\"y\n", ""},
    };
    // The path stops one character before the first quote, which drops the separating space. With
    // the quote at position 0 or 1 nothing is left, as in x"y; without a quote the whole line
    // counts, minus its line end.
    for (const Case& c : cases) EXPECT_EQ(record_line_path(c.line), c.path) << c.line;
}

TEST_F(LoadersTest, DamagedFilesAreBoundedAndDetected) {
    std::string good = build_index(sample_index());
    std::size_t line = good.find("\n", good.find("# Stemming")) + 1;
    // Overwrites one 16-character field of a copy, for example entry 2 at 32 bytes into the
    // offsets line. The length stays the same, so only the chosen offset is wrong.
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
        long count = count_index_files(file);
        EXPECT_FALSE(section_offsets_sound(file)) << c.what;
        // Damage may lower the count of files but must not raise it above the real 130.
        EXPECT_LE(count, 130) << c.what;
        // The loaders stay inside the file whatever the offsets say.
        read_stop_words(file);
        read_file_offsets(file);
        read_meta_names(file);
        // The fixture has a single IndexFile, so it is closed before the next case opens its own
        // bytes.
        file.close();
    }
}

TEST_F(LoadersTest, FileOffsetsPointingOutsideTheRecordsAreDetected) {
    std::string bytes = build_index(sample_index());
    std::size_t field = bytes.rfind('\n', bytes.rfind('\n') - 1);  // end of the file-offsets line
    bytes.replace(field - 16, 16, fyndo_test::offsets_field(3));
    open_bytes(bytes);
    long count = count_index_files(file);
    // The section offsets are untouched and still pass; only the check of the file offsets can
    // notice this damage.
    EXPECT_TRUE(section_offsets_sound(file));
    read_file_offsets(file);
    EXPECT_FALSE(file_offsets_sound(count));
}

TEST_F(LoadersTest, EntryWordsEndAtColonOnly) {
    // The explicit lengths keep the null byte inside the second string. The entries start at 0, 8
    // and 13: one ended by a colon, one with a null before its colon, and one that reaches the end
    // of the file without a colon.
    open_bytes(std::string("abc:rest", 8) + std::string("de\0f:", 5) + "gh");
    std::string word;
    EXPECT_TRUE(read_entry_word(file, file.size(), word));
    EXPECT_EQ(word, "abc");
    file.seek(8);
    EXPECT_FALSE(read_entry_word(file, file.size(), word));
    file.seek(13);
    EXPECT_FALSE(read_entry_word(file, file.size(), word));
    file.seek(0);
    // The colon of "abc" is at offset 3, so a limit of 2 stops the read before it and the word is
    // refused.
    EXPECT_FALSE(read_entry_word(file, 2, word));
}

}  // namespace
}  // namespace fyndo
