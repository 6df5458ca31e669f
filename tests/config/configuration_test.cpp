// Tests of the settings defaults, meta-name declarations and the reading of
// configuration files.
#include "config/configuration.h"
#include "config/settings.h"
#include "common/errors.h"
#include "common/temp_dir.h"
#include "driver/run_messages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace fyndo {
namespace {


// The sets are compared as strings, so the order of the characters counts as well as their
// presence.
TEST(SettingsDefaults, CharacterSetsByteForByte) {
    const Settings settings;
    std::string high;
    // The two loops add 23 bytes each and the literals 10 and 14, which makes the 70 checked
    // below. 0xD7 and 0xF7 lie just outside the loops and are not in the set.
    for (int c = 0xC0; c <= 0xD6; ++c) high += static_cast<char>(c);
    high += "\xD8\x8C\x8A\xD9\xDA\xDB\xDC\xDD\x9F\xDE";
    for (int c = 0xE0; c <= 0xF6; ++c) high += static_cast<char>(c);
    high += "\xF8\x9C\x9A\xDF\xF9\xFA\xFB\xFC\xFD\xFE\xFF\xB8\xA1\xBF";
    ASSERT_EQ(high.size(), 70u);
    const std::string az = "abcdefghijklmnopqrstuvwxyz";
    EXPECT_EQ(settings.word_characters.chars, az + high + "&0123456789.");
    EXPECT_EQ(settings.begin_characters.chars, az + high + "&0123456789(\"'");
    EXPECT_EQ(settings.end_characters.chars, az + "\\" + high + ".0123456789,'\")");
    // 26 letters and the 70 high bytes make 96 in each set; the rest is 12, 14 and 16 further
    // characters, the backslash included in the last.
    EXPECT_EQ(settings.word_characters.chars.size(), 108u);
    EXPECT_EQ(settings.begin_characters.chars.size(), 110u);
    EXPECT_EQ(settings.end_characters.chars.size(), 112u);
    EXPECT_EQ(settings.ignore_last_char.chars, ";.,')\"");
    EXPECT_EQ(settings.ignore_first_char.chars, "('\"");
    EXPECT_EQ(settings.verbosity, 3);
    EXPECT_EQ(settings.min_word_limit, 1);
    EXPECT_EQ(settings.max_word_limit, 40);
    EXPECT_EQ(settings.index_comments, 1);
    EXPECT_EQ(settings.ignore_limit_percent, 99);
    EXPECT_EQ(settings.ignore_limit_count, 10000);
}

TEST(MetaNameTable, NumbersFoldingAndKinds) {
    MetaNameTable table;
    // The first name gets 2, since lookup() answers 1 for a name it does not know.
    EXPECT_EQ(table.add("Author", false), 2);
    EXPECT_EQ(table.add("AUTHOR", true), 2);   // same name, gains the property kind
    EXPECT_EQ(table.add("price", true), 3);
    EXPECT_EQ(table.add("Price", false), 3);   // declared searchable later
    EXPECT_EQ(table.add("only", true), 4);
    ASSERT_EQ(table.size(), 3u);
    // The index is the order of first declaration, not the number: entry 0 has number 2.
    const MetaNameEntry& author = table[0];
    EXPECT_EQ(author.name, "author");
    EXPECT_TRUE(author.is_property);
    EXPECT_FALSE(author.property_only);
    EXPECT_TRUE(table[1].is_property);
    // "price" began as a property only; the later searchable declaration clears that mark but
    // leaves it a property.
    EXPECT_FALSE(table[1].property_only);
    EXPECT_TRUE(table[2].property_only);
    EXPECT_EQ(table.lookup("price"), 3);
    EXPECT_EQ(table.lookup("missing"), 1);
}

// Each table gives out its own numbers: declaring names in one (the
// configuration's, say) leaves another (a merge's) starting at 2.
TEST(MetaNameTable, TablesNumberIndependently) {
    MetaNameTable first, second;
    first.add("author", false);
    first.add("title", false);
    EXPECT_EQ(second.add("title", false), 2);
    EXPECT_EQ(first.add("subject", false), 4);
    // "author" is 2 in the first table and 3 here, because here "title" came before it.
    EXPECT_EQ(second.add("author", false), 3);
    EXPECT_EQ(first.lookup("title"), 3);
    EXPECT_EQ(second.lookup("title"), 2);
    EXPECT_EQ(second.lookup("subject"), 1);

    // A copy goes on from where its original stood, apart from it.
    MetaNameTable copy = first;
    // Both tables have given out 2 to 4, so each gives 5 to its own next name. A shared counter
    // would make the second one 6.
    EXPECT_EQ(copy.add("extra", false), 5);
    EXPECT_EQ(first.add("other", false), 5);

    // Past 127 the numbering skips the multiples of 128, as readers of an
    // index file's name line count.
    MetaNameTable many;
    // Entry i would get number i + 2. That holds up to entry 125 with 127; entry 126 would get 128
    // and moves on to 129.
    for (int i = 0; i < 127; ++i) many.add("n" + std::to_string(i), false);
    EXPECT_EQ(many[125].number, 127);
    EXPECT_EQ(many[126].number, 129);
}

// unite() takes in a name with both its kinds, as a merge does with each
// input's names: a property if either side is one, property only if both are.
TEST(MetaNameTable, UniteCombinesKinds) {
    struct Kind { bool is_property, property_only; };
    const Kind searchable{false, false}, property_only{true, true}, both{true, false};
    // What the table holds, what is united with it, and what must come out.
    struct Case { Kind known, other, expected; };
    const Case cases[] = {
        {searchable, searchable, searchable},       {searchable, property_only, both},
        {property_only, searchable, both},          {property_only, property_only, property_only},
        {both, property_only, both},                {property_only, both, both},
    };
    for (const Case& c : cases) {
        MetaNameTable table;
        // Takes number 2, so the name under test must get 3 and sit at index 1.
        table.add("first", false);
        MetaNameEntry known;
        known.name = "name";
        known.is_property = c.known.is_property;
        known.property_only = c.known.property_only;
        // The first unite() adds the name and must take over its kinds unchanged.
        EXPECT_EQ(table.unite(known), 3);
        EXPECT_TRUE(table[1].is_property == c.known.is_property && table[1].property_only == c.known.property_only);
        MetaNameEntry other = known;
        other.number = 40;  // the other side's own number does not matter
        other.is_property = c.other.is_property;
        other.property_only = c.other.property_only;
        // The second finds the name already there: it returns the same number and adds no entry,
        // which the size check confirms.
        EXPECT_EQ(table.unite(other), 3);
        ASSERT_EQ(table.size(), 2u);
        EXPECT_EQ(table[1].is_property, c.expected.is_property);
        EXPECT_EQ(table[1].property_only, c.expected.property_only);
    }
}

// Each test gets a new fixture, with default settings and both flags false. Several read() calls
// within one test go on filling the same settings, as successive configuration files would.
class ConfigurationTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    // Reads a file of these contents with the flags of the fixture.
    void read(const std::string& contents, bool verbosity_given = false) {
        read_configuration(settings, dir_.file("conf", contents), source_directives, dirs_given, index_files_given,
                           verbosity_given, messages_);
    }
    RunMessages messages_;  // the bad lines as the program prints them
    SourceDirectives source_directives;  // none unless a test sets them
    bool dirs_given = false;
    bool index_files_given = false;
    TempDir dir_;
};

