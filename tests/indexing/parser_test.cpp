// Document parser: words, word-end steps, tags, numbering, no-contents files.
#include "indexing/parser.h"

#include "config/settings.h"
#include "indexing/indexing_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fyndo {
namespace {


class ParserTest : public ::testing::Test {
protected:
    Settings settings;  // of the runs the test makes
    void SetUp() override { reset_indexing_state(); }

    // A new run, made when the first document comes, with the settings as
    // they are then.
    void reset_indexing_state() {
        settings = Settings{};
        run_.reset();
    }
    IndexingRun& run() {
        if (!run_) run_ = std::make_unique<IndexingRun>(settings);
        return *run_;
    }
    int parse(std::string_view bytes, const std::string& title = "t", bool no_contents = false) {
        DocumentStream stream;
        stream.open_memory(bytes);
        return run().add_document(stream, "doc", title, no_contents);
    }
    std::vector<const WordEntry*> words_in_order() { return run().words_in_order(); }
    FileList& file_list() { return run().files(); }
    // word -> occurrences over all its locations
    std::map<std::string, int> words() {
        std::map<std::string, int> out;
        for (const WordEntry* e : words_in_order())
            for (const Location& l : e->locations) out[e->word] += l.occurrences;
        return out;
    }

    std::unique_ptr<IndexingRun> run_;
};

TEST_F(ParserTest, WordsAndWordEndSteps) {
    struct Case {
        std::string text;
        std::map<std::string, int> expected;
        int count;
    } cases[] = {
        {"alpha beta", {{"alpha", 1}, {"beta", 1}}, 2},
        {"Running. HELLO", {{"running", 1}, {"hello", 1}}, 2},
        {"\xc0\xde\xc9t\xc9", {{"\xc0\xde\xc9t\xc9", 1}}, 1},
        {"e.g. ....", {{"e.g", 1}}, 1},
        {"(quoted) it's", {{"quoted", 1}, {"it", 1}, {"s", 1}}, 3},
        {std::string("ab\0cd", 5), {{"ab", 1}, {"cd", 1}}, 2},
        {std::string(1200, 'x') + " ok", {{"ok", 1}}, 1},
        {"a <x\\> b> c", {{"a", 1}, {"c", 1}}, 2},
        {"a <b>c</b d", {{"a", 1}, {"c", 1}}, 2},
        {"one <!-- two --> three", {{"one", 1}, {"two", 1}, {"three", 1}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        reset_indexing_state();
        EXPECT_EQ(parse(c.text), c.count);
        EXPECT_EQ(words(), c.expected);
        EXPECT_EQ(file_list().word_count(1), c.count);
    }
}

// Tags set the structure; the weight follows it until the next tag.
TEST_F(ParserTest, TagsSetStructureAndWeight) {
    parse("<title>Head</title> body <h2 class=x>big</h2> <b>bold <i>it</i> plain");
    struct Expect {
        const char* word;
        int weight, structure;
    } expected[] = {{"big", 5, 33}, {"body", 0, 1}, {"bold", 0, 65}, {"head", 5, 3}, {"it", 0, 65}, {"plain", 0, 1}};
    auto words = words_in_order();
    ASSERT_EQ(words.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(words[i]->word, expected[i].word);
        EXPECT_EQ(words[i]->locations[0].weight, expected[i].weight) << expected[i].word;
        EXPECT_EQ(words[i]->locations[0].structure, expected[i].structure) << expected[i].word;
    }
}

TEST_F(ParserTest, LengthAndRunLimits) {
    settings.min_word_limit = 3;
    parse("go gone");
    EXPECT_EQ(words(), (std::map<std::string, int>{{"gone", 1}}));

    reset_indexing_state();
    settings.max_word_limit = 5000;
    settings.word_characters.assign(std::string(DEFAULT_WORD_CHARACTERS) + "-");
    settings.begin_characters.assign(std::string(DEFAULT_BEGIN_CHARACTERS) + "-");
    settings.end_characters.assign(std::string(DEFAULT_END_CHARACTERS) + "-");
    struct Case {
        std::string word;
        bool accepted;
    } cases[] = {
        {std::string(60, '7'), true},   {std::string(61, '7'), false},
        {std::string(60, 'a') + "7", true},  {std::string(61, 'e'), false},
        {"x" + std::string(101, '-') + "x", true}, {"x" + std::string(102, '-') + "x", false},
        {std::string(60, 'k') + "-" + std::string(60, 'k'), false},
        {std::string(30, 'k') + "a" + std::string(60, 'k'), true},
        // the repeat test starts as if a colon stood before the first byte
        {std::string(101, '-'), true}, {std::string(101, ':'), false},
    };
    WordTable table;
    const StopWords none;
    const DocumentParser parser(settings, none, table);
    for (const Case& c : cases) EXPECT_EQ(parser.finisher().acceptable(c.word), c.accepted) << c.word;
    parse(std::string(1200, 'k'));
    ASSERT_EQ(words_in_order().size(), 0u);  // 999 bytes kept, then refused by the run test
    EXPECT_FALSE(parser.finisher().acceptable(""));
}

// A parser reads its own settings and stop words and fills only the word
// table it was given, whatever the other parsers do.
TEST_F(ParserTest, ParsersKeepToTheirOwnTablesAndStopWords) {
    Settings stemming = settings;
    stemming.use_stemming = true;
    StopWords none, some;
    some.add("the");
    WordTable plain_words, stemmed_words;
    DocumentParser plain(settings, none, plain_words);
    DocumentParser stemmed(stemming, some, stemmed_words);
    const std::string text = "<title>The runners</title> the runners ran";
    auto listed = [this](const WordTable& table) {
        std::vector<std::string> out;
        for (const WordEntry* e : table.in_order(settings.word_characters))
            for (const Location& l : e->locations)
                out.push_back(e->word + " " + std::to_string(l.file_number) + " " + std::to_string(l.occurrences));
        return out;
    };
    for (int file_number : {1, 2}) {
        for (DocumentParser* parser : {&plain, &stemmed}) {
            DocumentStream stream;
            stream.open_memory(text);
            FileEntry document;
            EXPECT_EQ(parser->parse(stream, file_number, "t", false, document), parser == &plain ? 5 : 3);
        }
    }
    EXPECT_EQ(listed(plain_words), (std::vector<std::string>{"ran 1 1", "ran 2 1", "runners 1 2", "runners 2 2",
                                                              "the 1 2", "the 2 2"}));
    EXPECT_EQ(listed(stemmed_words),
              (std::vector<std::string>{"ran 1 1", "ran 2 1", "runner 1 2", "runner 2 2"}));
}

// Every path that gathers words keeps the first 999 bytes of a longer one.
TEST_F(ParserTest, LongWordsKeepTheirFirst999Bytes) {
    std::string word;
    for (int i = 0; i < 600; ++i) word += i == 499 ? "kz" : "ka";  // 'z' at byte 999
    const std::string kept = word.substr(0, 999);
    struct Case {
        const char* what;
        std::string text;
        std::string title;
        bool no_contents;
    } cases[] = {
        {"document text", word + " end", "t", false},
        {"title only", "", word + " end", true},
        {"comment", "<!-- " + word + " end -->", "t", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_indexing_state();
        settings.max_word_limit = 5000;
        settings.index_comments = 1;
        EXPECT_EQ(parse(c.text, c.title, c.no_contents), 2);
        EXPECT_EQ(words(), (std::map<std::string, int>{{kept, 1}, {"end", 1}}));
    }
}

TEST_F(ParserTest, StopWordsAreRefusedAfterFolding) {
    settings.ignore_words = {"the", "Of"};
    EXPECT_EQ(parse("The of Of"), 2);
    EXPECT_EQ(words(), (std::map<std::string, int>{{"of", 2}}));
}

TEST_F(ParserTest, LessThanAsWordCharacter) {
    settings.word_characters.assign("abcd<");
    settings.begin_characters.assign("abcd<");
    settings.end_characters.assign("abcd<");
    EXPECT_EQ(parse("ab<x>cd a"), 2);
    EXPECT_EQ(words(), (std::map<std::string, int>{{"a", 1}, {"ab<cd", 1}}));
    reset_indexing_state();
    settings.word_characters.assign("abcd<");
    settings.begin_characters.assign("abcd<");
    settings.end_characters.assign("abcd<");
    EXPECT_EQ(parse("a ab<cd"), 2);  // the document ends inside the tag
    EXPECT_EQ(words(), (std::map<std::string, int>{{"a", 1}, {"ab<", 1}}));
}

// A full tag buffer keeps its first 1998 bytes and tests the byte at 1997
// for the backslash, whatever comes later.
TEST_F(ParserTest, LongTagsKeepTestingTheirLastKeptByte) {
    std::string tail = std::string(10, 'y') + "> after";
    parse("<" + std::string(1997, 'x') + "\\" + tail);
    EXPECT_EQ(words(), (std::map<std::string, int>{}));
    reset_indexing_state();
    parse("<" + std::string(1997, 'x') + "z\\" + tail);
    EXPECT_EQ(words(), (std::map<std::string, int>{{"after", 1}}));
    reset_indexing_state();
    parse("<" + std::string(1996, 'x') + "\\>" + tail);  // an escaped ">"; the tag ends at the next one
    EXPECT_EQ(words(), (std::map<std::string, int>{{"after", 1}}));
}

// A file is read in blocks of 64 KiB; words and tags that straddle a block
// boundary index exactly as when the whole document is in one piece.
TEST_F(ParserTest, BlockBoundariesChangeNothing) {
    const std::size_t block = 1 << 16;
    auto at_boundary = [&](std::size_t before, const std::string& text) {
        return std::string(before, ' ') + text;
    };
    const std::string documents[] = {
        at_boundary(block - 3, "<title>Heading</title> body text"),
        at_boundary(block - 4, "straddling words <b>bold</b>"),
        at_boundary(block - 1000, "<!-- " + std::string(3000, 'c') + " --> after"),
        at_boundary(block - 2, "<" + std::string(1996, 'x') + "\\" + std::string(block, 'y') + "> tail"),
        at_boundary(block - 1, "<"),
        at_boundary(block - 2, "word"),
    };
    // In UTF-8, sequences and references cut by the block's end.
    const std::string utf8_documents[] = {
        at_boundary(block - 1, "\xC3\xA9t\xC3\xA9"),
        at_boundary(block - 2, "\xF0\x9D\x90\x80x \xE2\x80\x94"),
        at_boundary(block - 5, "L&ouml;wis a&#x2014;b"),
        at_boundary(block - 1, "\xC3"),
    };
    auto indexed = [&]() {
        std::map<std::string, std::vector<int>> out;
        for (const WordEntry* e : words_in_order())
            for (const Location& l : e->locations)
                out[e->word].insert(out[e->word].end(), {l.file_number, l.occurrences, l.weight, l.structure});
        return out;
    };
    char path[] = "/tmp/fyndo-parser-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    auto each = [&](const std::string& text, DocumentEncoding encoding) {
        reset_indexing_state();
        settings.index_comments = true;
        settings.document_encoding = encoding;
        int from_memory = parse(text);
        auto expected = indexed();
        reset_indexing_state();
        settings.index_comments = true;
        settings.document_encoding = encoding;
        std::FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        DocumentStream stream;
        ASSERT_TRUE(stream.open(path));
        EXPECT_EQ(run().add_document(stream, "doc", "t", false), from_memory);
        EXPECT_EQ(indexed(), expected) << text.substr(block - 100, 200);
    };
    for (const std::string& text : documents) each(text, DocumentEncoding::Windows1252);
    for (const std::string& text : utf8_documents) each(text, DocumentEncoding::Utf8);
    std::remove(path);
}

// Documents read as UTF-8: words of every script, folded and normalized,
// references and invalid bytes read as characters, limits in characters.
TEST_F(ParserTest, Utf8DocumentWords) {
    struct Case {
        std::string text;
        std::map<std::string, int> expected;
    } cases[] = {
        {"Stra\xC3\x9F" "e STRASSE", {{"strasse", 2}}},
        {"\xCE\x95\xCE\x9B\xCE\x9B\xCE\x86\xCE\x94\xCE\x91 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
         {{"\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1", 2}}},
        // a reference inside a word, with its semicolon, and the same word typed
        {"L&ouml;wis L&#246;wis L\xC3\x96WIS", {{"l\xC3\xB6wis", 3}}},
        // a byte of no valid sequence is read as Windows-1252
        {"caf\xE9 caf\xC3\xA9", {{"caf\xC3\xA9", 2}}},
        // punctuation outside ASCII ends words; a combining mark joins one
        {"foo\xE2\x80\x94" "bar a&#8212;b e\xCC\x81t\xC3\xA9 \xCC\x81x",
         {{"foo", 1}, {"bar", 1}, {"a", 1}, {"b", 1}, {"\xC3\xA9t\xC3\xA9", 1}, {"x", 1}}},
        // digits of other scripts; a no-break space separates
        {"\xD9\xA3\xD9\xA4\xC2\xA0z", {{"\xD9\xA3\xD9\xA4", 1}, {"z", 1}}},
        // references that stand for separators or tags do not join or open
        {"x&lt;b&gt;y &amp;", {{"x", 1}, {"b", 1}, {"y", 1}}},
        // text written without spaces: pairs of characters, in titles too
        {"<title>服务器</title>LINUXカーネルの設定、服务",
         {{"服务", 2}, {"务器", 1}, {"linux", 1}, {"カー", 1}, {"ーネ", 1}, {"ネル", 1}, {"ルの", 1}, {"の設", 1},
          {"設定", 1}}},
    };
    for (const Case& c : cases) {
        reset_indexing_state();
        settings.document_encoding = DocumentEncoding::Utf8;
        parse(c.text);
        EXPECT_EQ(words(), c.expected) << c.text;
    }

    // MinWordLimit and MaxWordLimit count characters.
    reset_indexing_state();
    settings.document_encoding = DocumentEncoding::Utf8;
    settings.min_word_limit = 3;
    settings.max_word_limit = 3;
    parse("\xC3\xA9t\xC3\xA9 \xC3\xA9t \xC3\xA9t\xC3\xA9s");
    EXPECT_EQ(words(), (std::map<std::string, int>{{"\xC3\xA9t\xC3\xA9", 1}}));
    // They count the word as the document has it, not as folding makes it
    // ("Ã" is "ss", "Ä°" an "i" and a dot above).
    reset_indexing_state();
    settings.document_encoding = DocumentEncoding::Utf8;
    settings.max_word_limit = 5;
    parse("\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F \xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0\xC4\xB0 "
          "\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F\xC3\x9F Stra\xC3\x9F" "e");
    EXPECT_EQ(words(), (std::map<std::string, int>{{"ssssssssss", 1},
                                                   {"i\xCC\x87i\xCC\x87i\xCC\x87i\xCC\x87i\xCC\x87", 1}}));
    settings.max_word_limit = 6;
    parse("Stra\xC3\x9F" "e");
    EXPECT_EQ(words().count("strasse"), 1u);
    // A run of 50 Greek letters (100 bytes) is within a MaxWordLimit of 50.
    reset_indexing_state();
    settings.document_encoding = DocumentEncoding::Utf8;
    settings.max_word_limit = 50;
    std::string greek;
    for (int i = 0; i < 50; ++i) greek += "\xCE\xB2";
    parse(greek);
    EXPECT_EQ(words(), (std::map<std::string, int>{{greek, 1}}));
}

// IgnoreAccents: the accented and plain forms of a word are one word in a
// UTF-8 run, and change nothing in a run reading one byte a character.
TEST_F(ParserTest, IgnoreAccents) {
    const std::string text = "caf\xC3\xA9 Cafe CAF&Eacute; caf&#xE9;";
    settings.document_encoding = DocumentEncoding::Utf8;
    settings.ignore_accents = true;
    parse(text);
    EXPECT_EQ(words(), (std::map<std::string, int>{{"cafe", 4}}));
    reset_indexing_state();
    settings.ignore_accents = true;
    parse("caf\xE9 cafe");
    EXPECT_EQ(words(), (std::map<std::string, int>{{"caf\xE9", 1}, {"cafe", 1}}));
}

// The title a UTF-8 run stores, and the words of a file whose contents are
// not read: each reference is decoded once, so "&amp;eacute;" is the text
// "&eacute;" in the title and its words, in document text too (a run
// reading one byte a character decodes it once as well, and drops "x&").
TEST_F(ParserTest, Utf8Titles) {
    settings.document_encoding = DocumentEncoding::Utf8;
    parse("", "Caf&eacute; &#8212; L\xF6wis", true);
    EXPECT_EQ(file_list()[0].title, "Caf\xC3\xA9 \xE2\x80\x94 L\xC3\xB6wis");
    EXPECT_EQ(words(), (std::map<std::string, int>{{"caf\xC3\xA9", 1}, {"l\xC3\xB6wis", 1}}));
    for (bool no_contents : {true, false}) {
        reset_indexing_state();
        settings.document_encoding = DocumentEncoding::Utf8;
        parse("x&amp;eacute;", "x&amp;eacute;", no_contents);
        EXPECT_EQ(words(), (std::map<std::string, int>{{"x&eacute", 1}})) << no_contents;
        EXPECT_EQ(file_list()[0].title, "x&eacute;");
        reset_indexing_state();
        parse("x&amp;eacute;", "x&amp;eacute;", no_contents);
        EXPECT_EQ(words(), (std::map<std::string, int>{{"eacute", 1}})) << no_contents;
    }
}

// StemmingLanguage: a UTF-8 run stems with that language's stemmer, in
// place of the English one when UseStemming is on too; a run reading one
// byte a character leaves it unused.
TEST_F(ParserTest, StemmingLanguages) {
    struct Case {
        const char* language;
        bool utf8, use_stemming, ignore_accents;
        const char* text;
        std::map<std::string, int> words;
    } cases[] = {
        {"french", true, false, false, "chant\xC3\xA9" "es CHANT\xC3\x89" "ES continuation",
         {{"chant", 2}, {"continu", 1}}},
        // The stemmer sees the accents; they come off after it.
        {"french", true, false, true, "chansons chant\xC3\xA9" "es Il faut chanter",
         {{"chanson", 1}, {"chant", 2}, {"faut", 1}, {"il", 1}}},
        {"german", true, false, false, "H\xC3\xA4user h\xC3\xA4usern Katzen", {{"haus", 2}, {"katz", 1}}},
        {"spanish", true, false, false, "canciones ni\xC3\xB1os", {{"cancion", 1}, {"ni\xC3\xB1", 1}}},
        {"russian", true, false, false, "\xD0\x9A\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB8 "
                                        "\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3\xD0\xB0\xD0\xBC\xD0\xB8",
         {{"\xD0\xBA\xD0\xBD\xD0\xB8\xD0\xB3", 2}}},
        {"english", true, false, false, "running generously", {{"run", 1}, {"generous", 1}}},
        // The built-in stemmer would make "gener" of it.
        {"english", true, true, false, "generously", {{"generous", 1}}},
        {"french", false, false, false, "chantees continuation", {{"chantees", 1}, {"continuation", 1}}},
    };
    for (const Case& c : cases) {
        reset_indexing_state();
        settings.document_encoding = c.utf8 ? DocumentEncoding::Utf8 : DocumentEncoding::Windows1252;
        settings.use_stemming = c.use_stemming;
        settings.ignore_accents = c.ignore_accents;
        settings.stemming_language = c.language;
        parse(c.text);
        EXPECT_EQ(words(), c.words) << c.language << " " << c.text;
    }
}

// The forms of a word that finish the same way gather in one location per
// META section, whichever path (body text, comment) they come by, and a
// repeated form is counted every time, however many distinct words the
// document holds.
TEST_F(ParserTest, RepeatedWordsGatherPerSection) {
    settings.use_stemming = true;
    settings.index_comments = true;
    ASSERT_EQ(settings.meta_names.add("author", false), 2);
    EXPECT_EQ(parse("<title>Runs</title> running RUNS <!-- META START NAME=author --> runs run running "
                    "<!-- META END --> <b>Running</b> <!-- runs --> RUNS"),
                  9);  // the comment's word counts too
    auto entries = words_in_order();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]->word, "run");
    struct Expect {
        int meta_number, occurrences, weight, structure;
    } expected[] = {{1, 6, 5, STRUCT_FILE | STRUCT_TITLE | STRUCT_EMPHASIS | STRUCT_COMMENT}, {2, 3, 0, STRUCT_FILE}};
    ASSERT_EQ(entries[0]->locations.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Location& l = entries[0]->locations[i];
        EXPECT_EQ(l.meta_number, expected[i].meta_number) << i;
        EXPECT_EQ(l.occurrences, expected[i].occurrences) << i;
        EXPECT_EQ(l.weight, expected[i].weight) << i;
        EXPECT_EQ(l.structure, expected[i].structure) << i;
    }

    reset_indexing_state();
    const int distinct = 70000;
    std::string text;
    for (int pass = 0; pass < 2; ++pass)
        for (int n = 0; n < distinct; ++n) text += "w" + std::to_string(n) + " ";
    EXPECT_EQ(parse(text), 2 * distinct);
    auto counts = words();
    EXPECT_EQ(counts.size(), static_cast<std::size_t>(distinct));
    EXPECT_EQ(counts["w0"], 2);
    EXPECT_EQ(counts["w69999"], 2);
    EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.second == 2; }));
}

