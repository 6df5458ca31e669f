// Tests of the -p display list: its limit, the names resolved per index
// file and the values read for a hit.
#include "search/properties.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "search/answer.h"
#include "indexfile/index_reader.h"
#include "common/errors.h"
#include "common/temp_dir.h"
#include "common/index_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fyndo {
namespace {


TEST(DisplayProperties, FiftyNamesAtMost) {
    StringList names;
    for (int i = 0; i < 50; ++i) add_display_property(names, "p" + std::to_string(i));
    EXPECT_EQ(fatal_message_of([&] { add_display_property(names, "one more"); }), "Too many properties to display.");
    DisplayList fifty(names);
    names.push_back("one more");
    EXPECT_EQ(fatal_message_of([&] { DisplayList{names}; }), "Too many properties to display.");
}

// Names are checked against the search's meta names, but values are read
// under the number this index file's own meta-name line gives the name.
TEST(DisplayProperties, ResolveAndPrintThroughTheFilesOwnNumbers) {
    StringList meta_names{"other"};  // known to the search, absent from this file
    const std::string record = "a.html \"A\" 10\n";
    // one property record of number 2 (author in this file), then the end
    const std::string properties =
        std::string("\x02\x00\x0C\x00", 4) + "say \"hi\"\nbye" + std::string("\0\0\0", 3);
    const std::string meta_line = "author\"1 note\"2 \n";
    // An offsets line that places only the meta-name line, after the records.
    const long records_start = SECTION_OFFSET_COUNT * OFFSET_FIELD_WIDTH + 1;
    std::string offsets_line;
    for (int entry = 0; entry < SECTION_OFFSET_COUNT; ++entry)
        offsets_line += fyndo_test::offsets_field(
            entry == META_NAME_LINE_ENTRY ? records_start + static_cast<long>(record.size() + properties.size()) : 0);
    TempDir dir;
    IndexFile in;
    ASSERT_TRUE(in.open(dir.file("index", offsets_line + "\n" + record + properties + meta_line)));
    IndexReader reader(in);
    reader.load_offsets();
    reader.load_meta_names([&](const std::string& name, bool) { meta_names.push_back(name); });
    const long position = records_start + static_cast<long>(record.size());

    DisplayList display({"Author", "other", "note"});
    AnswerCollector collector;
    collector.index_begins("first");
    display.resolve(collector, reader, meta_names);
    collector.index_begins("second");
    display.resolve(collector, reader, meta_names);  // a later index file shows the folded names
    ASSERT_EQ(collector.answer().indexes.size(), 2u);
    EXPECT_EQ(collector.answer().indexes[0].property_names, (std::vector<std::string>{"Author", "other", "note"}));
    EXPECT_EQ(collector.answer().indexes[1].property_names, (std::vector<std::string>{"author", "other", "note"}));
    EXPECT_EQ(display.values(position, in),
              (std::vector<std::string>{"say \"hi\"\nbye", "", ""}));

    DisplayList with_missing({"author", "Missing"});
    AnswerCollector before_the_error;
    EXPECT_EQ(fatal_message_of([&] { with_missing.resolve(before_the_error, reader, meta_names); }),
              "Unknown property name \"missing\"");
    EXPECT_EQ(before_the_error.answer().indexes.at(0).property_names, (std::vector<std::string>{"author", "Missing"}));
}

}  // namespace
}  // namespace fyndo
