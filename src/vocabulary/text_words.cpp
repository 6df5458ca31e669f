// vocabulary/text_words.cpp — the pieces of words that hold text of
// scripts written without spaces.
#include "vocabulary/text_words.h"

#include "support/unicode.h"

namespace fyndo {

void word_pieces(std::string_view word, std::vector<std::string_view>& pieces) {
    pieces.clear();
    // Where the characters of the current unspaced run begin (each with
    // the marks that follow it), and where the other text before it began.
    std::vector<std::size_t> run;
    std::size_t other = std::string_view::npos;
    const auto end_run = [&](std::size_t end) {
        if (run.size() == 1) pieces.push_back(word.substr(run[0], end - run[0]));
        for (std::size_t k = 0; k + 1 < run.size(); ++k) {
            const std::size_t to = k + 2 < run.size() ? run[k + 2] : end;
            pieces.push_back(word.substr(run[k], to - run[k]));
        }
        run.clear();
    };
    std::size_t at = 0;
    while (at < word.size()) {
        char32_t c;
        const std::size_t length = decode_character(word.substr(at), c);
        if (!run.empty() && character_role(c) == CharacterRole::Mark) {
            // Part of the run's last character (Thai vowel and tone marks).
        } else if (is_unspaced_character(c)) {
            if (other != std::string_view::npos) pieces.push_back(word.substr(other, at - other));
            other = std::string_view::npos;
            run.push_back(at);
        } else {
            if (!run.empty()) end_run(at);
            if (other == std::string_view::npos) other = at;
        }
        at += length;
    }
    if (!run.empty()) end_run(word.size());
    if (other != std::string_view::npos) pieces.push_back(word.substr(other));
}

}  // namespace fyndo
