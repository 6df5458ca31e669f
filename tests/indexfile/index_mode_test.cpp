// The mode lines of an index file: what each run's settings write, how a
// reader reads them back from among the other header lines, and how
// messages name the mode.
#include "indexfile/index_mode.h"

#include "indexfile/index_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/temp_dir.h"

namespace fyndo {
namespace {

std::string mode_lines(const IndexMode& mode) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    write_index_mode(out, mode);
    std::fclose(out);
    std::string lines(text, size);
    std::free(text);
    return lines;
}

TEST(IndexModeTest, SettingsLinesAndDescriptions) {
    struct Case {
        bool utf8, ignore_accents;
        const char* language;
        bool use_stemming;
        const char* lines;
        const char* description;
        bool stems;
    } cases[] = {
        {false, false, "", false, "", "encoding windows-1252", false},
        // The UTF-8 directives change nothing in a run reading one byte a character.
        {false, true, "french", false, "", "encoding windows-1252", false},
        {false, false, "french", true, "", "encoding windows-1252", true},
        {true, false, "", false, "# Encoding: UTF-8\n", "encoding UTF-8", false},
        {true, true, "", false, "# Encoding: UTF-8\n# Accents: ignored\n", "encoding UTF-8, accents ignored", false},
        {true, false, "russian", false, "# Encoding: UTF-8\n# Stemming language: russian\n",
         "encoding UTF-8, stemming language russian", true},
        {true, true, "french", true, "# Encoding: UTF-8\n# Accents: ignored\n# Stemming language: french\n",
         "encoding UTF-8, accents ignored, stemming language french", true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description + std::string(" ") + c.language);
        Settings settings;
        settings.document_encoding = c.utf8 ? DocumentEncoding::Utf8 : DocumentEncoding::Windows1252;
        settings.ignore_accents = c.ignore_accents;
        settings.stemming_language = c.language;
        settings.use_stemming = c.use_stemming;
        const IndexMode mode = index_mode_of(settings);
        EXPECT_EQ(mode_lines(mode), c.lines);
        EXPECT_EQ(describe_index_mode(mode), c.description);
        EXPECT_EQ(stems_words(settings), c.stems);

        // Read back from among the other header lines, up to the offsets line.
        IndexFile file;
        ASSERT_TRUE(file.open(dir.file("mode.idx", std::string("# FYNDO format 1.3\n# Stemming Applied: 1\n") +
                                                       c.lines + "0000000000000000\n# Accents: ignored\n")));
        const IndexMode read = read_index_mode(file);
        EXPECT_TRUE(read == mode) << describe_index_mode(read);
        EXPECT_EQ(file.tell(), 0);
    }
}

}  // namespace
}  // namespace fyndo