TEST_F(ConfigurationTest, CommentsAndEmptyLinesChangeNothing) {
    // The "#" stands in the first column, and no blank need follow it for the line to be a
    // comment.
    read("# a comment\n\n#IndexDir x\n\n");
    EXPECT_TRUE(settings.index_dirs.empty());
    EXPECT_FALSE(dirs_given);
    EXPECT_EQ(settings.verbosity, 3);
}

TEST_F(ConfigurationTest, EveryGeneralDirective) {
    // Several values are odd on purpose: directive names in another case, a number with a sign and
    // a trailing letter, "eyes" for a switch, text behind a closing quote, and a carriage return
    // before the line end.
    read("indexdir docs \"my files\"\n"
         "IndexDir more\n"
         "NoContents .pdf .gif\n"
         "IndexFile out.idx\n"
         "IndexReport 2\n"
         "MinWordLimit 3\n"
         "IndexComments 0\n"
         "MaxWordLimit +25x\n"
         "WordCharacters abc \n"
         "BeginCharacters ab\n"
         "EndCharacters bc\n"
         "IgnoreLastChar .\n"
         "IgnoreFirstChar (\n"
         "ReplaceRules replace a b\n"
         "FollowSymLinks YES\n"
         "IndexName \"The Index\" ignored\n"
         "IndexDescription A description\r\n"
         "IndexPointer http://example.invalid/\n"
         "IndexAdmin admin@example.invalid\n"
         "UseStemming eyes\n"
         "IgnoreTotalWordCountWhenRanking yes\n"
         "MetaNames Author subject\n"
         "PropertyNames author price\n"
         "IgnoreLimit 50 100\n");
    // Values of repeated IndexDir lines are gathered in order, and quotes keep "my files" together
    // as one value.
    EXPECT_EQ(settings.index_dirs, (StringList{"docs", "my files", "more"}));
    EXPECT_TRUE(dirs_given);
    EXPECT_EQ(settings.no_contents_suffixes, (StringList{".pdf", ".gif"}));
    EXPECT_EQ(settings.index_files, (StringList{"out.idx"}));
    EXPECT_TRUE(index_files_given);
    EXPECT_EQ(settings.verbosity, 2);
    EXPECT_EQ(settings.min_word_limit, 3);
    EXPECT_EQ(settings.index_comments, 0);
    // Reading "+25x" takes the sign and the digits and stops at the letter.
    EXPECT_EQ(settings.max_word_limit, 25);
    EXPECT_EQ(settings.word_characters.chars, "abc ");  // trailing spaces belong to the value
    EXPECT_EQ(settings.begin_characters.chars, "ab");
    EXPECT_EQ(settings.end_characters.chars, "bc");
    EXPECT_EQ(settings.ignore_last_char.chars, ".");
    EXPECT_EQ(settings.ignore_first_char.chars, "(");
    EXPECT_EQ(settings.replace_rules.words(), (StringList{"replace", "a", "b"}));
    EXPECT_TRUE(settings.follow_symlinks);
    // A quoted name ends at its closing quote, so the word behind it is dropped.
    EXPECT_EQ(settings.index_name, "The Index");
    // Only the line feed is cut off; the carriage return stays in the value.
    EXPECT_EQ(settings.index_description, "A description\r");
    EXPECT_EQ(settings.index_pointer, "http://example.invalid/");
    EXPECT_EQ(settings.index_admin, "admin@example.invalid");
    // "eyes" switches stemming on, so the value need only contain "yes", not equal it.
    EXPECT_TRUE(settings.use_stemming);
    EXPECT_TRUE(settings.ignore_total_word_count);
    // Four names are declared on two lines, but "Author" and "author" are one, which leaves three.
    // That one is searchable and a property, while "price" was only declared as a property.
    ASSERT_EQ(settings.meta_names.size(), 3u);
    EXPECT_EQ(settings.meta_names[0].name, "author");
    EXPECT_TRUE(settings.meta_names[0].is_property);
    EXPECT_FALSE(settings.meta_names[0].property_only);
    EXPECT_EQ(settings.meta_names[2].name, "price");
    EXPECT_TRUE(settings.meta_names[2].property_only);
    EXPECT_EQ(settings.ignore_limit_percent, 50);
    EXPECT_EQ(settings.ignore_limit_count, 100);
}

