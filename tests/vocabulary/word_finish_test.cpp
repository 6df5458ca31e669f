// Word finishing: the order of the steps for each place a word comes from.
#include "vocabulary/word_finish.h"

#include "config/settings.h"
#include "vocabulary/stop_words.h"

#include <gtest/gtest.h>

#include <string>

namespace fyndo {
namespace {

// The default settings, with stemming on.
Settings stemming_settings(int min_word_limit) {
    Settings s;
    s.use_stemming = true;
    s.min_word_limit = min_word_limit;
    return s;
}

// What a recipe makes of the word; "-" when it refuses it.
template <class Recipe>
std::string finished(const WordFinisher& finisher, std::string word, Recipe recipe) {
    return finisher.finish(word, recipe) ? word : "-";
}

// Each column is one recipe, in a stemming run with the default character
// sets; the rows are words whose results show where the orders differ.
TEST(WordFinish, EachRecipeTakesItsStepsInItsOwnOrder) {
    struct Case {
        const char* word;
        int min_word_limit;
        const char* document;
        const char* title_only;
        const char* meta_content;
        const char* comment;
    } cases[] = {
        // converted before folding in text, after it elsewhere
        {"Caf&Agrave", 1, "caf\xC0", "caf\xC0", "caf\xE0", "caf\xE0"},
        // an entity that turns into an ignored last character, which only
        // text and META contents strip (a comment keeps it)
        {"Word&quot", 1, "word", "word", "word", "word\""},
        // stems only once its end is stripped; a comment keeps the end,
        // and the stemmer leaves a word with other bytes alone
        {"Connections.", 1, "connect", "connections", "connect", "connections."},
        // the stem is too short for MinWordLimit: refused, except in a
        // comment, which tests the word before stemming it
        {"runs", 4, "-", "runs", "-", "run"},
        // the stemmer empties it: refused everywhere it is stemmed
        {"s", 1, "-", "s", "-", "-"},
        // ignored first characters go in text and META contents only
        {"'quoted", 1, "quot", "quoted", "quot", "'quoted"},
    };
    const StopWords no_stop_words;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const Settings settings = stemming_settings(c.min_word_limit);
        const WordFinisher finisher(settings, no_stop_words);
        EXPECT_EQ(finished(finisher, c.word, DOCUMENT_WORD), c.document);
        EXPECT_EQ(finished(finisher, c.word, TITLE_ONLY_WORD), c.title_only);
        EXPECT_EQ(finished(finisher, c.word, META_CONTENT_WORD), c.meta_content);
        EXPECT_EQ(finished(finisher, c.word, COMMENT_WORD), c.comment);
    }
}

// The entity step is guarded by the acceptance test of the word as it
// stands at that step: folded in META contents, as read in text.
TEST(WordFinish, EntityGuardSeesTheWordAsItStandsAtThatStep) {
    const Settings settings = stemming_settings(1);
    StopWords stop_words;
    stop_words.add("caf&agrave");
    const WordFinisher finisher(settings, stop_words);
    EXPECT_EQ(finished(finisher, "Caf&Agrave", DOCUMENT_WORD), "caf\xC0");
    EXPECT_EQ(finished(finisher, "Caf&Agrave", META_CONTENT_WORD), "-");
    EXPECT_EQ(finished(finisher, "caf&agrave", DOCUMENT_WORD), "-");
}

}  // namespace
}  // namespace fyndo
