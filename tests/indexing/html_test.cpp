// Tests of tag handling: structure bits, meta-name numbers, META contents,
// comment words and the META START/END switches.
#include "indexing/html.h"

#include "config/settings.h"
#include "indexing/parser.h"
#include "vocabulary/stop_words.h"
#include "indexing/word_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fyndo {
namespace {


// Structure bits in force inside a document's body. Most cases start from this value, so an
// expected result reads as this plus or minus the bits one tag switches.
constexpr int FILE_BODY = STRUCT_FILE | STRUCT_BODY;

// Runs tags through a real parser and word table. A test changes settings or meta_number, calls
// tag(), then compares the returned count and recorded(). The parser is built once per test but
// sees later changes to settings, so tests may switch options between calls. Words and document
// properties pile up across calls until a test clears them.
class TagHandling : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes

    // Every recorded location as "word structure meta-number weight".
    std::vector<std::string> recorded() {
        // The commit has to come before the table is read, so that words the parser has taken in
        // from earlier tags are in it.
        parser.commit();
        std::vector<std::string> out;
        // Entries come in the table's sorted order, not in the order of the text, so expected
        // lists are written sorted: "lang" then "en" in a tag is listed as "en", "lang".
        for (const WordEntry* entry : table.in_order(settings.word_characters))
            for (const Location& at : entry->locations)
                out.push_back(entry->word + " " + std::to_string(at.structure) + " " +
                              std::to_string(at.meta_number) + " " + std::to_string(at.weight));
        return out;
    }

    void clear_words() {
        // Committing before the clear keeps words of one case from turning up in the table during
        // the next.
        parser.commit();
        table.clear();
    }

    // Runs one tag; returns the words it counted.
    int tag(const std::string& text) { return handle_tag(parser, text, 1, structure, meta_number, document); }

    WordTable table;
    StopWords stop_words;
    // Members are initialized in the order they are declared, so settings, table and stop_words
    // must stay above the parser that is built from them.
    DocumentParser parser{settings, stop_words, table};
    FileEntry document;
    // handle_tag updates this and meta_number in place, so what one tag switches on still holds
    // for the next tag() call of the same test.
    int structure = FILE_BODY;
    // 1 is the number words carry when no declared meta name applies; declared names are numbered
    // from 2.
    int meta_number = 1;
};

using Words = std::vector<std::string>;

// Names match in any letter case and end at a space or tab, so "titles" and "bold" change nothing.
// Headings are looser: "h" and a digit are enough, whatever follows, so "H1x" opens a heading and
// "/H9junk" closes one, while "hr", "h" and "/hx" do not. A closing tag needs its name right after
// a single slash.
TEST(UpdateStructure, TagNamesSwitchBits) {
    struct Case {
        const char* tag;
        int before;
        int after;
    } cases[] = {
        {"TITLE", STRUCT_FILE, STRUCT_FILE | STRUCT_TITLE},
        {"title lang=en", STRUCT_FILE, STRUCT_FILE | STRUCT_TITLE},
        {"/TiTlE", STRUCT_FILE | STRUCT_TITLE, STRUCT_FILE},
        {"titles", STRUCT_FILE, STRUCT_FILE},
        {"head", STRUCT_FILE, STRUCT_FILE | STRUCT_HEAD},
        {"/head", STRUCT_FILE | STRUCT_HEAD, STRUCT_FILE},
        {"BODY\tclass=x", STRUCT_FILE, FILE_BODY},
        {"/body", FILE_BODY, STRUCT_FILE},
        {"h2 class=intro", FILE_BODY, FILE_BODY | STRUCT_HEADING},
        {"H1x", FILE_BODY, FILE_BODY | STRUCT_HEADING},
        {"/h3", FILE_BODY | STRUCT_HEADING, FILE_BODY},
        {"/H9junk", FILE_BODY | STRUCT_HEADING, FILE_BODY},
        {"hr", FILE_BODY, FILE_BODY},
        {"h", FILE_BODY, FILE_BODY},
        {"/hx", FILE_BODY | STRUCT_HEADING, FILE_BODY | STRUCT_HEADING},
        {"em", FILE_BODY, FILE_BODY | STRUCT_EMPHASIS},
        {"STRONG", FILE_BODY, FILE_BODY | STRUCT_EMPHASIS},
        {"b", FILE_BODY, FILE_BODY | STRUCT_EMPHASIS},
        {"i class=x", FILE_BODY, FILE_BODY | STRUCT_EMPHASIS},
        {"/em", FILE_BODY | STRUCT_EMPHASIS, FILE_BODY},
        {"/strong", FILE_BODY | STRUCT_EMPHASIS, FILE_BODY},
        {"/B", FILE_BODY | STRUCT_EMPHASIS, FILE_BODY},
        {"/i", FILE_BODY | STRUCT_EMPHASIS, FILE_BODY},
        {"bold", FILE_BODY, FILE_BODY},
        {"I\tx", FILE_BODY, FILE_BODY | STRUCT_EMPHASIS},
        {"eM", FILE_BODY, FILE_BODY | STRUCT_EMPHASIS},
        {"/Strong x", FILE_BODY | STRUCT_EMPHASIS, FILE_BODY},
        {"/ b", FILE_BODY | STRUCT_EMPHASIS, FILE_BODY | STRUCT_EMPHASIS},
        {"//b", FILE_BODY | STRUCT_EMPHASIS, FILE_BODY | STRUCT_EMPHASIS},
        {"/", FILE_BODY | STRUCT_EMPHASIS, FILE_BODY | STRUCT_EMPHASIS},
        {"span", FILE_BODY, FILE_BODY},
        {"!-- title --", FILE_BODY, FILE_BODY},
        {"", FILE_BODY, FILE_BODY},
    };
    for (const Case& c : cases) EXPECT_EQ(update_structure(c.tag, c.before), c.after) << c.tag;

    // bits are plain switches: the inner closing tag ends the emphasis
    int s = FILE_BODY;
    // "b" sets the emphasis bit, "i" sets it again without effect, and "/i" clears it although "b"
    // is still open, leaving FILE_BODY.
    for (const char* t : {"b", "i", "/i"}) s = update_structure(t, s);
    EXPECT_EQ(s, FILE_BODY);
}