// A reading fills the record it is given and no other: two runs, each with
// its own settings, read their files apart.
TEST_F(ConfigurationTest, FillsTheRecordItIsGiven) {
    const Settings before = settings;
    Settings other = settings;
    bool other_dirs_given = false, other_index_files_given = false;
    // The second run has its own flags as well, since read_configuration() changes them along with
    // the settings.
    read_configuration(other, dir_.file("other", "IndexName Other\nMetaNames author\nWordCharacters xyz\nIndexDir there\n"),
                       SourceDirectives(), other_dirs_given, other_index_files_given, false, messages_);
    EXPECT_EQ(other.index_name, "Other");
    EXPECT_EQ(other.meta_names.size(), 1u);
    EXPECT_EQ(other.word_characters.chars, "xyz");
    EXPECT_EQ(other.index_dirs, StringList{"there"});
    EXPECT_TRUE(other_dirs_given);
    // The fixture's settings and flags must be as they were before the other file was read.
    EXPECT_EQ(settings.index_name, before.index_name);
    EXPECT_TRUE(settings.meta_names.empty());
    EXPECT_EQ(settings.word_characters.chars, before.word_characters.chars);
    EXPECT_TRUE(settings.index_dirs.empty());
    EXPECT_FALSE(dirs_given);
}