TEST_F(ParserTest, DocumentsAreNumberedPast128) {
    for (int i = 1; i <= 130; ++i) parse("w");
    EXPECT_EQ(run().file_count(), 130);
    const WordEntry& w = *words_in_order().front();
    ASSERT_EQ(w.locations.size(), 130u);
    EXPECT_EQ(w.locations[126].file_number, 127);
    EXPECT_EQ(w.locations[127].file_number, 129);
    EXPECT_EQ(w.locations[129].file_number, 131);
    parse("w");
    EXPECT_EQ(words_in_order().front()->locations.back().file_number, 132);
}

TEST_F(ParserTest, NoContentsIndexesTheTitleOnly) {
    settings.use_stemming = true;
    EXPECT_EQ(parse("body words", "Annual Report 2024", true), 3);
    EXPECT_EQ(words(), (std::map<std::string, int>{{"2024", 1}, {"annual", 1}, {"report", 1}}));
    EXPECT_EQ(file_list().word_count(1), 100);
    EXPECT_EQ(file_list().front().title, "Annual Report 2024");
    EXPECT_EQ(file_list().front().size, 10);

    EXPECT_EQ(parse(""), 0);
    EXPECT_EQ(run().file_count(), 2);
    EXPECT_EQ(file_list().word_count(2), 0);
}

}  // namespace
}  // namespace fyndo
