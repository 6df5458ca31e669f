// Tests of the -p display list: its limit, the names resolved per index
// file and the values printed on each hit line.
#include "search/properties.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/index_reader.h"
#include "common/errors.h"
#include "common/temp_dir.h"
#include "search/index_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace fyndo {
namespace {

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
    reader.load_meta_names([](const std::string& name, bool is_property) { add_meta_name(name, is_property); });
    const long position = records_start + static_cast<long>(record.size());

    clear_display_properties();
    for (const char* name : {"Author", "other", "note"}) add_display_property(name);
    testing::internal::CaptureStdout();
    resolve_display_properties(reader);
    resolve_display_properties(reader);  // a later index file shows the folded names
    print_hit_properties(position, in);
    std::putchar('\n');
    settings.delimiter_given = true;
    settings.result_delimiter = "|";
    print_hit_properties(position, in);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# DocProperty 1: Author\n# DocProperty 2: other\n# DocProperty 3: note\n"
              "# DocProperty 1: author\n# DocProperty 2: other\n# DocProperty 3: note\n"
              " \"say &quot;hi&quot; bye\" \"\" \"\"\n"
              "|say &quot;hi&quot; bye||");

    add_display_property("Missing");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fatal_message_of([&] { resolve_display_properties(reader); }), "Unknown property name \"missing\"");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "# DocProperty 1: author\n# DocProperty 2: other\n# DocProperty 3: note\n# DocProperty 4: Missing\n");
    clear_display_properties();
    reset_settings();
}

}  // namespace
}  // namespace fyndo
