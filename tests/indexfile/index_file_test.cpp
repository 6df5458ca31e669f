// The index file reader's bounds: whatever the positions asked for, every
// read returns the file's own bytes and stops at its end.
#include "indexfile/index_file.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "common/temp_dir.h"

namespace fyndo {
namespace {

// A file of 200 000 bytes (more than one read block), lines of varying
// lengths, read at positions before, across and past its end.
TEST(IndexFileTest, ReadsStayInsideTheFile) {
    std::string bytes;
    for (int n = 0; bytes.size() < 200000; ++n) bytes += std::string(static_cast<std::size_t>(n % 97), 'a' + n % 26) + '\n';
    bytes.resize(200000);
    bytes.back() = 'z';  // no line end at the end
    TempDir dir;
    IndexFile file;
    ASSERT_TRUE(file.open(dir.file("big.idx", bytes)));
    ASSERT_EQ(file.size(), 200000);

    const long positions[] = {0, 1, 65535, 65536, 65537, 131072, 199990, 199999, 200000, 200001, 1L << 40, -5};
    for (long at : positions) {
        const long clamped = at < 0 ? 0 : at > 200000 ? 200000 : at;
        SCOPED_TRACE(at);
        file.seek(at);
        EXPECT_EQ(file.tell(), clamped);
        EXPECT_EQ(file.get(), clamped < 200000 ? static_cast<unsigned char>(bytes[clamped]) : -1);

        file.seek(at);
        std::string out(100, '\0');
        out.resize(file.read(&out[0], out.size()));
        EXPECT_EQ(out, bytes.substr(clamped, 100));
        EXPECT_EQ(file.tell(), clamped + static_cast<long>(out.size()));

        file.seek(at);
        std::string line;
        const bool got = file.read_line(line, 2000);
        const std::size_t end = bytes.find('\n', clamped);
        const std::string want = bytes.substr(clamped, end == std::string::npos ? std::string::npos : end - clamped + 1);
        EXPECT_EQ(got, !want.empty());
        EXPECT_EQ(line, want.substr(0, 1999));

        file.seek(at);
        EXPECT_EQ(file.skip_past('\n'), end != std::string::npos);
        EXPECT_EQ(file.tell(), end != std::string::npos ? static_cast<long>(end) + 1 : 200000);
        EXPECT_TRUE(file.at_end() == (end == std::string::npos));
    }
    // Reading on from the end gives nothing, and a seek back reads again.
    file.seek(200000);
    EXPECT_EQ(file.get(), -1);
    char one = 0;
    EXPECT_EQ(file.read(&one, 1), 0u);
    file.seek(3);
    EXPECT_EQ(file.get(), static_cast<unsigned char>(bytes[3]));
}

// Another program cuts the file short while it is open: what is still there
// reads as before, and everything past the new end reads as the end of the
// file (a short read), never as a fault.
TEST(IndexFileTest, FileCutShortWhileOpenReadsAsItsEnd) {
    std::string bytes;
    for (int n = 0; bytes.size() < 300000; ++n) bytes += "line " + std::to_string(n) + '\n';
    TempDir dir;
    const std::string path = dir.file("cut.idx", bytes);
    IndexFile file;
    ASSERT_TRUE(file.open(path));
    ASSERT_EQ(file.get(), 'l');
    ASSERT_EQ(::truncate(path.c_str(), 10000), 0);

    file.seek(9990);
    std::string out(100, '\0');
    out.resize(file.read(&out[0], out.size()));
    EXPECT_EQ(out, bytes.substr(9990, 10));
    for (long at : {10000L, 150000L, 299999L}) {
        SCOPED_TRACE(at);
        file.seek(at);
        EXPECT_EQ(file.get(), -1);
        std::string line;
        EXPECT_FALSE(file.read_line(line, 2000));
        EXPECT_FALSE(file.skip_past('\n'));
        file.seek(at);
        EXPECT_EQ(file.read(&out[0], 1), 0u);
    }
}

TEST(IndexFileTest, EmptyFileReadsNothing) {
    TempDir dir;
    IndexFile file;
    ASSERT_TRUE(file.open(dir.file("empty.idx", "")));
    EXPECT_EQ(file.get(), -1);
    std::string line;
    EXPECT_FALSE(file.read_line(line, 100));
    EXPECT_FALSE(file.skip_past('\n'));
    EXPECT_TRUE(file.at_end());
}

}  // namespace
}  // namespace fyndo
