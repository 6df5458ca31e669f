// The shared readers of what the index writer encodes: the header lines
// with each rule for long lines, the word section's packed numbers as
// written, read one by one with each bound and region end and as the
// locations of an entry, and the meta-name line with each reading of its
// kinds, as the search, the merge and the dump rely on them, on intact and
// damaged bytes.
#include "indexfile/codec.h"

#include <gtest/gtest.h>

#include <random>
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

TEST(PackedNumbers, WrittenMostSignificantFirstWithAPadByte) {
    struct Case {
        unsigned long value;
        std::string bytes;
    } cases[] = {
        {0, "\x80"},
        {1, std::string("\x01\x80")},
        {127, "\x7f\x80"},
        {129, "\x81\x01\x80"},
        {300, "\x82\x2c\x80"},
        {16385, std::string("\x81\x80\x01\x80")},
        {(1UL << 40) + 1, std::string("\xA0") + std::string(4, '\x80') + "\x01\x80"},
    };
    for (const Case& c : cases) {
        char bytes[MAX_PACKED_BYTES];
        EXPECT_EQ(std::string(bytes, put_packed_number(c.value, bytes)), c.bytes) << c.value;
        IndexFile file;
        ASSERT_TRUE(file.open(write_temp_file(c.bytes, "written.fyndora")));
        PackedRead read = read_packed_number<PackedBound::stop_past_stored_limit, PackedEnd::before_end>(
            file, static_cast<long>(c.bytes.size()));
        // Passed over, followed by another number: known by its value, or
        // as any number but 0; not when the bytes end early or end as
        // another value's.
        const std::string entry = c.bytes + "\x05\x80";
        const char* const end = entry.data() + entry.size();
        const char* at = entry.data();
        EXPECT_TRUE(pass_packed_number(at, end, c.value)) << c.value;
        EXPECT_EQ(at - entry.data(), static_cast<long>(c.bytes.size())) << c.value;
        at = entry.data();
        EXPECT_FALSE(pass_packed_number(at, end, c.value + 1)) << c.value;
        EXPECT_FALSE(pass_packed_number(at, entry.data() + c.bytes.size() - 1, c.value)) << c.value;
        EXPECT_EQ(at, entry.data()) << c.value;
        EXPECT_EQ(pass_packed_number(at, end), c.value != 0) << c.value;
        if (c.value != 0) {
            EXPECT_EQ(at - entry.data(), static_cast<long>(c.bytes.size())) << c.value;
        }
        at = entry.data();
        EXPECT_FALSE(pass_packed_number(at, entry.data() + c.bytes.size() - 1)) << c.value;
        if (c.value == 0) continue;  // the pad byte alone reads as a leading group
        EXPECT_EQ(read.stop, PackedStop::complete) << c.value;
        EXPECT_EQ(read.value, c.value) << c.value;
    }
}

// What read_entry_locations gives, as text: "file,rank,structure,meta" per
// location, then how it stopped and where.
template <PackedBound Bound>
std::string read_locations(IndexFile& file, long end, int pause_every = 0) {
    std::string text;
    int taken = 0;
    auto take = [&](const unsigned long long* n) {
        text += std::to_string(n[0]) + "," + std::to_string(n[1]) + "," + std::to_string(n[2]) + "," +
                std::to_string(n[3]) + " ";
        return pause_every > 0 && ++taken % pause_every == 0;
    };
    PackedStop stop;
    while ((stop = read_entry_locations<Bound>(file, end, take)) == PackedStop::paused) text += "| ";
    const char* names[] = {"complete", "zero_byte", "region_end", "file_end", "too_large", "paused"};
    return text + names[static_cast<int>(stop)] + " @" + std::to_string(file.tell());
}

// The same read number by number, as one reads it without blocks: each
// number behind one byte, a 0 byte in its place or inside a number ending
// the entry, numbers of 0 passed over.
template <PackedBound Bound>
std::string read_locations_one_by_one(IndexFile& file, long end) {
    std::string text;
    unsigned long long numbers[4];
    int count = 0;
    for (;;) {
        if (file.tell() >= end) return text + "region_end @" + std::to_string(file.tell());
        const int front = file.get();
        if (front < 0) return text + "file_end @" + std::to_string(file.tell());
        if (front == 0) return text + "zero_byte @" + std::to_string(file.tell());
        PackedRead number = read_packed_number<Bound, PackedEnd::before_end>(file, end);
        if (number.stop == PackedStop::zero_byte) return text + "zero_byte @" + std::to_string(file.tell());
        if (number.stop == PackedStop::region_end) return text + "region_end @" + std::to_string(file.tell());
        if (number.stop == PackedStop::file_end) return text + "file_end @" + std::to_string(file.tell());
        if (number.stop == PackedStop::too_large) return text + "too_large @" + std::to_string(file.tell());
        if (number.value == 0) continue;
        numbers[count++] = number.value;
        if (count < 4) continue;
        count = 0;
        text += std::to_string(numbers[0]) + "," + std::to_string(numbers[1]) + "," + std::to_string(numbers[2]) +
                "," + std::to_string(numbers[3]) + " ";
    }
}

