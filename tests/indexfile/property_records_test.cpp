// Tests of the property records of a file record: the bytes written, the
// reading back, finding and skipping, and damaged records.
#include "indexfile/property_records.h"

#include "indexfile/index_file.h"
#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fyndo {
namespace {

std::string written(const PropertyList& list) {
    std::FILE* f = std::tmpfile();
    write_file_properties(list, f);
    std::fflush(f);
    std::string out(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    EXPECT_EQ(std::fread(&out[0], 1, out.size(), f), out.size());
    std::fclose(f);
    return out;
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
    TempDir dir;
    // record line, records, then another file's record line
    const std::string path = dir.file("records", "a.html \"A\" 10\n" + written(list) + "b.html \"B\" 20\n");
    const long position = 14;

    IndexFile in;
    ASSERT_TRUE(in.open(path));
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
    TempDir dir;
    for (const Case& c : cases) {
        IndexFile in;
        ASSERT_TRUE(in.open(dir.file("records", c.bytes)));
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
    IndexFile in;
    ASSERT_TRUE(in.open(dir.file("cut", std::string("\x03\x00\xFF\x7F" "abc", 7))));
    EXPECT_EQ(find_file_property(3, 0, in), "abc");
}

}  // namespace
}  // namespace fyndo
