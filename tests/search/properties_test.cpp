// Tests of document properties: the list, its records in the index file,
// the reading back of damaged records, and the display list.
#include "search/properties.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "search/index_loaders.h"
#include "support/support.h"
#include "common/errors.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace fyndo {
namespace {

// A temporary file that a test writes with stdio and reads with IndexFile.
class TempFile {
public:
    TempFile() {
        char name[] = "/tmp/fyndo-properties-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        ::close(fd);
        path_ = name;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    void write(const std::string& bytes) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string bytes() const {
        std::string out;
        std::FILE* f = std::fopen(path_.c_str(), "rb");
        int c;
        while ((c = std::getc(f)) != EOF) out.push_back(static_cast<char>(c));
        std::fclose(f);
        return out;
    }

private:
    std::string path_;
};

std::string written(const PropertyList& list) {
    TempFile file;
    std::FILE* out = std::fopen(file.path().c_str(), "wb");
    write_file_properties(list, out);
    std::fclose(out);
    return file.bytes();
}

TEST(PropertyList, NewestFirstAndWrittenInListOrder) {
    PropertyList list;
    add_file_property(list, 2, "first");
    add_file_property(list, 3, "");
    add_file_property(list, 3, "ab");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list.front().value, "ab");
    // the empty value is left out; 16-bit little-endian number and length,
    // the value with its 0 byte, then the terminating 0
    EXPECT_EQ(written(list), std::string("\x03\x00\x02\x00" "ab\0"
                                         "\x02\x00\x05\x00" "first\0"
                                         "\x00\x00", 19));
    EXPECT_EQ(written(PropertyList()), std::string("\0\0", 2));
    free_file_properties(list);
    EXPECT_TRUE(list.empty());
}

TEST(PropertyList, LongValuesKeepTheirFirst32767Bytes) {
    PropertyList list;
    add_file_property(list, 2, std::string(32767, 'a'));
    std::string bytes = written(list);
    ASSERT_EQ(bytes.size(), 4u + 32768u + 2u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\x00\xFF\x7F", 4));

    list.clear();
    add_file_property(list, 2, std::string(40000, 'b'));
    bytes = written(list);
    ASSERT_EQ(bytes.size(), 4u + 32768u + 2u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x02\x00\xFF\x7F", 4));
    EXPECT_EQ(bytes[4 + 32767], '\0');
}

TEST(PropertyRecords, ReadBackFindAndSkip) {
    PropertyList list;
    add_file_property(list, 2, "author one");
    add_file_property(list, 4, "say \"hi\"");
    add_file_property(list, 2, "author two");
    TempFile file;
    // record line, records, then another file's record line
    file.write("a.html \"A\" 10\n" + written(list) + "b.html \"B\" 20\n");
    const long position = 14;

    IndexFile in;
    ASSERT_TRUE(in.open(file.path()));
    EXPECT_EQ(find_file_property(2, position, in), "author two");
    EXPECT_EQ(find_file_property(4, position, in), "say \"hi\"");
    EXPECT_EQ(find_file_property(3, position, in), "");

    in.seek(position);
    PropertyRecord skipped = read_property_record(in, 4);
    EXPECT_EQ(skipped.number, 2);
    EXPECT_EQ(skipped.value, "");
    PropertyRecord read = read_property_record(in, 4);
    EXPECT_EQ(read.number, 4);
    EXPECT_EQ(read.value, "say \"hi\"");

    // reading a whole list reverses the stored order, like adding does
    PropertyList back;
    add_file_property(back, 9, "dropped");
    in.seek(position);
    read_file_properties(&back, in);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].value, "author one");
    EXPECT_EQ(back[2].value, "author two");
    std::string line;
    ASSERT_TRUE(in.read_line(line, 2000));
    EXPECT_EQ(line, "b.html \"B\" 20\n");

    in.seek(position);
    read_file_properties(nullptr, in);
    ASSERT_TRUE(in.read_line(line, 2000));
    EXPECT_EQ(line, "b.html \"B\" 20\n");
}

// Damaged records end the list where they stand; nothing is read outside
// the file and nothing loops.
TEST(PropertyRecords, DamagedRecordsEndTheList) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"negative length", std::string("\x02\x00\xF0\xFF" "abc\0\0\0", 10)},
        {"negative number", std::string("\xFE\xFF\x03\x00" "abc\0\0\0", 10)},
        {"length past the end", std::string("\x03\x00\xFF\x7F" "abc", 7)},
        {"cut inside the number", std::string("\x03", 1)},
        {"cut inside the length", std::string("\x03\x00\x05", 3)},
        {"empty", std::string()},
    };
    for (const Case& c : cases) {
        TempFile file;
        file.write(c.bytes);
        IndexFile in;
        ASSERT_TRUE(in.open(file.path()));
        EXPECT_EQ(find_file_property(2, 0, in), "") << c.what;
        PropertyList list;
        in.seek(0);
        read_file_properties(&list, in);
        EXPECT_LE(list.size(), 1u) << c.what;
        in.seek(0);
        read_file_properties(nullptr, in);
        EXPECT_LE(in.tell(), in.size()) << c.what;
    }
    // a value the file ends inside reads as far as the file goes
    TempFile file;
    file.write(std::string("\x03\x00\xFF\x7F" "abc", 7));
    IndexFile in;
    ASSERT_TRUE(in.open(file.path()));
    EXPECT_EQ(find_file_property(3, 0, in), "abc");
}