// An entry's numbers as the writer puts them, behind the colon.
std::string entry_bytes(const std::vector<unsigned long>& numbers) {
    std::string bytes = "w:";
    char packed[MAX_PACKED_BYTES];
    for (unsigned long n : numbers) bytes.append(packed, put_packed_number(n, packed));
    return bytes;
}

TEST(EntryLocations, EndsDamageBoundsAndPauses) {
    const std::string two = entry_bytes({1, 1160, 9, 1, 300, 5800, 3, 2});
    const std::string held = "w:" + SEVEN_GROUPS + "\x80\x01\x80\x01\x80\x01\x80"s;
    struct Case {
        const char* what;
        std::string bytes;
        long end;  // -1: the whole file
        PackedBound bound;
        int pause_every;
        std::string expected;
    } cases[] = {
        {"two locations and the 0 byte", two + "\0next"s, -1, PackedBound::hold_at_search_limit, 0,
         "1,1160,9,1 300,5800,3,2 zero_byte @" + std::to_string(two.size() + 1)},
        {"paused after each location, then on", two + "\0"s, -1, PackedBound::hold_at_search_limit, 1,
         "1,1160,9,1 | 300,5800,3,2 | zero_byte @" + std::to_string(two.size() + 1)},
        {"the word section ends first", two + "\0"s, static_cast<long>(two.size()) - 3,
         PackedBound::stop_past_stored_limit, 0, "1,1160,9,1 region_end @" + std::to_string(two.size() - 3)},
        {"the file ends first", two, 1000, PackedBound::stop_past_stored_limit, 0,
         "1,1160,9,1 300,5800,3,2 file_end @" + std::to_string(two.size())},
        {"a 0 byte inside a number ends the entry", "w:\x81\x00\x05\x80"s, -1,
         PackedBound::hold_at_search_limit, 0, "zero_byte @4"},
        {"numbers of 0 are passed over", "w:\x80\x80\x05\x80\x06\x80\x07\x80\x08\x80\x00"s, -1,
         PackedBound::hold_at_search_limit, 0, "5,6,7,8 zero_byte @13"},
        {"the search holds a large number", held + "\0"s, -1, PackedBound::hold_at_search_limit, 0,
         "2147483647,1,1,1 zero_byte @" + std::to_string(held.size() + 1)},
        {"the merge stops at it", held + "\0"s, -1, PackedBound::stop_past_stored_limit, 0, "too_large @9"},
    };
    for (const Case& c : cases) {
        for (int padded = 0; padded < 2; ++padded) {
            // Padded: enough bytes after the entry that its locations are
            // read by the fast path.
            const std::string bytes = c.bytes + (padded ? std::string(16, '\0') : "");
            IndexFile file;
            ASSERT_TRUE(file.open(write_temp_file(bytes, "entry.fyndora")));
            const long end = c.end < 0 ? static_cast<long>(bytes.size()) : c.end;
            file.seek(1);
            std::string got = c.bound == PackedBound::hold_at_search_limit
                                  ? read_locations<PackedBound::hold_at_search_limit>(file, end, c.pause_every)
                                  : read_locations<PackedBound::stop_past_stored_limit>(file, end, c.pause_every);
            if (padded && c.expected.find("file_end") != std::string::npos) continue;  // not at the end now
            EXPECT_EQ(got, c.expected) << c.what << (padded ? ", padded" : "");
        }
    }
}

// Long entries of numbers of every size, 0 bytes and zeros among them, read
// block by block (the fast path and the number-by-number path meeting at
// every place a block can end) give what a reading number by number gives.
TEST(EntryLocations, BlocksGiveWhatNumberByNumberGives) {
    std::mt19937 random(29);
    for (int round = 0; round < 40; ++round) {
        std::vector<unsigned long> numbers;
        const int count = 4 * static_cast<int>(random() % 3000);
        for (int n = 0; n < count; ++n) {
            const unsigned kind = random() % 10;
            numbers.push_back(kind < 5 ? random() % 127 + 1 : kind < 8 ? random() % 16000 : random() % 0xFFFFFFFFUL);
        }
        std::string bytes = entry_bytes(numbers);
        if (round % 4 == 1 && bytes.size() > 10) bytes[bytes.size() / 2 + random() % 8] = '\0';
        bytes += round % 4 == 2 ? "" : "\0tail"s;
        const long end = round % 4 == 3 ? static_cast<long>(bytes.size() * 3 / 4) : static_cast<long>(bytes.size());
        for (bool search : {true, false}) {
            IndexFile blocks, one_by_one;
            ASSERT_TRUE(blocks.open(write_temp_file(bytes, "long.fyndora")));
            ASSERT_TRUE(one_by_one.open(write_temp_file(bytes, "long.fyndora")));
            blocks.seek(1);
            one_by_one.seek(1);
            if (search)
                EXPECT_EQ(read_locations<PackedBound::hold_at_search_limit>(blocks, end),
                          read_locations_one_by_one<PackedBound::hold_at_search_limit>(one_by_one, end))
                    << "round " << round;
            else
                EXPECT_EQ(read_locations<PackedBound::stop_past_stored_limit>(blocks, end),
                          read_locations_one_by_one<PackedBound::stop_past_stored_limit>(one_by_one, end))
                    << "round " << round;
        }
    }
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