// IgnoreWords values are only recorded, every line's in order; the stop-word
// table is filled from them by the run that reads the configuration.
TEST_F(ConfigurationTest, IgnoreWordsAreRecordedInOrder) {
    read("IgnoreWords Zeta myFyndoDefaultList\n"
         "# IgnoreWords not\n"
         "ignorewords alpha Zeta\n"
         "IgnoreWords\n");
    // "Zeta" appears twice and keeps its capital, and the list name is recorded like any word. The
    // commented line and the line without values add nothing.
    EXPECT_EQ(settings.ignore_words, (StringList{"Zeta", "myFyndoDefaultList", "alpha", "Zeta"}));
}

TEST_F(ConfigurationTest, ValueRules) {
    read("MinWordLimit abc\n"
         "UseStemming no\n"
         "FollowSymLinks 1\n"
         "IgnoreLimit 40\n"
         "IndexNameFoo bar\n"
         "MaxWordLimit -3\n");
    // A value without digits reads as 0 and replaces the default of 1.
    EXPECT_EQ(settings.min_word_limit, 0);
    EXPECT_FALSE(settings.use_stemming);
    EXPECT_FALSE(settings.follow_symlinks);
    EXPECT_EQ(settings.ignore_limit_percent, 40);
    // With a single value only the percentage changes; the count keeps its default.
    EXPECT_EQ(settings.ignore_limit_count, 10000);
    // The directive is recognised by how the line begins, with no blank needed after it, so "Foo"
    // becomes part of the value.
    EXPECT_EQ(settings.index_name, "Foo bar");
    // A negative limit is stored as given and is not reported as a bad line.
    EXPECT_EQ(settings.max_word_limit, -3);
}

TEST_F(ConfigurationTest, ListDirectiveAnywhereInTheLineWinsInTableOrder) {
    // IndexFile (test 3) comes before IndexName (test 15).
    read("IndexName my IndexFile words here\n");
    // Values begin after the directive's name wherever that stands, so "my" in front of it is
    // lost.
    EXPECT_EQ(settings.index_files, (StringList{"words", "here"}));
    EXPECT_TRUE(settings.index_name.empty());
}

TEST_F(ConfigurationTest, LastLineWithoutLineEndLosesItsLastValue) {
    // The text lacks a final line feed on purpose. Tests that need every value of a list must end
    // their last line with one.
    read("IndexDir a b");
    EXPECT_EQ(settings.index_dirs, (StringList{"a"}));
}