TEST(MetaNameNumber, NameAfterNameEquals) {
    Settings settings;
    settings.meta_names.add("author", false);       // 2
    settings.meta_names.add("description", true);   // 3, property only
    settings.meta_names.add("subject", false);      // 4
    // Adding a name again with the other flag keeps its number, so "subject" is 4 both as meta
    // name and as property, and the next new name gets 5.
    settings.meta_names.add("subject", true);       //    both
    // The last case looks this name up with 1200 letters "N": the name read from the tag is cut to
    // 999 characters and compared without regard to case, which makes it equal to this entry.
    settings.meta_names.add(std::string(999, 'n'), false);  // 5
    struct Case {
        std::string tag;
        int number;
        int property;
    } cases[] = {
        {"meta name=\"author\" content=\"x\"", 2, 0},
        {"META NAME = \"Author\"", 2, 0},
        {"meta name=description content=x", 1, 3},
        {"meta name=\"subject\"", 4, 4},
        {"meta name=\"unknown\"", 1, 0},
        {"meta content=\"x\"", 1, 0},
        {"meta name", 1, 0},
        {"!-- META START NAME=author --", 2, 0},
        {"meta name=\tauthor", 1, 0},  // only spaces are skipped
        {"meta name=\"" + std::string(1200, 'N') + "\"", 5, 0},
    };
    for (const Case& c : cases) {
        // Starting from -1 shows that the call itself writes 0 when the name is no property,
        // instead of leaving the variable alone.
        int property = -1;
        EXPECT_EQ(meta_name_number(settings, c.tag, &property), c.number) << c.tag.substr(0, 40);
        EXPECT_EQ(property, c.property) << c.tag.substr(0, 40);
        // The property pointer may be null, and the returned number must not depend on it.
        EXPECT_EQ(meta_name_number(settings, c.tag, nullptr), c.number) << c.tag.substr(0, 40);
    }
}

