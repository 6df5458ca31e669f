// Tests of a document's property list.
#include "indexing/doc_properties.h"

#include <gtest/gtest.h>

namespace fyndo {
namespace {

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

}  // namespace
}  // namespace fyndo
