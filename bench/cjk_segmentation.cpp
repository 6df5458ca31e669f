// Two ways of cutting text of scripts written without spaces into words,
// measured on the same documents: overlapping pairs of characters (what
// fyndo indexes, vocabulary/text_words.h) and ICU's dictionary word break
// iterator.  Words are gathered as a UTF-8 run gathers them
// (walk_text_words with DocumentEncoding utf-8, folded as the index folds
// them); each way then cuts every gathered word, documents and queries
// alike.
//
//   cjk_segmentation LOCALE FILE...      (file names on the command line,
//                                         or "-" to read them from stdin)
//
// Queries: "words", the dictionary's own words of two or more characters
// (ICU's pieces of the documents, every one that stands in two documents
// or more, an even sample of at most 400), and "strings", runs of two to
// six characters taken at even places of the documents' unspaced text (what
// a reader might copy and paste).  The truth of a query is every document
// whose gathered text holds it as a string.  A way finds a document when
// the query's pieces are all in it ("and", as an index without word
// positions answers), and, with positions, when they stand in it in a row.
// Prints per way: distinct terms, postings (term, document), occurrences,
// seconds to cut all the text, and for each query set the share of true
// documents found, the share of found documents that are wrong, and the
// queries that found every true document.
#include "config/settings.h"
#include "support/unicode.h"
#include "vocabulary/text_words.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

using namespace fyndo;

