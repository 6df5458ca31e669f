// Document stream: file and memory documents read alike, block by block or
// byte by byte, across the stream's block boundary; only regular files open.
#include "indexing/document_stream.h"

#include "common/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace fyndo {
namespace {

// Reads the whole stream, alternating block reads of up to `take` bytes
// with single-byte reads, as the parser does around tags.
std::string read_mixed(DocumentStream& stream, std::size_t take) {
    std::string out;
    for (bool by_block = true;; by_block = !by_block) {
        if (by_block) {
            std::string_view block = stream.block();
            if (block.empty()) break;
            const std::size_t n = std::min(take, block.size());
            out.append(block.data(), n);
            stream.skip(n);
        } else {
            const int c = stream.next();
            if (c < 0) break;
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

TEST(DocumentStreamTest, FileAndMemoryReadTheSameBytes) {
    TempDir dir;
    std::string bytes;
    for (std::size_t i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    const std::string path = dir.file("doc", bytes);
    for (std::size_t take : {std::size_t{1}, std::size_t{4093}, std::size_t{1} << 20}) {
        SCOPED_TRACE(take);
        DocumentStream from_file;
        ASSERT_TRUE(from_file.open(path));
        EXPECT_TRUE(from_file.is_open());
        EXPECT_EQ(from_file.size(), 200000);
        EXPECT_EQ(read_mixed(from_file, take), bytes);
        EXPECT_EQ(from_file.next(), -1);
        EXPECT_TRUE(from_file.block().empty());

        DocumentStream from_memory;
        from_memory.open_memory(bytes);
        EXPECT_EQ(from_memory.size(), 200000);
        EXPECT_EQ(read_mixed(from_memory, take), bytes);
        EXPECT_EQ(from_memory.next(), -1);
    }
}

TEST(DocumentStreamTest, OnlyRegularFilesOpen) {
    TempDir dir;
    const std::string fifo = dir.path() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {dir.path(), fifo, dir.path() + "/missing"}) {
        SCOPED_TRACE(path);
        DocumentStream stream;
        EXPECT_FALSE(stream.open(path));
        EXPECT_FALSE(stream.is_open());
        EXPECT_EQ(stream.size(), -1);
        EXPECT_EQ(stream.next(), -1);
    }
    // A failed open closes what was open before.
    DocumentStream stream;
    ASSERT_TRUE(stream.open(dir.file("empty", "")));
    EXPECT_EQ(stream.size(), 0);
    EXPECT_FALSE(stream.open(fifo));
    EXPECT_FALSE(stream.is_open());
}

}  // namespace
}  // namespace fyndo
