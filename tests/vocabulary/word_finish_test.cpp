// Word finishing: the order of the steps for each place a word comes from.
#include "vocabulary/word_finish.h"

#include "config/settings.h"
#include "vocabulary/stop_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

namespace fyndo {
namespace {

// IgnoreAccents with a StemmingLanguage: each language's stemmer sees the
// word with its accents, and they come off after it, so a word is indexed
// (and searched) as the run that keeps accents indexes it, less its
// accents.  Words with accents of every language whose stemmer knows them.
TEST(WordFinish, AccentsComeOffAfterTheLanguageStemmer) {
    const struct {
        const char* language;
        std::vector<std::string> words;
    } cases[] = {
        {"french", {"chantées", "chanter", "élèves", "électricité", "châteaux"}},
        {"spanish", {"canciones", "corazón", "niños", "informaciones", "árboles"}},
        {"portuguese", {"informações", "corações", "órgãos", "países"}},
        {"italian", {"città", "perché", "università", "velocità"}},
        {"catalan", {"informació", "cançons", "països", "àmbits"}},
        {"german", {"Häusern", "Bücher", "schönsten", "Müllers"}},
        {"dutch", {"ideeën", "financiële", "geïnteresseerd"}},
        {"danish", {"pårørende", "færdigheder", "årene"}},
        {"norwegian", {"kjærligheten", "året", "områdene"}},
        {"swedish", {"möjligheter", "språket", "åren", "flickornas"}},
        {"finnish", {"käyttäjät", "yhteistyötä", "päätöksiä"}},
        {"hungarian", {"gyerekeknek", "házakat", "különböző", "fővárosban"}},
        {"irish", {"páistí", "Éireann", "cónaí"}},
        {"lithuanian", {"mokyklą", "žmonės", "ąžuolai"}},
        {"romanian", {"învățământul", "țările", "științei"}},
        {"turkish", {"çocukların", "öğretmenler", "güzelliği"}},
        {"serbian", {"učenicima", "ćerke", "žena"}},
        {"greek", {"ανθρώπων", "καλύτερος", "πόλεις"}},
        {"russian", {"ёлками", "пойдём", "линейный"}},
    };
    for (const auto& c : cases) {
        Settings kept;
        kept.document_encoding = DocumentEncoding::Utf8;
        kept.stemming_language = c.language;
        Settings ignored = kept;
        ignored.ignore_accents = true;
        const StopWords no_stop_words;
        const WordFinisher keeping(kept, no_stop_words), ignoring(ignored, no_stop_words);
        for (const std::string& word : c.words) {
            std::string expected = finished(keeping, word, DOCUMENT_WORD);
            fold_word_utf8(expected, true);
            EXPECT_EQ(finished(ignoring, word, DOCUMENT_WORD), expected) << c.language << " " << word;
            // Words that are not stemmed lose their accents all the same.
            std::string plain = finished(keeping, word, TITLE_ONLY_WORD);
            fold_word_utf8(plain, true);
            EXPECT_EQ(finished(ignoring, word, TITLE_ONLY_WORD), plain) << c.language << " " << word;
        }
    }
}

}  // namespace
}  // namespace fyndo
