// Section writers: packed numbers, ranks, header, the guards that keep an
// index readable whatever the input, and the safe replacement of the file.
#include "indexfile/index_writer.h"
#include "indexfile/run_index.h"
#include "indexing/word_pieces.h"
#include "support/run_listener.h"

#include "common/errors.h"
#include "config/settings.h"
#include "vocabulary/stop_words.h"
#include "indexing/word_table.h"

#include "support/sorted_runs.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

namespace fyndo {
namespace {


// Runs a writer into a temporary stream and returns the bytes written.
template <typename Writer>
std::string written(Writer writer) {
    // The size is taken from the stream's position, so the writer must leave the stream at its
    // end. The flush and the rewind are what allow the same stream to be read after being written.
    std::FILE* f = std::tmpfile();
    writer(f);
    std::fflush(f);
    long n = std::ftell(f);
    std::string out(static_cast<std::size_t>(n), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(&out[0], 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
}

// A file that can't be opened gives an empty string, just as an empty file does, so a comparison
// of two results does not prove that either file exists.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The warnings a writer tells, a line each.
struct HeardWarnings final : RunListener {
    std::string warnings;
    // Warnings pile up over all the writers a test runs, so a test clears them before the part it
    // wants to check.
    void warning(std::string_view text, bool) override { (warnings += text) += '\n'; }
};

class IndexWriterTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes

    HeardWarnings heard_;

    // The occurrence goes into the buffer and reaches the table when words_in_order commits it.
    void add_word_occurrence(std::string_view word, int file_number, int weight, int structure, int meta_number) {
        buffer_.add_occurrence(word, file_number, weight, structure, meta_number);
    }
    // The order comes from the settings' word characters, so a test that changes them does so
    // before this call. A second call finds nothing new to commit and gives the same words with
    // the same counts.
    std::vector<const WordEntry*> words_in_order() {
        buffer_.commit();
        return table_.in_order(settings.word_characters);
    }

    // The buffer holds on to this table, so the table has to be declared first.
    WordTable table_;
    DocumentBuffer buffer_{table_};
    StopWords stop_words_;
    FileList file_list;
};

// The cases vary one value at a time from a single occurrence in a file of 100 words, rank 1160. A
// weight of 5 multiplies it to 5800, a weight of 0 counts as 1, a spread of 2 halves it to 580,
// and twenty occurrences raise it no further than 1299. A huge file or one of 0 words gives 1
// before the weight, not 0.
TEST_F(IndexWriterTest, LocationRank) {
    struct Case {
        long occurrences, spread, file_words, weight, rank;
    } cases[] = {
        {1, 1, 100, 0, 1160}, {1, 1, 100, 5, 5800}, {20, 1, 100, 0, 1299}, {1, 2, 100, 0, 580},
        {1, 1, 151, 0, 769},  {1, 1, 100000, 0, 1}, {1, 1, 100000, 5, 5},   {1, 1, 0, 0, 1},
        {1, 1, 0, 3, 3},      {1, 1, 1, 0, 116094},
    };
    for (const Case& c : cases)
        EXPECT_EQ(location_rank(c.occurrences, c.spread, c.file_words, c.weight, false), c.rank)
            << c.occurrences << " " << c.spread << " " << c.file_words << " " << c.weight;
    // With the last argument true, files of 0 and 5 words both get 1160, the rank of a file of 100
    // words.
    EXPECT_EQ(location_rank(1, 1, 0, 0, true), 1160);
    EXPECT_EQ(location_rank(1, 1, 5, 0, true), 1160);
}

TEST_F(IndexWriterTest, IndexCharacterTable) {
    // A byte standing twice in the table would have two positions, and index_character_position
    // can give back one. The 131 positions are also entries of the offsets line, ahead of the four
    // for the stop words, the meta names, the file records and the file offsets, which makes 135.
    std::set<unsigned char> distinct(INDEX_CHARACTER_TABLE.begin(), INDEX_CHARACTER_TABLE.end());
    EXPECT_EQ(distinct.size(), 131u);
    struct Case {
        int position;
        unsigned char byte;
    } cases[] = {{0, 'a'}, {25, 'z'}, {26, 0xC0}, {48, 0xD6}, {49, 0xD8}, {50, 0x8C}, {51, 0x8A},
                 {57, 0x9F}, {58, 0xDE}, {59, 0xE0}, {82, 0xF8}, {85, 0xDF}, {92, 0xFF}, {93, '&'},
                 {95, ';'}, {96, '0'}, {105, '9'}, {106, '_'}, {118, '^'}, {119, '\''}, {130, '}'}};
    for (const Case& c : cases) {
        EXPECT_EQ(INDEX_CHARACTER_TABLE[static_cast<std::size_t>(c.position)], c.byte) << c.position;
        EXPECT_EQ(index_character_position(c.byte), c.position);
    }
    // Capitals have no position, so an upper-case first letter belongs to no word group.
    EXPECT_EQ(index_character_position('A'), -1);
}

// The one writer of word entries, which the index writer and the merge
// share: word, colon, four packed numbers per location, a 0 byte; the first
// entry of a word group records where the group starts.
TEST_F(IndexWriterTest, WordEntries) {
    const int a = index_character_position('a');
    SectionOffsets offsets{};
    std::string bytes = written([&](std::FILE* f) {
        // The two bytes ahead of the writer show that offsets are positions in the stream, not
        // counts of what this writer wrote.
        std::fputs("xy", f);
        IndexWriter writer(settings, f, &heard_);
        // A location is file number, rank, structure and meta number. Each number is cut into
        // groups of seven bits, highest first; every group but the last has its top bit set, and a
        // byte 0x80 closes the number. So 130, which is 1 * 128 + 2, becomes 81 02 80, and 1
        // becomes 01 80.
        writer.write_word_entry("apple", {{1, 130, 5, 2}, {3, 1, 1, 1}});
        // A word without locations still gets its colon and its closing 0 byte, and so does the
        // empty word after it.
        writer.write_word_entry("avocado", {});
        writer.write_word_entry("", {});
        offsets = writer.offsets();
    });
    EXPECT_EQ(bytes, std::string("xyapple:"
                                 "\x01\x80\x81\x02\x80\x05\x80\x02\x80"
                                 "\x03\x80\x01\x80\x01\x80\x01\x80\0"
                                 "avocado:\0:\0",
                                 37));
    // "apple" starts at 2, behind "xy". "avocado" follows at 26 in the same group and must leave
    // the entry alone.
    EXPECT_EQ(offsets[static_cast<std::size_t>(a)], 2);
}

TEST_F(IndexWriterTest, HeaderCountsAndNames) {
    // A count of zero drops its part of the line together with the comma, and a name with folders
    // in it is saved as its last part.
    struct Case {
        long words, files;
        const char* name;
        std::string counts, saved_as;
    } cases[] = {
        {1200, 35, "index.fyndora", "# Counts: 1200 words, 35 files\n", "# Saved as: index.fyndora\n"},
        {0, 35, "dir/sub/index.fyndora", "# Counts: 35 files\n", "# Saved as: index.fyndora\n"},
        {1, 0, "x", "# Counts: 1 words\n", "# Saved as: x\n"},
        {0, 0, "x", "# Counts: \n", "# Saved as: x\n"},
    };
    for (const Case& c : cases) {
        std::string header =
            written([&](std::FILE* f) { IndexWriter(settings, f, &heard_).write_header(c.name, c.words, c.files, false, false); });
        EXPECT_NE(header.find(c.counts), std::string::npos) << header;
        EXPECT_NE(header.find(c.saved_as), std::string::npos) << header;
    }
    settings.index_name = "Docs";
    std::string header = written([&](std::FILE* f) { IndexWriter(settings, f, &heard_).write_header("i", 0, 0, true, true); });
    std::string date_line = "# Indexed on: " + index_date_text() + "\n";
    std::size_t date = header.find("# Indexed on: ");
    ASSERT_NE(date, std::string::npos);
    // The date depends on the day of the run, so its line is cut out, line end included, before
    // the rest is compared byte for byte.
    header.replace(date, header.find('\n', date) + 1 - date, "");
    EXPECT_EQ(header,
              "# FYNDO format 1.3\n# Fyndora format 1.3\n# MERGED INDEX\n# Name: Docs\n# Saved as: i\n"
              "# Counts: \n# Description: (no description)\n# Pointer: (no pointer)\n"
              "# Maintained by: (no maintainer)\n# DocumentProperties: Enabled\n# Stemming Applied: 1\n");
}

TEST_F(IndexWriterTest, WordSectionSkipsStopWordsAndUnreadableWords) {
    // With the colon among the word characters "a:b" is an ordinary word to the table, but in an
    // entry its own colon would end it after "a", so the writer has to leave it out.
    settings.word_characters.assign(std::string(DEFAULT_WORD_CHARACTERS) + ":");
    add_word_occurrence("apple", 1, 0, 1, 1);
    add_word_occurrence("about", 1, 0, 1, 1);
    add_word_occurrence("a:b", 1, 0, 1, 1);
    add_word_occurrence("bee", 1, 5, 3, 2);
    stop_words_.add("about");
    // The ranks below rest on this count: at 100 words "apple" gets 1160, packed as 89 08 80 (9 *
    // 128 + 8), and "bee" with weight 5 gets 5800, packed as AD 28 80 (45 * 128 + 40).
    file_list.set_word_count(1, 100);
    file_list.add("p", "t", 1);
    SectionOffsets offsets{};
    heard_.warnings.clear();
    std::string section = written([&](std::FILE* f) {
        std::fputs("xyz", f);
        IndexWriter writer(settings, f, &heard_);
        write_words(TablePieces(words_in_order()), stop_words_, file_list, 1, writer, nullptr);
        offsets = writer.offsets();
    });
    // A copy, because the second run below clears the warnings before these are checked.
    std::string err = heard_.warnings;
    EXPECT_EQ(section, "xyzapple:" + std::string("\x01\x80\x89\x08\x80\x01\x80\x01\x80", 9) + '\0' +
                           std::string("bee:\x01\x80\xad\x28\x80\x03\x80\x02\x80", 13) + '\0');
    // The stop words and the word counts are the ones given.
    StopWords bees;
    bees.add("bee");
    FileList counted;
    counted.set_word_count(1, 1);
    heard_.warnings.clear();
    // The same table is written again with other stop words and a count of 1 word: "about" now
    // appears, "bee" does not, and the rank rises to 116094, which is 7 * 16384 + 10 * 128 + 126
    // and packs as 87 8A 7E 80.
    EXPECT_EQ(written([&](std::FILE* f) {
                  IndexWriter writer(settings, f, &heard_);
                  write_words(TablePieces(words_in_order()), bees, counted, 1, writer, nullptr);
              }),
              "about:" + std::string("\x01\x80\x87\x8a\x7e\x80\x01\x80\x01\x80", 10) + '\0' +
                  "apple:" + std::string("\x01\x80\x87\x8a\x7e\x80\x01\x80\x01\x80", 10) + '\0');
    EXPECT_EQ(offsets[0], 3);  // the first written word of 'a', not the stop word
    // The entry of "apple" takes 16 bytes from 3 on: six for the word and its colon, nine for the
    // location and one for the closing 0. A letter that starts no written word keeps the offset 0.
    EXPECT_EQ(offsets[1], 19);
    EXPECT_EQ(offsets[2], 0);
    EXPECT_NE(err.find("1 word holding a colon"), std::string::npos) << err;
}

TEST_F(IndexWriterTest, StopWordAndMetaNameLines) {
    stop_words_.add("the");
    stop_words_.add("abc");
    stop_words_.add("two words");
    settings.meta_names.add("title", false);
    settings.meta_names.add("author", true);
    settings.meta_names.add("subject", false);
    settings.meta_names.add("subject", true);
    settings.meta_names.add("bad name", false);
    heard_.warnings.clear();
    // White space separates the words of this line, so "two words" would read back as two stop
    // words and is left out with a warning. The others come out sorted, each with a space after
    // it, which the reader needs to accept a token.
    EXPECT_EQ(written([&](std::FILE* f) { IndexWriter(settings, f, &heard_).write_stop_word_section(stop_words_); }), "abc the \n");
    // Names keep the order in which they were added. "subject", added as both kinds, is written
    // once with the mark 2, and a space inside a name becomes an underscore because a space ends
    // the name.
    EXPECT_EQ(written([&](std::FILE* f) { IndexWriter(settings, f, &heard_).write_meta_name_section(settings.meta_names); }),
              "title author\"1 subject\"2 bad_name \n");
    std::string err = heard_.warnings;
    EXPECT_NE(err.find("\"two words\""), std::string::npos) << err;
    EXPECT_NE(err.find("\"bad name\" is stored as \"bad_name\""), std::string::npos) << err;
}

TEST_F(IndexWriterTest, FileRecordsStayReadable) {
    file_list.add("docs/a.txt", "a.txt", 5);
    // A quote or line end would break the record line. In the path they turn into %22 and %0A; in
    // the title they become an apostrophe and a space.
    file_list.add("docs/say \"hi\"\n.txt", "Title \"quoted\"\nsecond line", 7);
    file_list.add("docs/long.html", std::string(3000, 'T'), 123);
    file_list.add("docs/" + std::string(2100, 'p'), "t", 1);
    FileEntry& props = file_list.add("docs/p.html", "p", 9);
    // The properties are added as 3 and then 2 but written in the order of their numbers. The long
    // value is cut to 32767 bytes, 7FFF in hexadecimal.
    add_file_property(props.properties, 3, std::string(40000, 'v'));
    add_file_property(props.properties, 2, "short");
    heard_.warnings.clear();
    SectionOffsets offsets{};
    std::string section = written([&](std::FILE* f) {
        std::fputs("head", f);
        IndexWriter writer(settings, f, &heard_);
        writer.write_file_section(file_list);
        // This has to follow the file records, since it writes the positions the writer noted
        // while writing them.
        writer.write_file_offsets_section();
        offsets = writer.offsets();
    });
    std::string err = heard_.warnings;

    std::size_t at = 4;
    // Takes the text up to and including the next line end and moves on. It fits record lines
    // only; the properties are binary and are stepped over by their lengths.
    auto next_line = [&]() {
        std::size_t end = section.find('\n', at);
        std::string line = section.substr(at, end + 1 - at);
        at = end + 1;
        return line;
    };
    // Two 0 bytes close each record's properties, in the place where the next property's number
    // would stand, and are there even when a file has none.
    auto zero16 = [&]() {
        EXPECT_EQ(section.substr(at, 2), std::string(2, '\0'));
        at += 2;
    };
    EXPECT_EQ(next_line(), "docs/a.txt \"a.txt\" 5\n");
    zero16();
    EXPECT_EQ(next_line(), "docs/say %22hi%22%0A.txt \"Title 'quoted' second line\" 7\n");
    zero16();
    std::string long_title = next_line();
    // A record line holds at most 1999 characters with its line end, which is what read_line gives
    // for a limit of 2000. The title gives way first; a path too long by itself is cut too and
    // leaves the title empty.
    EXPECT_EQ(long_title.size(), 1999u);
    EXPECT_EQ(long_title.substr(0, 17), "docs/long.html \"T");
    EXPECT_EQ(long_title.substr(long_title.size() - 7), "T\" 123\n");
    zero16();
    std::string long_path = next_line();
    EXPECT_EQ(long_path.size(), 1999u);
    EXPECT_EQ(long_path.substr(long_path.size() - 7), "p \"\" 1\n");
    zero16();
    EXPECT_EQ(next_line(), "docs/p.html \"p\" 9\n");
    // A property is its number and its length, two bytes each with the low byte first, then the
    // value and a 0 byte: 4 + 5 + 1 = 10 for "short".
    EXPECT_EQ(section.substr(at, 4 + 6), std::string("\x02\x00\x05\x00short\x00", 10));
    at += 10;
    EXPECT_EQ(section.substr(at, 4), std::string("\x03\x00\xff\x7f", 4));
    at += 4 + 32767 + 1;
    zero16();
    EXPECT_EQ(at, static_cast<std::size_t>(offsets[FILE_OFFSETS_ENTRY]));
    // Five files give five fields of sixteen digits and a line end. The first holds 4, where the
    // records start behind "head".
    EXPECT_EQ(section.size(), at + 5 * 16 + 1);
    EXPECT_EQ(section.substr(at, 16), "0000000000000004");
    EXPECT_EQ(offsets[FILE_RECORDS_ENTRY], 4);
    for (const char* part : {"stored as \"docs/say %22hi%22%0A.txt\"", "title of \"docs/long.html\" is cut",
                             "is too long for its record", "cut to 32767 bytes"})
        EXPECT_NE(err.find(part), std::string::npos) << part << "\n" << err;
    // Writing the records uses up the properties, so a list can't be written a second time with
    // them.
    EXPECT_TRUE(file_list.back().properties.empty());
}

// The output helpers: a complete file appears under the target name only
// at the end; failures keep what was there and end with status 255.
class IndexOutputTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    // mkdtemp fills in the X's in place, so the name has to be a writable array. Each test gets a
    // folder of its own.
    void SetUp() override {
        char tmpl[] = "/tmp/fyndo-output-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }
    // The -A is needed because the temporaries' names start with a dot. The shell creates the
    // listing file before ls runs, so it shows up in its own list and is filtered out. The order
    // is that of ls, which depends on the locale.
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        std::string listing = dir + "/.listing";
        std::system(("ls -A " + dir + " > " + listing).c_str());
        std::istringstream in(read_file(listing));
        for (std::string name; std::getline(in, name);)
            if (name != ".listing") names.push_back(name);
        return names;
    }
    std::string dir;
};

TEST_F(IndexOutputTest, ReplacesTheTargetOnlyWhenComplete) {
    std::string target = dir + "/index.fyndora";
    { std::ofstream(target) << "old"; }
    ::chmod(target.c_str(), 0640);
    IndexOutput output;
    open_index_output(output, target);
    EXPECT_NE(output.temp_path, "");
    SectionOffsets offsets{};
    // The fields are written first as a place holder. commit_index_output goes back to the
    // position it is given, here 0, and writes the final values over them, so the line must
    // already have its full length.
    write_offsets_fields(output.stream, offsets);
    std::fputs("\nbody", output.stream);
    EXPECT_EQ(read_file(target), "old");
    offsets[0] = 42;
    commit_index_output(output, 0, offsets);
    std::string done = read_file(target);
    EXPECT_EQ(done.size(), 135u * 16 + 1 + 4);
    EXPECT_EQ(done.substr(0, 16), "0000000000000042");
    EXPECT_EQ(done.substr(done.size() - 5), "\nbody");
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The new file takes over the permissions of the one it replaces.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(entries(), std::vector<std::string>{"index.fyndora"});
}

// A writer keeps its own section and file positions: two files written at
// once, their calls interleaved, come out as they do one after the other.
TEST_F(IndexOutputTest, TwoWritersAtOnceWriteWhatEachWritesAlone) {
    struct Content {
        std::vector<std::pair<std::string, std::vector<StoredLocation>>> words;
        std::vector<std::string> paths;
        std::string stop_word;
    };
    const Content contents[] = {
        {{{"apple", {{1, 3, 1, 1}}}, {"bee", {{2, 5, 1, 1}}}, {"cat", {{1, 1, 9, 2}}}},
         {"a.html", "b.html"},
         "the"},
        {{{"ant", {{1, 7, 1, 1}, {3, 1, 1, 1}}}, {"zebra", {{2, 1, 1, 1}}}},
         {"first/long/path.txt", "x", "y"},
         "of"},
    };
    using Step = std::function<void(IndexWriter&, const Content&)>;
    // The offsets line comes first and the commit last. No step writes the header, which would
    // hold the file's name and make the two results differ.
    const std::vector<Step> steps = {
        [](IndexWriter& w, const Content&) { w.write_offsets_line(); },
        [](IndexWriter& w, const Content& c) {
            for (const auto& word : c.words) w.write_word_entry(word.first, word.second);
        },
        [](IndexWriter& w, const Content& c) {
            StopWords stop_words;
            stop_words.add(c.stop_word);
            w.write_stop_word_section(stop_words);
        },
        [](IndexWriter& w, const Content& c) {
            FileList files;
            for (const std::string& path : c.paths) files.add(path, "title of " + path, 10);
            w.write_file_section(files);
        },
        [](IndexWriter& w, const Content&) { w.write_file_offsets_section(); },
        [this](IndexWriter& w, const Content&) { w.write_meta_name_section(settings.meta_names); },
        [](IndexWriter& w, const Content&) { w.commit(); },
    };
    for (int i : {0, 1}) {
        IndexWriter alone(settings, dir + "/alone" + std::to_string(i));
        for (const Step& step : steps) step(alone, contents[i]);
    }
    {
        IndexWriter first(settings, dir + "/together0"), second(settings, dir + "/together1");
        // Both writers take a step before either goes on, so a position kept in common would end
        // up in the wrong file.
        for (const Step& step : steps) {
            step(first, contents[0]);
            step(second, contents[1]);
        }
    }
    for (const char* i : {"0", "1"}) {
        const std::string alone = read_file(dir + "/alone" + i);
        // Rules out two missing files, which read_file would give as two equal empty strings.
        EXPECT_GT(alone.size(), 135u * 16);
        EXPECT_EQ(read_file(dir + "/together" + i), alone) << i;
    }
}

TEST_F(IndexOutputTest, SymbolicLinkTargetIsReplacedThroughTheLink) {
    std::string real = dir + "/real.fyndora", link = dir + "/link.fyndora";
    { std::ofstream(real) << "old"; }
    ASSERT_EQ(::symlink("real.fyndora", link.c_str()), 0);
    IndexOutput output;
    open_index_output(output, link);
    std::fputs("new", output.stream);
    commit_index_output(output, 0, SectionOffsets{});  // rewrites the offsets over "new"
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not tell whether the link had
    // been replaced by a file.
    ASSERT_EQ(::lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(real).size(), 135u * 16);
}

// An error that ends the run while the output is open leaves nothing behind
// once it has passed the output: no temporary, no open descriptor.
TEST_F(IndexOutputTest, FailuresLeaveThePreviousIndexAndNoTemporaryFile) {
    std::string target = dir + "/index.fyndora";
    { std::ofstream(target) << "old"; }
    const int descriptors = open_descriptor_count();
    EXPECT_EQ(fatal_message_of([&] {
                  // The output lives inside the lambda, so it has been destroyed by the time the
                  // folder and the descriptors are looked at.
                  IndexOutput output;
                  open_index_output(output, target);
                  std::fputs("partial", output.stream);
                  fatal_error("Something went wrong.");
              }),
              "Something went wrong.");
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"index.fyndora"});
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// Each refused target ends the run with the reason before anything is
// written; the alarm turns an open that waits for ever into a failure.
TEST_F(IndexOutputTest, UnwritableTargetsAreRefusedWithTheReason) {
    ASSERT_EQ(::mkdir((dir + "/folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir + "/pipe").c_str(), 0644), 0);
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {dir + "/folder", "Is a directory"},
        {dir + "/pipe", "Is a named pipe"},
        {dir + "/missing/index.fyndora", "can't create a file in \"" + dir + "/missing\": No such file or directory"},
    };
    const int descriptors = open_descriptor_count();
    for (const auto& c : cases) {
        std::string message = "Couldn't write the index file \"" + c.name + "\" (" + c.reason + ").";
        ::alarm(10);
        // The early check and the opening itself must refuse a target with the same words.
        EXPECT_EQ(fatal_message_of([&] { check_index_target(c.name); }), message);
        EXPECT_EQ(fatal_message_of([&] {
                      IndexOutput output;
                      open_index_output(output, c.name);
                  }),
                  message);
        ::alarm(0);
    }
    EXPECT_EQ(entries(), (std::vector<std::string>{"folder", "pipe"}));
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// What runs killed outright left beside an index goes when a later run
// writes that index: the temporaries no living run holds, named as only
// fyndo names them, and only those.
TEST_F(IndexOutputTest, TemporariesOfRunsNoLongerAliveAreRemoved) {
    const std::string target = dir + "/x.idx";
    { std::ofstream(target) << "old"; }
    // Writes the file and closes it at once, so no lock is held on it, as after a run that was
    // killed.
    const auto make = [this](const std::string& name) { std::ofstream(dir + "/" + name) << "left"; };
    struct Left {
        const char* name;
        bool goes;
    };
    const Left cases[] = {
        {".x.idx.Dead01.fyndo", true},          // a killed run's
        {".x.idx.runs.Dead05.fyndo", true},     // its sorted runs' (IndexMemory, word positions)
        {".x.idx.Dead01", false},               // without the mark: another program's (a copy coming in)
        {".x.idx.backup", false},               // a user's
        {".x.idx.backups.fyndo", false},        // not mkstemp's pattern
        {".x.idx.runs.Dead05", false},          // without the mark
        {".x.idx.runs.Dead5.fyndo", false},     // not mkstemp's pattern
        {".x.idx.update.Dead02.fyndo", false},  // its update record's: another name's
        {".x.idx.Dead0.fyndo", false},          // not mkstemp's pattern
        {".x.idx.Dead0-1.fyndo", false},
        {".x.idx.Dead01.fynd", false},
        {".x.idx.Dead01.fyndo.x", false},
        {".x.idx.Dead01fyndo", false},
        {".x.idx..fyndo", false},
        {".y.idx.Dead03.fyndo", false},
        {"x.idx.Dead04.fyndo", false},
    };
    for (const Left& c : cases) make(c.name);
    // Both names fit the pattern, but neither is a regular file, so both have to stay.
    ASSERT_EQ(::mkdir((dir + "/.x.idx.Folder.fyndo").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo((dir + "/.x.idx.Pipe01.fyndo").c_str(), 0644), 0);
    // A living run's: its lock is held (by another open of the file).
    make(".x.idx.Alive1.fyndo");
    // A flock lock belongs to the open file, not to the process, so one held in this test keeps
    // out another open made by the same process.
    const int held = ::open((dir + "/.x.idx.Alive1.fyndo").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A run that writes the index holds its own temporary the same way,
    // and its sorted runs' too.
    IndexOutput running;
    open_index_output(running, target);
    const std::string running_name = running.temp_path.substr(dir.size() + 1);
    // Named ".x.idx.", six characters, ".fyndo".
    EXPECT_EQ(running_name.size(), std::string(".x.idx.Ab3dE9.fyndo").size());
    EXPECT_EQ(running_name.rfind(".x.idx.", 0), 0u);
    EXPECT_EQ(running_name.substr(running_name.size() - 6), ".fyndo");
    SortedRuns runs(target, 1);
    runs.add("key", "value");
    std::string runs_name;
    // The name is chosen at random, so it is found as the one entry with this beginning that the
    // test did not make itself.
    for (const std::string& name : entries())
        if (name.rfind(".x.idx.runs.", 0) == 0 &&
            std::none_of(std::begin(cases), std::end(cases), [&name](const Left& c) { return name == c.name; }))
            runs_name = name;
    ASSERT_FALSE(runs_name.empty());

    ::alarm(10);  // a named pipe must not be waited on
    check_index_target(target);
    ::alarm(0);
    std::vector<std::string> expected = {".x.idx.Alive1.fyndo", ".x.idx.Folder.fyndo", ".x.idx.Pipe01.fyndo",
                                         "x.idx", running_name, runs_name};
    for (const Left& c : cases)
        if (!c.goes) expected.push_back(c.name);
    // Both lists are sorted the same way here, since the order from ls need not be that of
    // std::sort.
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> left = entries();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, expected);

    // Once its run has gone, the record's temporary goes with its own name.
    ::close(held);
    // For this call the name to match is "x.idx.update", so the temporary that was passed over as
    // another name's now goes. The call after it removes Alive1, whose lock went with the
    // descriptor.
    remove_dead_temporaries(target + ".update");
    remove_dead_temporaries(target);
    left = entries();
    EXPECT_EQ(std::count(left.begin(), left.end(), ".x.idx.update.Dead02.fyndo"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), ".x.idx.Alive1.fyndo"), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), ".x.idx.Dead01"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), ".x.idx.backup"), 1);
    EXPECT_EQ(std::count(left.begin(), left.end(), running_name), 1);
    // The running output still commits.
    write_offsets_fields(running.stream, SectionOffsets{});
    commit_index_output(running, 0, SectionOffsets{});
    EXPECT_EQ(read_file(target).size(), 135u * 16);
}

TEST_F(IndexOutputTest, CheckingATargetLeavesNothingBehind) {
    std::string target = dir + "/index.fyndora";
    // There is no target yet; the check must not create one or leave a trial file.
    check_index_target(target);
    check_index_target("/dev/null");
    EXPECT_EQ(entries(), std::vector<std::string>{});
    { std::ofstream(target) << "old"; }
    check_index_target(target);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries(), std::vector<std::string>{"index.fyndora"});
}

TEST_F(IndexOutputTest, DeviceTargetsAreWrittenDirectlyAndWriteErrorsAreFatal) {
    IndexOutput output;
    open_index_output(output, "/dev/null");
    // A device can't be replaced by renaming, so there is no temporary and the bytes go straight
    // to it.
    EXPECT_EQ(output.temp_path, "");
    write_offsets_fields(output.stream, SectionOffsets{});
    commit_index_output(output, 0, SectionOffsets{});

    if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    const int descriptors = open_descriptor_count();
    EXPECT_EQ(fatal_message_of([] {
                  IndexOutput full;
                  open_index_output(full, "/dev/full");
                  // The stream is buffered, so a single line might not reach the device. These
                  // 10000 rounds of 2160 bytes force real writes, and check_index_output then has
                  // an error to report.
                  for (int i = 0; i < 10000; ++i) write_offsets_fields(full.stream, SectionOffsets{});
                  check_index_output(full);
                  commit_index_output(full, 0, SectionOffsets{});
              }),
              "Couldn't write the index file \"/dev/full\" (No space left on device).");
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

}  // namespace
}  // namespace fyndo