TEST_F(TagHandling, CommentWords) {
    EXPECT_EQ(tag("!-- Hello e.g. s --"), 3);
    // folded before the tests, nothing stripped, STRUCT_COMMENT added
    const std::string c = std::to_string(FILE_BODY | STRUCT_COMMENT);
    EXPECT_EQ(recorded(), (Words{"e.g. " + c + " 1 0", "hello " + c + " 1 0", "s " + c + " 1 0"}));

    clear_words();
    settings.use_stemming = true;
    meta_number = 2;  // comment words always carry meta number 1
    // The count is of words read, not of words recorded: "connecting" and "s" make 2, though one
    // entry reaches the table.
    EXPECT_EQ(tag("!-- connecting s --"), 2);
    EXPECT_EQ(recorded(), (Words{"connect " + c + " 1 0"}));  // "s" stems to nothing
    EXPECT_EQ(meta_number, 2);

    clear_words();
    settings.use_stemming = false;
    // Any tag text opening with "!" goes the way of a comment here, so "doctype" gets the comment
    // bit as well.
    EXPECT_EQ(tag("!DOCTYPE html"), 1);  // a word the tag ends inside is dropped
    EXPECT_EQ(recorded(), (Words{"doctype " + c + " 1 0"}));

    clear_words();
    settings.index_comments = 0;
    EXPECT_EQ(tag("!-- not indexed --"), 0);
    EXPECT_TRUE(recorded().empty());
}

// The words META with START or END are found in any letter case, and END may even stand before
// META. A START whose name is missing, undeclared or declared as property only sets the number
// back to 1.
TEST_F(TagHandling, MetaStartAndEndSwitchTheMetaNumber) {
    settings.meta_names.add("author", false);       // 2
    settings.meta_names.add("keywords", true);      // 3, property only
    struct Step {
        const char* tag;
        int meta_number;
    } steps[] = {
        {"!-- META START NAME=author --", 2},
        {"!-- meta end --", 1},
        {"!-- Meta Start name=\"author\" --", 2},
        {"!-- the END of this META comment --", 1},
        {"!-- META START NAME=keywords --", 1},
        {"!-- META START NAME=nothing --", 1},
        {"!-- META START --", 1},
    };
    for (const Step& step : steps) {
        // Where 1 is expected, the number is first set to 7, so that a tag which leaves it
        // untouched fails. Steps expecting 2 already begin at 1.
        if (step.meta_number == 1) meta_number = 7;
        EXPECT_EQ(tag(step.tag), 0) << step.tag;
        EXPECT_EQ(meta_number, step.meta_number) << step.tag;
    }
    EXPECT_TRUE(recorded().empty());  // none of them is indexed as a comment

    // Turning off the indexing of comments must not turn off the switches they carry.
    settings.index_comments = 0;
    EXPECT_EQ(tag("!-- META START NAME=author --"), 0);
    EXPECT_EQ(meta_number, 2);
}

// The two declarations act apart: the meta name decides the number the words carry, the property
// decides whether the value is stored. The three words are counted and indexed in all four cases,
// even for an undeclared name.
TEST_F(TagHandling, MetaContentByDeclaration) {
    const std::string s = std::to_string(FILE_BODY);
    const std::string tag_text = "meta name=\"description\" content=\"A short text\"";
    struct Case {
        const char* what;
        bool as_meta;
        bool as_property;
        const char* meta_number;
        bool stored;
    } cases[] = {
        {"undeclared", false, false, "1", false},
        {"property only", false, true, "1", true},
        {"both", true, true, "2", true},
        {"meta name only", true, false, "2", false},
    };
    for (const Case& c : cases) {
        // Assigning to the member resets the same object the parser was built with. It also drops
        // the names of the previous case, so "description" is number 2 again.
        settings = Settings{};
        clear_words();
        // Stored values stay in the document between tags; without this the size check below would
        // see those of earlier cases.
        document.properties.clear();
        if (c.as_meta) settings.meta_names.add("description", false);
        if (c.as_property) settings.meta_names.add("description", true);
        EXPECT_EQ(tag(tag_text), 3) << c.what;
        const std::string tail = std::string(" ") + s + " " + c.meta_number + " 0";
        EXPECT_EQ(recorded(), (Words{"a" + tail, "short" + tail, "text" + tail})) << c.what;
        if (c.stored) {
            ASSERT_EQ(document.properties.size(), 1u) << c.what;
            EXPECT_EQ(document.properties.front().number, 2);
            EXPECT_EQ(document.properties.front().value, "A short text");
        } else {
            EXPECT_TRUE(document.properties.empty()) << c.what;
        }
    }
}

