// search/answer.cpp — record-line fields and the collecting answer sink.
#include "search/answer.h"

namespace fyndo {

// Splits record lines into path, title and size, and gathers a search's callbacks into one
// SearchAnswer that can be compared with another. index_begins opens a new entry and the per-index
// callbacks write into the last one, so call order decides where data lands. Open failures, the
// error line and the closing flag belong to the whole answer.
RecordFields record_fields(const std::string& line) {
    RecordFields fields;
    std::size_t first = line.find('"');
    if (first == std::string::npos) {
        fields.path = line;
        return fields;
    }
    // In a.html "Home" 120 the first quote is at 7, so the path is the 6 characters before the
    // blank. With a quote at 0 the path is empty, since first - 1 would wrap around.
    fields.path = line.substr(0, first == 0 ? 0 : first - 1);
    std::size_t second = line.find('"', first + 1);
    if (second == std::string::npos) {
        fields.title = line.substr(first + 1);
        return fields;
    }
    fields.title = line.substr(first + 1, second - first - 1);
    std::size_t s = second + 1;
    while (s < line.size() && is_space(static_cast<unsigned char>(line[s]))) ++s;
    // When nothing follows the title's closing quote, this replaces the default "0" by an empty
    // string.
    fields.size = line.substr(s);
    return fields;
}

bool operator==(const Hit& a, const Hit& b) {
    return a.rank == b.rank && a.record_line == b.record_line && a.properties == b.properties;
}

bool SearchAnswer::operator==(const SearchAnswer& other) const {
    // Equal counts are settled first, so the loop can index both vectors with i.
    if (indexes.size() != other.indexes.size()) return false;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        const IndexAnswer& a = indexes[i];
        const IndexAnswer& b = other.indexes[i];
        if (a.name != b.name || a.header_lines != b.header_lines || a.search_words != b.search_words ||
            a.property_names != b.property_names || a.diag_lines != b.diag_lines || a.hit_count != b.hit_count ||
            !(a.hits == b.hits) || a.no_hits_line != b.no_hits_line || a.word_too_common != b.word_too_common)
            return false;
    }
    return open_failures == other.open_failures && error_line == other.error_line && ending == other.ending &&
           ending_subject == other.ending_subject && closed_with_dot == other.closed_with_dot;
}

IndexAnswer& AnswerCollector::current() {
    // A callback that comes before any index_begins gets an unnamed entry, as back() needs a
    // non-empty vector.
    if (answer_.indexes.empty()) answer_.indexes.emplace_back();
    return answer_.indexes.back();
}

void AnswerCollector::index_begins(const std::string& name) {
    answer_.indexes.emplace_back();
    answer_.indexes.back().name = name;
    // A header that ended without a newline must not be continued here: the new entry has no line
    // for back() to return.
    header_line_open_ = false;
}

void AnswerCollector::header_text(const std::string& text) {
    if (text.empty()) return;
    std::vector<std::string>& lines = current().header_lines;
    // The pieces "# Na" and "me\n" become one entry; a piece holding several lines also stays one
    // entry.
    if (header_line_open_)
        lines.back() += text;
    else
        lines.push_back(text);
    header_line_open_ = text.back() != '\n';
}

void AnswerCollector::open_failure(const std::string& name, const std::string& reason) {
    answer_.open_failures.push_back(name + ": " + reason);
}

void AnswerCollector::search_words(const StringList& words) { current().search_words = words; }

void AnswerCollector::doc_property(int, const std::string& name) { current().property_names.push_back(name); }

void AnswerCollector::diag(const std::string& path, const std::string& word, long long rank) {
    current().diag_lines.push_back(path + "\t" + word + "\t" + std::to_string(rank));
}

void AnswerCollector::hit_count(std::size_t count) { current().hit_count = count; }

void AnswerCollector::hit(const Hit& hit) { current().hits.push_back(hit); }

void AnswerCollector::no_hits(const std::string& line, bool word_too_common) {
    current().no_hits_line = line;
    current().word_too_common = word_too_common;
}

void AnswerCollector::error_line(const Error& ending) {
    answer_.error_line = ending.message();
    answer_.ending = ending.cause();
    answer_.ending_subject = ending.subject();
}

void AnswerCollector::end(bool with_dot) { answer_.closed_with_dot = with_dot; }

}  // namespace fyndo
