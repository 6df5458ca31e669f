// The shared readers of what the index writer encodes: the header lines
// with each rule for long lines, the word section's packed numbers with each
// bound and region end, and the meta-name line with each reading of its
// kinds, as the search, the merge and the dump rely on
// them, on intact and damaged bytes.
#include "indexfile/codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/index_builder.h"

namespace fyndo {
namespace {

using fyndo_test::write_temp_file;
using namespace std::string_literals;

TEST(Header, SkippedWholeLines) {
    struct Case {
        std::string bytes;
        bool ended;
        int next_byte;
    } cases[] = {
        {"# a\n#" + std::string(5000, 'x') + "\n0001", true, '0'},
        {"#\n\n", true, '\n'},
        {"x#\n", true, 'x'},
        {"", true, -1},
        {"# a\n# b", false, -1},
    };
    for (const Case& c : cases) {
        IndexFile file;
        ASSERT_TRUE(file.open(write_temp_file(c.bytes, "header.fyndora")));
        file.seek(3);
        HeaderEnd end = skip_header(file);
        EXPECT_EQ(end.ended, c.ended) << c.bytes.substr(0, 20);
        EXPECT_EQ(end.next_byte, c.next_byte) << c.bytes.substr(0, 20);
    }
}

TEST(Header, LongLinesInPieces) {
    // Pieces of at most 7 bytes: "# abcdefgh\n" comes in two, the second
    // not beginning with "#".
    const std::string bytes = "# abcdefgh\n# c\nrest\n";
    for (auto rule : {LongHeaderLines::whole, LongHeaderLines::piece_by_piece}) {
        IndexFile file;
        ASSERT_TRUE(file.open(write_temp_file(bytes, "pieces.fyndora")));
        HeaderPieces header(file, 8, rule);
        std::string pieces, piece;
        while (header.next(piece)) pieces += "[" + piece + "]";
        if (rule == LongHeaderLines::whole) {
            EXPECT_EQ(pieces, "[# abcde][fgh\n][# c\n]");
            EXPECT_EQ(file.tell(), 20);  // "rest\n" read
        } else {
            EXPECT_EQ(pieces, "[# abcde]");
        }
    }
}

struct PackedCase {
    const char* what;
    std::string bytes;
    long end;  // -1: the whole file
    PackedStop stop;
    unsigned long long value;
    long after;  // position after the read
};

template <PackedBound Bound, PackedEnd End>
void check_packed(const std::vector<PackedCase>& cases) {
    for (const PackedCase& c : cases) {
        IndexFile file;
        ASSERT_TRUE(file.open(write_temp_file(c.bytes, "packed.fyndora")));
        long end = c.end < 0 ? static_cast<long>(c.bytes.size()) : c.end;
        PackedRead read = read_packed_number<Bound, End>(file, end);
        EXPECT_EQ(read.stop, c.stop) << c.what;
        EXPECT_EQ(read.value, c.value) << c.what;
        EXPECT_EQ(file.tell(), c.after) << c.what;
    }
}

// Six groups of all ones and a last group of all ones: 2^49 - 1.
const std::string SEVEN_GROUPS = std::string(6, '\xFF') + "\x7F";

TEST(PackedNumbers, SearchHoldsLargeNumbersAndStopsAtTheEnd) {
    check_packed<PackedBound::hold_at_search_limit, PackedEnd::before_end>({
        {"one group", "\x05\x80", -1, PackedStop::complete, 5, 1},
        {"two groups", "\x81\x00"s, -1, PackedStop::zero_byte, 1, 2},
        {"most significant first", "\x82\x03\x80", -1, PackedStop::complete, 259, 2},
        {"held at 2^31 - 1", SEVEN_GROUPS, -1, PackedStop::complete, 0x7FFFFFFF, 7},
        {"region ends before its byte", "\x81\x05", 1, PackedStop::region_end, 1, 1},
        {"file ends inside", "\x81\x81", 5, PackedStop::file_end, 129, 2},
        {"a pad byte is a leading zero group", "\x80\x05", -1, PackedStop::complete, 5, 2},
    });
}

TEST(PackedNumbers, MergeStopsAfter2To40) {
    // 2^40 is 32 * 128^5: it still takes a further group, 2^40 + 1 does not.
    const std::string limit = std::string("\xA0") + std::string(5, '\x80');
    const std::string past = std::string("\xA0") + std::string(4, '\x80') + "\x81";
    check_packed<PackedBound::stop_past_stored_limit, PackedEnd::before_end>({
        {"2^40 and a group", limit + "\x03", -1, PackedStop::complete, (1ULL << 47) + 3, 7},
        {"2^40 + 1 and a group", past + "\x03", -1, PackedStop::too_large, (1ULL << 40) + 1, 7},
        {"seven groups of ones", SEVEN_GROUPS, -1, PackedStop::too_large, (1ULL << 42) - 1, 7},
        {"zero byte before the bound", "\x81\x00"s, -1, PackedStop::zero_byte, 1, 2},
        {"region ends before its byte", "\x81\x05", 1, PackedStop::region_end, 1, 1},
    });
}

TEST(PackedNumbers, DumpWrapsAndEndsAtTheByteReachingTheEnd) {
    const std::string ten_groups = std::string(9, '\xFF') + "\x7F";  // 2^70 - 1 wraps to 2^64 - 1
    check_packed<PackedBound::wrap, PackedEnd::at_byte_reaching_end>({
        {"wraps modulo 2^64", ten_groups + "\x80", -1, PackedStop::complete, ~0ULL, 10},
        {"byte reaching the end closes whatever it is", "\x81\x05", 2, PackedStop::region_end, 1, 2},
        {"a number begun at the end reads on", "\x81\x05\x80", 0, PackedStop::complete, 133, 2},
        {"file ends inside", "\x81\x81", 9, PackedStop::file_end, 129, 2},
        {"zero byte keeps the partial value", "\x81\x82\x00\x80"s, -1, PackedStop::zero_byte, 130, 3},
    });
}

// Name, meta, property for each token.
std::string declared(const std::vector<MetaNameToken>& tokens) {
    std::string text;
    for (const MetaNameToken& t : tokens) text += "[" + t.name + (t.meta ? " m" : "") + (t.property ? " p" : "") + "]";
    return text;
}

TEST(MetaNameLine, EachReadingOfTheKinds) {
    const std::string line = "xx\nSubject author\"1 Both\"2 a\"-1 p\"+1 b\"3 \"1 \"  z\"0001 big\"99999999\tlast";
    IndexFile file;
    ASSERT_TRUE(file.open(write_temp_file(line + "\nafter\"1 ", "meta.fyndora")));
    EXPECT_EQ(declared(read_meta_name_line(file, 3, MetaKinds::signed_0_to_2)),
              "[subject m][author p][both m p][a][p p][b][][][z p][big]");
    EXPECT_EQ(declared(read_meta_name_line(file, 3, MetaKinds::unsigned_any)),
              "[subject m][author p][both m p][a m][p m][b m p][ p][ m][z p][big m p]");
    // The newline ends the line, dropping the run it ends; a position
    // outside the file reads nothing.
    EXPECT_EQ(declared(read_meta_name_line(file, static_cast<long>(line.size()) + 1, MetaKinds::unsigned_any)),
              "[after p]");
    EXPECT_EQ(declared(read_meta_name_line(file, 0, MetaKinds::unsigned_any)), "");
    EXPECT_EQ(declared(read_meta_name_line(file, 999, MetaKinds::unsigned_any)), "");
}

}  // namespace
}  // namespace fyndo
