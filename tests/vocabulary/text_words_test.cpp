// Words of scripts written without spaces: a run of their characters is
// cut into overlapping pairs, the rest of a word stays whole.
#include "vocabulary/text_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fyndo {
namespace {

std::string joined(std::string_view word) {
    std::vector<std::string_view> pieces;
    word_pieces(word, pieces);
    std::string text;
    for (std::string_view piece : pieces) text += (text.empty() ? "" : " ") + std::string(piece);
    return text;
}

TEST(WordPieces, RunsOfUnspacedScriptsAreCutIntoPairs) {
    const struct {
        const char* word;
        const char* pieces;
    } cases[] = {
        {"plain", "plain"},
        {"café", "café"},
        {"ネットワーク", "ネッ ット トワ ワー ーク"},  // the prolonged sound mark is kana
        {"服务器", "服务 务器"},
        {"設定", "設定"},
        {"字", "字"},
        {"日本語テキスト", "日本 本語 語テ テキ キス スト"},
        {"Linuxカーネル", "Linux カー ーネ ネル"},
        {"x86の設定2", "x86 の設 設定 2"},
        {"서버에서", "서버 버에 에서"},
        {"々時々", "々時 時々"},
        // A Thai character keeps its marks: "ภาษาไทย" has no marks, "ที่นี่" has.
        {"ภาษาไทย", "ภา าษ ษา าไ ไท ทย"},
        {"ที่นี่", "ที่นี่"},
        {"ที่นี่x", "ที่นี่ x"},
        {"ﾃｽﾄ", "ﾃｽ ｽﾄ"},
        {"𠀋𠀋", "𠀋𠀋"},
    };
    for (const auto& c : cases) EXPECT_EQ(joined(c.word), c.pieces) << c.word;
}

TEST(WordPieces, EachPieceIsTakenOnceAndTheCommonWordIsNotCopied) {
    std::string word = "plain";
    const char* before = word.data();
    int calls = 0;
    EXPECT_TRUE(for_each_word_piece(word, true, [&](std::string& piece) {
        EXPECT_EQ(piece.data(), before);
        return ++calls > 0;
    }));
    EXPECT_EQ(calls, 1);
    // In a run reading one byte a character nothing is cut.
    std::string bytes = "\xE6\x9C\x8D\xE5\x8A\xA1\xE5\x99\xA8";
    std::vector<std::string> seen;
    for_each_word_piece(bytes, false, [&](std::string& piece) { return seen.push_back(piece), true; });
    EXPECT_EQ(seen, std::vector<std::string>{bytes});
    // Every piece is taken, even after one said no.
    seen.clear();
    std::string run = "服务器";
    EXPECT_FALSE(for_each_word_piece(run, true, [&](std::string& piece) {
        seen.push_back(piece);
        return seen.size() != 1;
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"服务", "务器"}));
}

}  // namespace
}  // namespace fyndo
