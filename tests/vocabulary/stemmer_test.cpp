// Tests of the stemmer: every rule of every table, whole words through all
// steps, and the measure and stem conditions.
#include "vocabulary/stemmer.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fyndo {
namespace {

// One step applied to one word, as stem_word applies it: which rule fires
// and what is left.
TEST(ApplyStemStep, EveryRuleFires) {
    struct Case {
        StemStep step;
        const char* word;
        // Number of the rule that fired, or 0 if none did, in which case the word must come back
        // unchanged. A rule that fires can leave the word as it is too: 103 matches "caress" and
        // keeps it, so that 104 does not take its last "s".
        int rule;
        const char* result;
    } cases[] = {
        {StemStep::step_1a, "caresses", 101, "caress"},
        {StemStep::step_1a, "ponies", 102, "poni"},
        {StemStep::step_1a, "caress", 103, "caress"},
        {StemStep::step_1a, "cats", 104, "cat"},
        {StemStep::step_1a, "s", 104, ""},
        {StemStep::step_1b, "agreed", 105, "agree"},
        {StemStep::step_1b, "plastered", 106, "plaster"},
        {StemStep::step_1b, "motoring", 107, "motor"},
        {StemStep::step_1b, "sing", 0, "sing"},
        {StemStep::step_1b1, "conflat", 108, "conflate"},
        {StemStep::step_1b1, "troubl", 109, "trouble"},
        {StemStep::step_1b1, "siz", 110, "size"},
        {StemStep::step_1b1, "grabb", 111, "grab"},
        {StemStep::step_1b1, "padd", 112, "pad"},
        {StemStep::step_1b1, "stuff", 113, "stuf"},
        {StemStep::step_1b1, "bragg", 114, "brag"},
        {StemStep::step_1b1, "hemm", 115, "hem"},
        {StemStep::step_1b1, "plann", 116, "plan"},
        {StemStep::step_1b1, "hopp", 117, "hop"},
        {StemStep::step_1b1, "starr", 118, "star"},
        {StemStep::step_1b1, "fitt", 119, "fit"},
        {StemStep::step_1b1, "poww", 120, "pow"},
        {StemStep::step_1b1, "faxx", 121, "fax"},
        {StemStep::step_1b1, "fil", 122, "file"},
        {StemStep::step_1b1, "fail", 0, "fail"},
        {StemStep::step_1c, "happy", 123, "happi"},
        {StemStep::step_1c, "sky", 0, "sky"},
        {StemStep::step_2, "relational", 203, "relate"},
        {StemStep::step_2, "conditional", 204, "condition"},
        {StemStep::step_2, "valenci", 205, "valence"},
        {StemStep::step_2, "hesitanci", 206, "hesitance"},
        {StemStep::step_2, "digitizer", 207, "digitize"},
        {StemStep::step_2, "conformabli", 208, "conformable"},
        {StemStep::step_2, "radicalli", 209, "radical"},
        {StemStep::step_2, "differentli", 210, "different"},
        {StemStep::step_2, "vileli", 211, "vile"},
        {StemStep::step_2, "analogousli", 213, "analogous"},
        {StemStep::step_2, "vietnamization", 214, "vietnamize"},
        {StemStep::step_2, "predication", 215, "predicate"},
        {StemStep::step_2, "operator", 216, "operate"},
        {StemStep::step_2, "feudalism", 217, "feudal"},
        {StemStep::step_2, "decisiveness", 218, "decisive"},
        {StemStep::step_2, "hopefulnes", 219, "hopeful"},
        {StemStep::step_2, "callousness", 220, "callous"},
        {StemStep::step_2, "formaliti", 221, "formal"},
        {StemStep::step_2, "sensitiviti", 222, "sensitive"},
        {StemStep::step_2, "sensibiliti", 223, "sensible"},
        {StemStep::step_2, "hopefulness", 0, "hopefulness"},
        {StemStep::step_2, "rational", 0, "rational"},
        {StemStep::step_3, "triplicate", 301, "triplic"},
        {StemStep::step_3, "formative", 302, "form"},
        {StemStep::step_3, "formalize", 303, "formal"},
        {StemStep::step_3, "electriciti", 304, "electric"},
        {StemStep::step_3, "electrical", 305, "electric"},
        {StemStep::step_3, "hopeful", 308, "hope"},
        {StemStep::step_3, "goodness", 309, "good"},
        {StemStep::step_4, "revival", 401, "reviv"},
        {StemStep::step_4, "allowance", 402, "allow"},
        {StemStep::step_4, "inference", 403, "infer"},
        {StemStep::step_4, "airliner", 405, "airlin"},
        {StemStep::step_4, "gyroscopic", 406, "gyroscop"},
        {StemStep::step_4, "adjustable", 407, "adjust"},
        {StemStep::step_4, "defensible", 408, "defens"},
        {StemStep::step_4, "irritant", 409, "irrit"},
        {StemStep::step_4, "replacement", 410, "replac"},
        {StemStep::step_4, "adjustment", 411, "adjust"},
        {StemStep::step_4, "dependent", 412, "depend"},
        {StemStep::step_4, "expansion", 423, "expans"},
        {StemStep::step_4, "adoption", 424, "adopt"},
        {StemStep::step_4, "homologou", 415, "homolog"},
        {StemStep::step_4, "communism", 416, "commun"},
        {StemStep::step_4, "activate", 417, "activ"},
        {StemStep::step_4, "angulariti", 418, "angular"},
        {StemStep::step_4, "homologous", 419, "homolog"},
        {StemStep::step_4, "effective", 420, "effect"},
        {StemStep::step_4, "bowdlerize", 421, "bowdler"},
        // "ement" and "ment" fail their measure; "ent" still applies
        {StemStep::step_4, "agreement", 412, "agreem"},
        // the t of "tion" is not part of the measured stem
        {StemStep::step_4, "emotion", 0, "emotion"},
        {StemStep::step_5a, "probate", 501, "probat"},
        {StemStep::step_5a, "cease", 502, "ceas"},
        {StemStep::step_5a, "file", 0, "file"},
        {StemStep::step_5b, "forestall", 503, "forestal"},
        {StemStep::step_5b, "controll", 0, "controll"},
        // a word ending in a byte other than a lower-case letter meets only
        // the rules with an empty ending
        {StemStep::step_1b1, "ho1", 122, "ho1e"},
        {StemStep::step_1b1, "hopP", 0, "hopP"},
        {StemStep::step_1a, "CATS", 0, "CATS"},
        {StemStep::step_4, "dependent\xE9", 0, "dependent\xE9"},
        {StemStep::step_1b1, "", 0, ""},
    };
    for (const Case& c : cases) {
        std::string word = c.word;
        // Index of the last letter, not a length: 7 for "caresses" and -1 for the empty word.
        int last = static_cast<int>(word.size()) - 1;
        word.resize(word.size() + 1);  // room for a lengthening rule
        // The step edits the letters in place and moves last to the new end. For "siz" last goes
        // from 2 to 3, and the added "e" lands in the spare byte.
        int rule = apply_stem_step(c.step, &word[0], last);
        EXPECT_EQ(rule, c.rule) << c.word;
        // The string keeps its enlarged size, so only the part up to last is the result.
        // "caresses" sits in 9 bytes and ends with last at 5, which leaves the 6 letters of
        // "caress"; a last of -1 gives the empty string.
        EXPECT_EQ(word.substr(0, static_cast<std::size_t>(last + 1)), c.result) << c.word;
    }
}

// Each step works on what the one before it left. "generalizations" loses its "s", then becomes
// "generalize" in step 2, "general" in step 3 and "gener" in step 4. "filing" is cut to "fil" and
// gets an "e" back, which step 5a then keeps.
TEST(StemWord, WholeWords) {
    struct Case {
        const char* word;
        const char* stem;
    } cases[] = {
        {"caresses", "caress"},
        {"ponies", "poni"},
        {"cats", "cat"},
        {"hopping", "hop"},
        {"filing", "file"},
        {"falling", "fall"},
        {"happy", "happi"},
        {"sky", "sky"},
        {"relational", "relat"},
        {"conditional", "condition"},
        {"generalizations", "gener"},
        {"connections", "connect"},
        {"connected", "connect"},
        {"connecting", "connect"},
        {"connection", "connect"},
        // the first rule whose conditions hold wins, even a shorter one
        {"feed", "fe"},
        {"agreed", "agre"},
        {"agreement", "agreem"},
        // conditions are measured without the ending
        {"controlling", "controll"},
        {"emotion", "emotion"},
        // only the listed doubles are undone
        {"revving", "revv"},
        // the step-2 ending is "fulnes"
        {"hopefulness", "hopeful"},
        {"as", "a"},
        {"is", "i"},
        {"ay", "ai"},
        {"s", ""},
        {"", ""},
        {"Running", "run"},
        {"CONNECTIONS", "connect"},
    };
    for (const Case& c : cases) {
        std::string word = c.word;
        // True means that the word was made of letters only, not that it changed: "sky" and the
        // empty word return true as well. Capitals are folded on the way, so "Running" gives
        // "run".
        EXPECT_TRUE(stem_word(word)) << c.word;
        EXPECT_EQ(word, c.stem) << c.word;
    }
}

TEST(StemWord, WordsWithOtherBytesAreNotStemmed) {
    struct Case {
        const char* word;
        const char* after;
    } cases[] = {
        {"cats1", "cats1"},
        {"don't", "don't"},
        {"caf\xE9s", "caf\xE9s"},
        {"CAts1ING", "cats1ING"},  // letters before the first other byte are folded
    };
    for (const Case& c : cases) {
        std::string word = c.word;
        // One byte that is not an ASCII letter is enough to keep the ending, even where a rule
        // would match: the word with the byte E9 keeps its final "s". The false return tells the
        // caller so.
        EXPECT_FALSE(stem_word(word)) << c.word;
        EXPECT_EQ(word, c.after) << c.word;
    }
}

TEST(StemConditions, MeasureAndStemTests) {
    struct Case {
        const char* text;
        int measure;
    } measures[] = {
        {"", 0},         {"tree", 0},   {"by", 0},        {"trouble", 1}, {"oats", 1},
        {"troubles", 2}, {"private", 2}, {"yell", 1},     {"toy", 1},     {"syzygy", 2},
    };
    // The measure counts the places where a run of vowels is followed by a run of consonants.
    // "trouble" has one (ou, bl) and its final "e" adds none; the "s" of "troubles" closes a
    // second. A "y" after a consonant is a vowel, so "syzygy" has two (yz, yg), while the "y" of
    // "toy" follows a vowel and is a consonant.
    for (const auto& m : measures) EXPECT_EQ(word_measure(m.text), m.measure) << m.text;

    EXPECT_FALSE(stem_has_vowel(""));
    EXPECT_FALSE(stem_has_vowel("y"));   // y first counts as a consonant
    EXPECT_TRUE(stem_has_vowel("sy"));
    EXPECT_TRUE(stem_has_vowel("a"));

    // True for a stem whose last three letters are consonant, vowel, consonant. "oop" fails on its
    // first letter, and "op" is too short to have three.
    EXPECT_TRUE(stem_ends_cvc("hop"));
    EXPECT_TRUE(stem_ends_cvc("syl"));   // y may be the middle letter
    EXPECT_FALSE(stem_ends_cvc("how"));  // w, x and y never end one
    EXPECT_FALSE(stem_ends_cvc("box"));
    EXPECT_FALSE(stem_ends_cvc("say"));
    EXPECT_FALSE(stem_ends_cvc("oop"));
    EXPECT_FALSE(stem_ends_cvc("op"));

    // Needs both a measure of 1 and the consonant, vowel, consonant ending. "shopper" measures 2
    // (opp, er) and so gets no "e".
    EXPECT_TRUE(stem_needs_e("hop"));
    EXPECT_FALSE(stem_needs_e("shopper"));
    // The counterpart for removing an "e": with a measure of 1 it goes only if the stem lacks that
    // ending. "cease" therefore becomes "ceas", while "file" keeps its "e" and agrees with the
    // stem of "filing".
    EXPECT_TRUE(stem_drops_e("ceas"));
    EXPECT_FALSE(stem_drops_e("fil"));
}

// Stems are remembered by word: a word met again, also after more distinct
// words than are remembered at once, gets the same result and return value.
TEST(StemWord, RepeatedWordsStemAlike) {
    // Covers both return values, the empty word, a word stemmed to nothing, and "ab1" with "Ab1",
    // two different inputs that leave the same text.
    const char* words[] = {"caresses", "Running", "relational", "ab1", "Ab1", "s", "", "hopping"};
    std::vector<std::pair<std::string, bool>> first;
    for (const char* w : words) {
        std::string word = w;
        bool stemmed = stem_word(word);
        first.emplace_back(word, stemmed);
    }
    for (int n = 0; n < 70000; ++n) {  // more distinct words than are kept
        std::string word;
        // Writes n in base 26 with the lowest digit first, padded with "a" to four letters: 0
        // gives "aaaa" and 27 gives "bbaa". Four letters allow 456976 words, so the 70000 made
        // here are all distinct.
        for (int v = n; word.size() < 4; v /= 26) word.push_back(static_cast<char>('a' + v % 26));
        stem_word(word);
    }
    // The first round meets the words after all the others have gone through, the second shortly
    // after they were stemmed again. Both must repeat the word and the return value of the first
    // call.
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(words); ++i) {
            std::string word = words[i];
            EXPECT_EQ(stem_word(word), first[i].second) << words[i];
            EXPECT_EQ(word, first[i].first) << words[i];
        }
    }
    // The rounds compare only with the first call, so a result that was wrong every time would
    // pass them; these checks fix some of the actual values.
    EXPECT_EQ(first[0].first, "caress");
    EXPECT_EQ(first[3], std::make_pair(std::string("ab1"), false));
    EXPECT_EQ(first[4], std::make_pair(std::string("ab1"), false));  // letters before the digit folded
}

}  // namespace
}  // namespace fyndo