// Indexing and storing find the end of the value differently. In the first case the stored value
// stops at the quote after "beta ", while indexing goes on through lang="en" until the quote that
// directly follows "en", which gives 4 words.
TEST_F(TagHandling, MetaContentEndsAtAQuoteRightAfterAWord) {
    settings.meta_names.add("keywords", true);  // 2
    const std::string tail = " " + std::to_string(FILE_BODY) + " 1 0";
    struct Case {
        const char* tag;
        int count;
        Words words;
        const char* value;  // nullptr: nothing stored
    } cases[] = {
        // a quote after a space does not end it: the next attribute is read too
        {"meta name=keywords content=\"alpha beta \" lang=\"en\"", 4,
         {"alpha" + tail, "beta" + tail, "en" + tail, "lang" + tail}, "alpha beta "},
        // stored as written; indexed words are folded, converted and trimmed
        {"meta name=keywords content=\"Caf&eacute; e.g. HOT\"", 3,
         {"caf\xE9" + tail, "e.g" + tail, "hot" + tail}, "Caf&eacute; e.g. HOT"},
        // no closing quote: no value, words up to the end, the last dropped
        {"meta name=keywords content=\"open ended", 1, {"open" + tail}, nullptr},
        {"meta name=keywords content=noquote", 0, {}, nullptr},
        // an anchor that happens to hold the keywords is a META tag too
        {"a name=x title=\"meta content\" href=\"page\"", 2, {"href" + tail, "page" + tail}, nullptr},
    };
    for (const Case& c : cases) {
        clear_words();
        document.properties.clear();
        EXPECT_EQ(tag(c.tag), c.count) << c.tag;
        EXPECT_EQ(recorded(), c.words) << c.tag;
        if (c.value) {
            ASSERT_EQ(document.properties.size(), 1u) << c.tag;
            EXPECT_EQ(document.properties.front().value, c.value);
        } else {
            EXPECT_TRUE(document.properties.empty()) << c.tag;
        }
    }
}

TEST_F(TagHandling, MetaContentStemsBeforeTheTests) {
    settings.use_stemming = true;
    // "Connections" is folded and stemmed to "connect"; "s" stems to nothing, so it is counted but
    // not recorded.
    EXPECT_EQ(tag("meta name=x content=\"Connections s\""), 2);
    EXPECT_EQ(recorded(), (Words{"connect " + std::to_string(FILE_BODY) + " 1 0"}));
}

// New properties go to the front of the list. In the last check the text ends at the 0 byte, so
// "one" runs into the end of the tag and is dropped, giving a count of 0.
TEST_F(TagHandling, LaterValuesComeFirstAndOtherTagsCountNothing) {
    settings.meta_names.add("author", true);
    EXPECT_EQ(tag("meta name=author content=\"One\""), 1);
    EXPECT_EQ(tag("meta name=author content=\"Two\""), 1);
    ASSERT_EQ(document.properties.size(), 2u);
    EXPECT_EQ(document.properties[0].value, "Two");
    EXPECT_EQ(document.properties[1].value, "One");

    EXPECT_EQ(tag("a href=\"x.html\""), 0);
    EXPECT_EQ(tag("h1"), 0);
    // The heading tag counted no words, yet handle_tag still passed its structure change on.
    EXPECT_EQ(structure, FILE_BODY | STRUCT_HEADING);
    // a tag text ends at its first 0 byte
    EXPECT_EQ(tag(std::string("!-- one\0two --", 14)), 0);
}

// A tag is read as a META tag when "META", "NAME" and "CONTENT" stand
// anywhere in it, whatever its name; the shortest such text has 13 bytes.
TEST_F(TagHandling, WhichTagsAreMetaTags) {
    // In "NAMETAcontent" the keywords overlap: 6 bytes for NAMETA and 7 for content make 13. With
    // "conten" one keyword is incomplete and nothing is read.
    struct {
        const char* tag;
        int words;
    } cases[] = {
        {"meta name=x content=\"one two\"", 2},
        {"link rel=meta name=x content=\"one\"", 1},
        {"a title=\"METADATA\" NAME=x Content=\"one\"", 1},
        {"NAMETAcontent=\"one\"", 1},   // 13 bytes, NAME and META sharing "ME"
        {"NAMETAconten=\"one\"", 0},
        {"meta name=x", 0},
        {"meta content=\"one\"", 0},
        {"span name=x content=\"one\"", 0},
    };
    // Words of earlier rows stay in the table, which does no harm as the returned counts alone are
    // compared.
    for (const auto& c : cases) EXPECT_EQ(tag(c.tag), c.words) << c.tag;
}

}  // namespace
}  // namespace fyndo