TEST(PropertyList, RemapFirstPairWins) {
    PropertyList list;
    add_file_property(list, 2, "x");
    add_file_property(list, 3, "y");
    add_file_property(list, 5, "z");
    remap_property_ids(list, {{3, 7}, {2, 3}, {3, 9}});
    EXPECT_EQ(list[0].number, 5);
    EXPECT_EQ(list[1].number, 7);
    EXPECT_EQ(list[2].number, 3);
}

TEST(DisplayProperties, FiftyNamesAtMost) {
    clear_display_properties();
    for (int i = 0; i < 50; ++i) add_display_property("p" + std::to_string(i));
    EXPECT_EQ(fatal_message_of([] { add_display_property("one more"); }), "Too many properties to display.");
    clear_display_properties();
}

// Names are checked against every declared name, but values are read under
// the number this index file's own meta-name line gives the name.
TEST(DisplayProperties, ResolveAndPrintThroughTheFilesOwnNumbers) {
    reset_settings();
    add_meta_name("other", true);  // 2 for the whole run, absent from this file
    PropertyList list;
    add_file_property(list, 2, "say \"hi\"\nbye");  // 2 is author in this file
    const std::string record = "a.html \"A\" 10\n";
    const std::string meta_line = "author\"1 note\"2 \n";
    const std::string records = record + written(list);
    TempFile file;
    file.write(records + meta_line);
    IndexFile in;
    ASSERT_TRUE(in.open(file.path()));
    clear_section_offsets();
    section_offsets[META_NAME_LINE_ENTRY] = static_cast<long>(records.size());
    read_meta_names(in);

    clear_display_properties();
    for (const char* name : {"Author", "other", "note"}) add_display_property(name);
    testing::internal::CaptureStdout();
    resolve_display_properties(in);
    resolve_display_properties(in);  // a later index file shows the folded names
    print_hit_properties(static_cast<long>(record.size()), in);
    std::putchar('\n');
    settings.delimiter_given = true;
    settings.result_delimiter = "|";
    print_hit_properties(static_cast<long>(record.size()), in);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# DocProperty 1: Author\n# DocProperty 2: other\n# DocProperty 3: note\n"
              "# DocProperty 1: author\n# DocProperty 2: other\n# DocProperty 3: note\n"
              " \"say &quot;hi&quot; bye\" \"\" \"\"\n"
              "|say &quot;hi&quot; bye||");

    add_display_property("Missing");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fatal_message_of([&] { resolve_display_properties(in); }), "Unknown property name \"missing\"");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# DocProperty 1: author\n# DocProperty 2: other\n# DocProperty 3: note\n# DocProperty 4: Missing\n");
    clear_display_properties();
    reset_settings();
}

}  // namespace
}  // namespace fyndo
