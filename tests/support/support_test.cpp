// Tests of the shared helpers: hashes, case-insensitive search, value readers.
#include "support/support.h"

#include <gtest/gtest.h>

namespace fyndo {
namespace {

TEST(StringHash, SignedBytesUnsignedRemainder) {
    EXPECT_EQ(string_hash_101("abc"), 0u);
    EXPECT_EQ(string_hash_1009("abc"), 499u);
    EXPECT_EQ(string_hash_101("the"), 65u);
    EXPECT_EQ(string_hash_1009("the"), 784u);
    EXPECT_EQ(string_hash_101("\xE9"), 45u);
    EXPECT_EQ(string_hash_1009("\xE9"), 360u);
    EXPECT_EQ(string_hash_101(""), 0u);
}

}  // namespace
}  // namespace fyndo