TEST_F(ConfigurationTest, GivenFlagsProtectAndAreSetAfterTheFile) {
    dirs_given = true;
    // IndexDir is skipped because its flag was set before the file, while IndexFile still counts
    // and sets its own flag for later files.
    read("IndexDir ignored\nIndexFile first.idx\n");
    EXPECT_TRUE(settings.index_dirs.empty());
    EXPECT_EQ(settings.index_files, (StringList{"first.idx"}));
    EXPECT_TRUE(index_files_given);
    // A second file adds no index files any more.
    read("IndexFile second.idx\n");
    EXPECT_EQ(settings.index_files, (StringList{"first.idx"}));
    // Within one file both IndexDir lines count; a list line with no value adds nothing.
    dirs_given = false;
    // The flag must turn true only after the whole file; if the first IndexDir line with a value
    // set it, "b" would be skipped.
    read("IndexDir\nIndexDir a\nIndexDir b\n");
    EXPECT_EQ(settings.index_dirs, (StringList{"a", "b"}));
    EXPECT_TRUE(dirs_given);
}

TEST_F(ConfigurationTest, VerbosityGivenOnCommandLine) {
    settings.verbosity = 1;
    // Verbosity given beforehand protects against IndexReport only; the next read shows that
    // IndexVerbose still applies.
    read("IndexReport 4\n", /*verbosity_given=*/true);
    EXPECT_EQ(settings.verbosity, 1);
    read("IndexReport 4\nIndexVerbose no\n", /*verbosity_given=*/true);
    EXPECT_EQ(settings.verbosity, 0);
    // "Yes" stands for level 3. IndexVerbose without a value then brings it back to 0, the same as
    // "no".
    read("IndexVerbose Yes\n");
    EXPECT_EQ(settings.verbosity, 3);
    read("IndexVerbose\n");
    EXPECT_EQ(settings.verbosity, 0);
}

TEST_F(ConfigurationTest, LongLinesAreReadInPieces) {
    // The second piece of this line begins with "IndexDir" and is taken.
    std::string line = "IndexName " + std::string(1999 - 10, 'x') + "IndexDir tail\n";
    // "IndexName " is 10 characters and the x's are 1989, so the first piece of 1999 ends exactly
    // where "IndexDir" starts. One x more or fewer would move that start away from the piece's
    // edge.
    read(line);
    EXPECT_EQ(settings.index_name, std::string(1989, 'x'));
    EXPECT_EQ(settings.index_dirs, (StringList{"tail"}));
}

TEST_F(ConfigurationTest, BadDirectivesAreReportedAndEndWithStatusOne) {
    // The whole file is read: the later IndexDir still applies before the
    // run ends; each bad line is on standard output already.
    ::testing::internal::CaptureStdout();
    // Three lines are bad: an unknown directive, a "#" that is not in the first column, and
    // IndexName with nothing but blanks behind it.
    const std::optional<Error> error = error_of([&] { read("maxdepth 3\n  # indented\nIndexName   \nIndexDir x\n"); });
    // Output still waiting in the stdio buffer must reach the capture before it is compared.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Bad directive on line #1: maxdepth 3\nBad directive on line #2:   # indented\n"
              "Bad directive on line #3: IndexName   \n");
    // Stops the test when there is no error, because the next line looks inside it.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Error::Kind::bad_configuration);
    EXPECT_EQ(settings.index_dirs, (StringList{"x"}));
    // The values are already in the settings, but the error leaves before the flags are set.
    EXPECT_FALSE(dirs_given);
}

TEST_F(ConfigurationTest, DocumentEncodingTakesKnownNamesOnly) {
    // The blank after the name is part of the test: it must not spoil the match.
    read("DocumentEncoding UTF-8 \n");
    EXPECT_EQ(settings.document_encoding, DocumentEncoding::Utf8);
    read("DocumentEncoding windows-1252\n");
    EXPECT_EQ(settings.document_encoding, DocumentEncoding::Windows1252);
    ::testing::internal::CaptureStdout();
    // An unknown name is treated like an unknown directive: the line is printed and the error
    // follows once the file has been read.
    const std::optional<Error> error = error_of([&] { read("DocumentEncoding latin-2\n"); });
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad directive on line #1: DocumentEncoding latin-2\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Error::Kind::bad_configuration);
}