namespace {

struct Document {
    std::string name;
    std::vector<std::string> words;  // gathered and folded, in order
    std::string text;                // the words, one a line
};

bool has_unspaced(const std::string& word) {
    std::string_view rest = word;
    while (!rest.empty()) {
        char32_t c;
        rest.remove_prefix(decode_character(rest, c));
        if (is_unspaced_character(c)) return true;
    }
    return false;
}

std::size_t characters(const std::string& s) { return count_characters(s); }

// A way of cutting one gathered word into terms.
class Way {
public:
    virtual ~Way() = default;
    virtual const char* name() const = 0;
    virtual void cut(const std::string& word, std::vector<std::string>& terms) = 0;
};

class Pairs : public Way {
public:
    const char* name() const override { return "pairs"; }
    void cut(const std::string& word, std::vector<std::string>& terms) override {
        views_.clear();
        word_pieces(word, views_);
        for (std::string_view v : views_) terms.emplace_back(v);
    }

private:
    std::vector<std::string_view> views_;
};

class Dictionary : public Way {
public:
    explicit Dictionary(const char* locale) {
        UErrorCode status = U_ZERO_ERROR;
        iterator_.reset(icu::BreakIterator::createWordInstance(icu::Locale(locale), status));
        if (U_FAILURE(status)) {
            std::fprintf(stderr, "ICU: %s\n", u_errorName(status));
            std::exit(1);
        }
    }
    const char* name() const override { return "dictionary"; }
    void cut(const std::string& word, std::vector<std::string>& terms) override {
        if (!has_unspaced(word)) {
            terms.push_back(word);
            return;
        }
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(word);
        iterator_->setText(text);
        int32_t start = iterator_->first();
        for (int32_t end = iterator_->next(); end != icu::BreakIterator::DONE; start = end, end = iterator_->next()) {
            if (iterator_->getRuleStatus() == UBRK_WORD_NONE) continue;
            std::string piece;
            text.tempSubStringBetween(start, end).toUTF8String(piece);
            terms.push_back(piece);
        }
    }

private:
    std::unique_ptr<icu::BreakIterator> iterator_;
};

struct Index {
    std::unordered_map<std::string, std::vector<std::pair<int, std::vector<int>>>> postings;  // doc, positions
    long occurrences = 0;
    double seconds = 0;
};

Index build(Way& way, const std::vector<Document>& documents) {
    Index index;
    std::vector<std::vector<std::string>> cut(documents.size());
    const auto started = std::chrono::steady_clock::now();
    for (std::size_t d = 0; d < documents.size(); ++d)
        for (const std::string& word : documents[d].words) way.cut(word, cut[d]);
    index.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    for (std::size_t d = 0; d < documents.size(); ++d) {
        for (std::size_t p = 0; p < cut[d].size(); ++p) {
            auto& list = index.postings[cut[d][p]];
            if (list.empty() || list.back().first != static_cast<int>(d)) list.push_back({static_cast<int>(d), {}});
            list.back().second.push_back(static_cast<int>(p));
            ++index.occurrences;
        }
    }
    return index;
}

// The documents that hold every term (and, with in_a_row, the terms one
// after the other).
std::set<int> find(const Index& index, const std::vector<std::string>& terms, bool in_a_row) {
    std::set<int> found;
    if (terms.empty()) return found;
    std::vector<const std::vector<std::pair<int, std::vector<int>>>*> lists;
    for (const std::string& term : terms) {
        auto at = index.postings.find(term);
        if (at == index.postings.end()) return found;
        lists.push_back(&at->second);
    }
    for (const auto& [document, positions] : *lists[0]) {
        std::vector<const std::vector<int>*> in_document;
        for (const auto* list : lists) {
            auto at = std::lower_bound(list->begin(), list->end(), std::make_pair(document, std::vector<int>()),
                                       [](const auto& a, const auto& b) { return a.first < b.first; });
            if (at == list->end() || at->first != document) break;
            in_document.push_back(&at->second);
        }
        if (in_document.size() != lists.size()) continue;
        if (!in_a_row) {
            found.insert(document);
            continue;
        }
        for (int start : positions) {
            bool row = true;
            for (std::size_t k = 1; k < in_document.size() && row; ++k)
                row = std::binary_search(in_document[k]->begin(), in_document[k]->end(), start + static_cast<int>(k));
            if (row) {
                found.insert(document);
                break;
            }
        }
    }
    return found;
}

struct Score {
    long truth = 0, found_true = 0, found = 0, whole = 0, queries = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: cjk_segmentation LOCALE FILE... | -\n");
        return 2;
    }
    std::vector<std::string> names;
    if (std::string(argv[2]) == "-") {
        for (std::string line; std::getline(std::cin, line);) names.push_back(line);
    } else {
        for (int i = 2; i < argc; ++i) names.push_back(argv[i]);
    }
    Settings settings;
    settings.document_encoding = DocumentEncoding::Utf8;
    std::vector<Document> documents;
    std::size_t bytes = 0;
    for (const std::string& name : names) {
        std::ifstream in(name, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str() + ' ';
        bytes += text.size();
        Document document;
        document.name = name;
        std::string word;
        // The gathering of a UTF-8 run, before words are cut.
        bool in_word = false;
        for (std::size_t i = 0; i < text.size();) {
            bool ended = false;
            const unsigned char c = static_cast<unsigned char>(text[i]);
            std::size_t length = 1;
            if (c >= 0x80 || c == '&') {
                length = take_text_character(std::string_view(text).substr(i), settings.word_characters, word,
                                             in_word, ended);
            } else if (is_word_char(c, settings.word_characters)) {
                if (!in_word) word.clear();
                in_word = true;
                word.push_back(static_cast<char>(c));
            } else if (in_word) {
                in_word = false;
                ended = true;
            }
            if (ended) {
                fold_word_utf8(word);
                document.words.push_back(word);
                document.text += word;
                document.text += '\n';
            }
            i += length;
        }
        documents.push_back(std::move(document));
    }

    Pairs pairs;
    Dictionary dictionary(argv[1]);
    std::vector<Way*> ways = {&pairs, &dictionary};
    std::vector<Index> indexes;
    for (Way* way : ways) indexes.push_back(build(*way, documents));

    // Queries.
    std::map<std::string, std::vector<std::string>> query_sets;
    {
        std::vector<std::string> words;
        for (const auto& [term, list] : indexes[1].postings)
            if (list.size() >= 2 && characters(term) >= 2 && has_unspaced(term)) {
                bool all_unspaced = true;
                std::string_view rest = term;
                while (!rest.empty() && all_unspaced) {
                    char32_t c;
                    rest.remove_prefix(decode_character(rest, c));
                    all_unspaced = is_unspaced_character(c) || character_role(c) == CharacterRole::Mark;
                }
                if (all_unspaced) words.push_back(term);
            }
        std::sort(words.begin(), words.end());
        const std::size_t step = std::max<std::size_t>(1, words.size() / 400);
        for (std::size_t i = 0; i < words.size(); i += step) query_sets["words"].push_back(words[i]);
    }
    {
        std::vector<std::string> runs;
        for (const Document& document : documents)
            for (const std::string& word : document.words)
                if (has_unspaced(word) && characters(word) >= 2) runs.push_back(word);
        const std::size_t step = std::max<std::size_t>(1, runs.size() / 400);
        std::size_t length = 2;
        for (std::size_t i = 0; i < runs.size(); i += step) {
            // A string of `length` characters from the run's middle.
            std::vector<std::size_t> starts;
            for (std::size_t at = 0; at < runs[i].size(); at += sequence_length(static_cast<unsigned char>(runs[i][at])))
                starts.push_back(at);
            starts.push_back(runs[i].size());
            const std::size_t n = starts.size() - 1;
            const std::size_t take = std::min(length, n);
            const std::size_t from = (n - take) / 2;
            std::string query = runs[i].substr(starts[from], starts[from + take] - starts[from]);
            if (has_unspaced(query) && characters(query) >= 2) query_sets["strings"].push_back(query);
            length = length == 6 ? 2 : length + 1;
        }
    }

    std::printf("%zu documents, %.1f MB\n", documents.size(), bytes / 1e6);
    std::printf("%-11s %9s %10s %11s %8s %7s\n", "way", "terms", "postings", "occurrences", "seconds", "MB/s");
    for (std::size_t w = 0; w < ways.size(); ++w) {
        long postings = 0;
        for (const auto& [term, list] : indexes[w].postings) postings += static_cast<long>(list.size());
        std::printf("%-11s %9zu %10ld %11ld %8.3f %7.1f\n", ways[w]->name(), indexes[w].postings.size(), postings,
                    indexes[w].occurrences, indexes[w].seconds, bytes / 1e6 / indexes[w].seconds);
    }
    std::printf("%-8s %-11s %-9s %7s %8s %7s %8s\n", "queries", "way", "answer", "count", "found", "wrong", "all");
    for (const auto& [set_name, queries] : query_sets) {
        for (std::size_t w = 0; w < ways.size(); ++w) {
            for (bool in_a_row : {false, true}) {
                Score score;
                for (const std::string& query : queries) {
                    std::set<int> truth;
                    for (std::size_t d = 0; d < documents.size(); ++d)
                        if (documents[d].text.find(query) != std::string::npos) truth.insert(static_cast<int>(d));
                    std::vector<std::string> terms;
                    ways[w]->cut(query, terms);
                    const std::set<int> found = find(indexes[w], terms, in_a_row);
                    long found_true = 0;
                    for (int d : found) found_true += truth.count(d);
                    score.truth += static_cast<long>(truth.size());
                    score.found += static_cast<long>(found.size());
                    score.found_true += found_true;
                    score.whole += found_true == static_cast<long>(truth.size()) ? 1 : 0;
                    score.queries++;
                }
                std::printf("%-8s %-11s %-9s %7ld %7.1f%% %6.1f%% %7.1f%%\n", set_name.c_str(), ways[w]->name(),
                            in_a_row ? "in a row" : "and", score.queries,
                            100.0 * score.found_true / std::max(1L, score.truth),
                            100.0 * (score.found - score.found_true) / std::max(1L, score.found),
                            100.0 * score.whole / std::max(1L, score.queries));
            }
        }
    }
    return 0;
}
