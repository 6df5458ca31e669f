// search/search.cpp — the search driver: one pass per index file (header,
// tables, query preparation, evaluation, ranked output).
#include "search/search.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_format.h"
#include "indexfile/index_reader.h"
#include "indexing/stop_words.h"
#include "search/evaluate.h"
#include "search/properties.h"
#include "search/query.h"

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace fyndo {

namespace {

constexpr std::size_t HEADER_LINE_CAPACITY = MAX_LINE_LENGTH + 1;

// False while the answer's last line lacks its newline (a header line that
// the end of a damaged index file cut short).
bool answer_at_line_start = true;

// An "err:" line always starts a line of its own.
void print_error_line(const char* error) {
    if (!answer_at_line_start) std::printf("\n");
    answer_at_line_start = true;
    std::printf("%s\n", error);
}

[[noreturn]] void end_search(const char* error) { throw AnswerEnded{error}; }

void print_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Prints a hit line in delimiter mode: value, path, title and size.
void print_delimited(int value, const std::string& line, const std::string& delimiter) {
    std::string path, title, size = "0";
    std::size_t first = line.find('"');
    if (first == std::string::npos) {
        path = line;
    } else {
        path = line.substr(0, first == 0 ? 0 : first - 1);
        std::size_t second = line.find('"', first + 1);
        if (second == std::string::npos) {
            title = line.substr(first + 1);
        } else {
            title = line.substr(first + 1, second - first - 1);
            std::size_t s = second + 1;
            while (s < line.size() && is_space(static_cast<unsigned char>(line[s]))) ++s;
            size = line.substr(s);
        }
    }
    std::printf("%d", value);
    for (const std::string* field : {&path, &title, &size}) {
        print_text(delimiter);
        print_text(*field);
    }
}

}  // namespace

void copy_index_header(IndexFile& file) {
    file.seek(0);
    std::string line;
    // The format line, whole.
    while (file.read_line(line, HEADER_LINE_CAPACITY) && line.back() != '\n') {
    }
    // Each "#" line is copied whole, also when it is longer than one buffer.
    bool line_start = true;
    while (file.read_line(line, HEADER_LINE_CAPACITY)) {
        if (line_start && line[0] != '#') break;
        print_text(line);
        line_start = line.back() == '\n';
    }
    answer_at_line_start = line_start;
    file.seek(0);
}

namespace {

// Marks the stop words of a token list for removal, together with what
// would be left without an operand.  Reads the list as the evaluator does:
// operands combined left to right, "and"/"or" before the operand they bring
// in, "not" and name "=" taking the operand that follows, "(" to ")" one
// operand.  An operand is emptied when it is a stop word, a "not" or a
// qualifier of an emptied operand, or a group whose operands were all
// emptied.  An emptied operand goes with the operators in front of it; the
// first operand of a level, which has none, takes the operators after it.
// A level left with no operand loses its operators too.  Nothing else is
// touched, so a list without stop words comes out whole.
class StopWordRemoval {
public:
    explicit StopWordRemoval(const StringList& tokens) : tokens_(tokens), dropped_(tokens.size(), false) {
        while (position_ < tokens_.size()) {
            std::size_t start = position_;
            if (read_level()) mark(start, position_);
            if (position_ < tokens_.size()) ++position_;  // a surplus ")" is left as it is
        }
    }
    bool dropped(std::size_t i) const { return dropped_[i]; }

private:
    struct Span {
        std::size_t start = 0, end = 0;
    };

    static bool is_binary_operator(const std::string& token) { return token == "and" || token == "or"; }
    bool operand_follows() const {
        return position_ < tokens_.size() && !is_binary_operator(tokens_[position_]) && tokens_[position_] != ")";
    }
    void mark(std::size_t start, std::size_t end) {
        for (std::size_t i = start; i < end; ++i) dropped_[i] = true;
    }
    void mark(const Span& span) { mark(span.start, span.end); }

    // Reads one operand; true when it is emptied.
    bool read_operand() {
        const std::string& token = tokens_[position_];
        bool qualifier = position_ + 1 < tokens_.size() && tokens_[position_ + 1] == "=";
        if (token == "not" || (token != "(" && qualifier)) {
            position_ += token == "not" ? 1 : 2;
            return operand_follows() && read_operand();
        }
        ++position_;
        if (token != "(") return is_stop_word(token);
        bool emptied = read_level();
        if (position_ < tokens_.size()) ++position_;  // its ")"
        return emptied;
    }

    // Reads operators and operands up to a ")" or the end; true when every
    // operand was emptied (and there was one).
    bool read_level() {
        std::size_t level_start = position_;
        Span operators;  // the operators since the last operand
        operators.start = operators.end = position_;
        bool kept_one = false, emptied_one = false, take_next_operators = false;
        while (position_ < tokens_.size() && tokens_[position_] != ")") {
            if (is_binary_operator(tokens_[position_])) {
                operators.end = ++position_;
                continue;
            }
            if (take_next_operators) mark(operators);
            take_next_operators = false;
            Span operand{position_, position_};
            bool emptied = read_operand();
            operand.end = position_;
            if (emptied) {
                emptied_one = true;
                mark(operand);
                if (kept_one)
                    mark(operators);
                else
                    take_next_operators = true;
            } else {
                kept_one = true;
            }
            operators.start = operators.end = position_;
        }
        if (kept_one || !emptied_one) return false;
        mark(level_start, position_);
        return true;
    }

    const StringList& tokens_;
    std::vector<bool> dropped_;
    std::size_t position_ = 0;
};

}  // namespace

StringList remove_stop_tokens(const StringList& tokens) {
    StopWordRemoval removal(tokens);
    StringList kept;
    for (std::size_t i = 0; i < tokens.size(); ++i)
        if (!removal.dropped(i)) kept.push_back(tokens[i]);
    return kept;
}

void insert_hit(HitList& list, long long rank, const std::string& record_line, long property_position) {
    std::size_t newline = record_line.find('\n');
    list.hits.push_back(RankedHit{record_line.substr(0, newline), rank, property_position});
    if (rank > list.highest_rank) list.highest_rank = rank;
}

std::size_t count_hits(const HitList& list) { return list.hits.size(); }

float rank_scale(long long highest_rank) {
    if (highest_rank == 0) return 1000.0f;
    return static_cast<float>(1000.0 / static_cast<double>(highest_rank));
}

int scaled_rank(long long rank, float scale) {
    double value = static_cast<double>(rank) * static_cast<double>(scale);
    if (value >= 999.0) return 1000;  // the truncated value is above 998
    if (value < 1.0) return 1;
    return static_cast<int>(value);
}

void print_hits(HitList& list, float scale, IndexFile& file) {
    std::stable_sort(list.hits.begin(), list.hits.end(),
                     [](const RankedHit& a, const RankedHit& b) { return a.rank > b.rank; });
    for (const RankedHit& hit : list.hits) {
        if (settings.max_hits == 0) break;
        int value = scaled_rank(hit.rank, scale);
        if (settings.delimiter_given)
            print_delimited(value, hit.record_line, settings.result_delimiter);
        else
            std::printf("%d %s", value, hit.record_line.c_str());
        print_hit_properties(hit.property_position, file);
        std::printf("\n");
        if (settings.max_hits > 0) --settings.max_hits;
    }
}

namespace {

void search_all(const std::string& query_text, const StringList& index_files, int structure_filter) {
    StringList tokens = tokenize_query(query_text);
    std::printf("%s\n", FORMAT_LINE);
    if (until_zero(query_text).empty()) end_search("err: no search words specified");
    bool some_files = false;
    for (const std::string& name : index_files) {
        IndexFile file;
        if (!file.open(name)) {
            // The answer's lines stay as they are; the reason goes to standard error.
            std::fflush(stdout);
            std::fprintf(stderr, "fyndo: Couldn't open the index file \"%s\" (%s).\n", name.c_str(), std::strerror(errno));
            std::printf("# Name: unknown index\n");
            end_search("err: could not open index file");
        }
        if (!is_index_file(file)) end_search("err: the index file format is unknown");
        IndexReader reader(file);
        evaluation = EvaluationState{};
        evaluation.reader = &reader;
        // However the search of this file ends, the evaluation lets go of its reader.
        struct ReaderInUse {
            ~ReaderInUse() { evaluation.reader = nullptr; }
        } reader_in_use;
        evaluation.stemming = read_stemming_flag(file);
        copy_index_header(file);
        long file_count = reader.count_files();
        if (!reader.sections_sound()) end_search("err: the index file is damaged");
        if (file_count == 0) continue;
        some_files = true;
        reader.load_offsets();
        reader.load_stop_words(shared_stop_words());
        reader.load_file_offsets();
        reader.load_meta_names([](const std::string& name, bool is_property) { add_meta_name(name, is_property); });
        if (!reader.file_offsets_sound(file_count)) end_search("err: the index file is damaged");
        evaluation.file_count = file_count;

        tokens = remove_stop_tokens(tokens);
        if (tokens.empty()) end_search("err: all search words too common to be useful");
        std::printf("# Search words:");
        for (const std::string& token : tokens) std::printf(" %s", token.c_str());
        std::printf("\n");
        StringList grouped = group_query(tokens);
        query_tokens = expand_wildcards(grouped, file);
        query_position = 0;
        resolve_display_properties(reader);
        ResultList results = evaluate_query(file, false, 1);

        HitList hits;
        for (const ResultEntry& entry : results) {
            if (!(entry.structure & structure_filter)) continue;
            long after = 0;
            std::string record = reader.file_record(entry.file_number, &after);
            // A location naming a file the index does not hold.
            if (after < 0) end_search("err: the index file is damaged");
            insert_hit(hits, entry.rank, record, after);
        }
        if (count_hits(hits) == 0) {
            print_error_line(evaluation.too_common ? "err: a word is too common" : "err: no results");
        } else {
            float scale = rank_scale(hits.highest_rank);
            std::printf("# Number of hits: %zu\n", count_hits(hits));
            print_hits(hits, scale, file);
        }
        tokens = grouped;
    }
    if (!some_files) end_search("err: the index file(s) is empty");
    std::printf(".\n");
}

}  // namespace

void search_indexes(const std::string& query_text, const StringList& index_files, int structure_filter) {
    try {
        search_all(query_text, index_files, structure_filter);
    } catch (const AnswerEnded& end) {
        if (!end.closed) {
            std::printf("%s\n", end.line.c_str());
            return;
        }
        print_error_line(end.line.c_str());
        std::printf(".\n");
    }
}

}  // namespace fyndo