// The languages are libstemmer's, named in any case.
TEST_F(ConfigurationTest, StemmingLanguageTakesTheStemmersLanguagesOnly) {
    read("StemmingLanguage French \n");
    // The name is stored in lower case whatever its spelling in the file, and without the trailing
    // blank.
    EXPECT_EQ(settings.stemming_language, "french");
    read("StemmingLanguage russian\n");
    EXPECT_EQ(settings.stemming_language, "russian");
    ::testing::internal::CaptureStdout();
    // A language the stemmer does not have makes the line bad.
    const std::optional<Error> error = error_of([&] { read("StemmingLanguage klingon\n"); });
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad directive on line #1: StemmingLanguage klingon\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Error::Kind::bad_configuration);
}

TEST_F(ConfigurationTest, FileFiltersTimeLimitAndBinaryFiles) {
    // The first and third lines name the same suffix. The program may be quoted when its name
    // holds a blank.
    read("FileFilter .gz gzip -dc\n"
         "fileFILTER .pdf pdftotext -q -enc UTF-8 %s -\n"
         "FileFilter .gz \"my gunzip\" -c\n"
         "FilterTimeLimit 5\n"
         "BinaryFiles name-only\n");
    ASSERT_EQ(settings.file_filters.size(), 2u);
    // A suffix given again takes the new filter, in its old place.
    EXPECT_EQ(settings.file_filters[0].suffix, ".gz");
    EXPECT_EQ(settings.file_filters[0].program, "my gunzip");
    EXPECT_EQ(settings.file_filters[0].arguments, (StringList{"-c"}));
    EXPECT_EQ(settings.file_filters[1].program, "pdftotext");
    // The "%s" is stored as it stands; reading the configuration puts no file name in its place.
    EXPECT_EQ(settings.file_filters[1].arguments, (StringList{"-q", "-enc", "UTF-8", "%s", "-"}));
    EXPECT_EQ(settings.filter_time_limit, 5);
    EXPECT_TRUE(settings.binary_files_name_only);
    // Shows that the other value switches the setting back off.
    read("BinaryFiles index\n");
    EXPECT_FALSE(settings.binary_files_name_only);

    // The filter lines lack a program or everything, or have a longer directive name, which is
    // refused here though "IndexNameFoo" is taken as IndexName. The time limit must be positive
    // and all digits: "2s" is bad, unlike "+25x" for MaxWordLimit.
    for (const char* bad : {"FileFilter .gz\n", "FileFilter\n", "FileFilters .gz gzip\n", "FilterTimeLimit 0\n",
                            "FilterTimeLimit -3\n", "FilterTimeLimit 2s\n", "BinaryFiles skip\n"}) {
        ::testing::internal::CaptureStdout();
        const std::optional<Error> error = error_of([&] { read(bad); });
        std::fflush(stdout);
        // Each entry carries its own line feed, so the same text serves as the file and as the end
        // of the expected message.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("Bad directive on line #1: ") + bad);
        ASSERT_TRUE(error) << bad;
        EXPECT_EQ(error->kind(), Error::Kind::bad_configuration);
    }
    // The refused limits left the earlier value in place.
    EXPECT_EQ(settings.filter_time_limit, 5);
}

TEST_F(ConfigurationTest, IndexMemoryTakesBytesOrKMG) {
    EXPECT_EQ(settings.index_memory, std::size_t{1} << 30);  // the default
    // The shifts are done in std::size_t because 2 << 30 is 2147483648, one more than a 32-bit int
    // can hold.
    const struct {
        const char* line;
        std::size_t bytes;
    } cases[] = {
        {"IndexMemory 256M\n", std::size_t{256} << 20}, {"IndexMemory 4096\n", 4096},
        {"IndexMemory 2g\n", std::size_t{2} << 30},     {"indexmemory 64k  \n", std::size_t{64} << 10},
    };
    // All cases run on the same settings, so each one must replace the value before it. Units work
    // in either case, and blanks at the end are ignored.
    for (const auto& c : cases) {
        read(c.line);
        EXPECT_EQ(settings.index_memory, c.bytes) << c.line;
    }
    // No value, a number too small, an unknown unit, a sign, a blank before the unit, and an
    // overflow: 99999999999 times 2^30 is about 1.07e20, beyond the 1.8e19 that 64 bits hold.
    for (const char* bad : {"IndexMemory\n", "IndexMemory 100\n", "IndexMemory 12T\n", "IndexMemory -5M\n",
                            "IndexMemory 5 M\n", "IndexMemory 99999999999G\n"}) {
        ::testing::internal::CaptureStdout();
        const std::optional<Error> error = error_of([&] { read(bad); });
        std::fflush(stdout);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string("Bad directive on line #1: ") + bad);
        ASSERT_TRUE(error) << bad;
    }
    // Still the 64k of the last good case, 65536 bytes, so no refused line changed it.
    EXPECT_EQ(settings.index_memory, std::size_t{64} << 10);
}

TEST_F(ConfigurationTest, IllegalPatternEndsTheFileAtItsLineAndClosesIt) {
    // Counted before the read and again at the end; a file left open by the early exit would show
    // as one more.
    const int descriptors = open_descriptor_count();
    ::testing::internal::CaptureStdout();
    const std::optional<Error> error =
        error_of([&] { read("bad 1\nReplaceRules replace ( x\nIndexDir y\nbad 2\n"); });
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad directive on line #1: bad 1\n");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), Error::Kind::illegal_pattern);
    // The message is the pattern itself, without further text.
    EXPECT_EQ(error->message(), "(");
    EXPECT_TRUE(settings.index_dirs.empty());
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST_F(ConfigurationTest, LinesNoGeneralDirectiveTakesGoToTheSourceDirectives) {
    // Source directives that take lines beginning with "own" and record what
    // they were offered.
    StringList offered_lines;
    // Returning true means the line was taken; false leaves it to be reported as bad.
    source_directives = [&offered_lines](const std::string& line) {
        offered_lines.push_back(line);
        return line.compare(0, 3, "own") == 0;
    };
    read("own setting 1\nIndexDir a\nown other\r\n");
    // IndexDir was taken by the general directives and so was not offered. The lines arrive whole,
    // with their line ends, carriage return included.
    EXPECT_EQ(offered_lines, (StringList{"own setting 1\n", "own other\r\n"}));
    EXPECT_EQ(settings.index_dirs, (StringList{"a"}));
    ::testing::internal::CaptureStdout();
    // The line is offered and refused, so it is reported like any unknown directive, and the run
    // would end with status 1.
    EXPECT_EQ(fatal_message_of([&] { read("foreign line\n"); }), "<status 1>");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Bad directive on line #1: foreign line\n");
}

TEST_F(ConfigurationTest, MissingOrNotRegularFileIsFatal) {
    // The second name is a directory: it exists, but gets the same message as a missing file.
    for (const std::string& name : {dir_.path() + "/missing", dir_.path()})
        EXPECT_EQ(fatal_message_of([&] { read_configuration(settings, name, source_directives, dirs_given, index_files_given, false, messages_); }),
                  "Couldn't open the configuration file \"" + name + "\".");
}

TEST_F(ConfigurationTest, AtMost126MetaNames) {
    std::string names;
    for (int i = 0; i < 126; ++i) names += " m" + std::to_string(i);
    // 126 distinct names, declared again in another case and as properties.
    read("MetaNames" + names + "\nPropertyNames M0 m125\n");
    EXPECT_EQ(settings.meta_names.size(), 126u);
    // Numbers start at 2, so the 126th name has 127, the last one before the gap at 128.
    EXPECT_EQ(settings.meta_names[125].number, 127);
    // The table is full, so one more new name is fatal, while the repeated names above were
    // accepted because they add no entry.
    EXPECT_EQ(fatal_message_of([&] { read("PropertyNames extra\n"); }), "Too many meta names (at most 126).");
}

}  // namespace
}  // namespace fyndo
