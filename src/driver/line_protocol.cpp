// driver/line_protocol.cpp — printing search answers.
#include "driver/line_protocol.h"

#include "config/settings.h"
#include "engine/fyndo.h"
#include "driver/run_messages.h"

#include <charconv>
#include <cstdio>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace fyndo {

namespace {

// Writes by length, so a zero byte inside the text reaches the output, where a printf with %s
// would stop at it.
void print_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

// The printer keeps a reference to `messages`, which must therefore outlive it, but its own copy
// of the delimiter. Whether a delimiter was given decides the hit format, even when the given
// string is empty.
LineProtocolPrinter::LineProtocolPrinter(const Settings& settings, RunMessages& messages)
    : messages_(messages), delimited_(settings.delimiter_given), delimiter_(settings.result_delimiter) {}

void LineProtocolPrinter::format_line(const std::string& line) { std::printf("%s\n", line.c_str()); }

void LineProtocolPrinter::header_text(const std::string& text) {
    print_text(text);
    // Empty text leaves the flag as it was, since nothing was printed. After "# Na" the flag is
    // false, and print_error_line then ends that line before it writes its own.
    if (!text.empty()) at_line_start_ = text.back() == '\n';
}

void LineProtocolPrinter::open_failure(const std::string& name, const std::string& reason) {
    // Passing the name and reason through c_str() ends each at its first zero byte.
    messages_.warn("Couldn't open the index file \"" + std::string(name.c_str()) + "\" (" + reason.c_str() + ").",
                   RunMessages::FlushStdout::yes);
    std::printf("# Name: unknown index\n");
}

void LineProtocolPrinter::search_words(const StringList& words) {
    std::printf("# Search words:");
    for (const std::string& word : words) std::printf(" %s", word.c_str());
    std::printf("\n");
}

void LineProtocolPrinter::doc_property(int number, const std::string& name) {
    std::printf("# DocProperty %d: %s\n", number, name.c_str());
}

void LineProtocolPrinter::diag(const std::string& path, const std::string& word, long long rank) {
    std::printf("# diag\t%s\t%s\t%lld\n", path.c_str(), word.c_str(), rank);
}

void LineProtocolPrinter::hit_count(std::size_t count) { std::printf("# Number of hits: %zu\n", count); }

void LineProtocolPrinter::hit(const Hit& hit) {
    // The line is made whole and written at once.
    std::string& line = line_;
    line.clear();
    char rank[16];
    // to_chars writes no terminating zero, so the end pointer it returns gives the length to
    // append.
    line.append(rank, std::to_chars(rank, rank + sizeof rank, hit.rank).ptr);
    if (delimited_) {
        // With the delimiter "|", a hit of rank 1000 starts as 1000|path|title|size, and its
        // display values follow in the same way.
        RecordFields fields = record_fields(hit.record_line);
        for (const std::string* field : {&fields.path, &fields.title, &fields.size}) {
            line += delimiter_;
            line += *field;
        }
    } else {
        line.push_back(' ');
        line += until_zero(hit.record_line);
    }
    for (const std::string& value : hit.properties) {
        if (delimited_)
            line += until_zero(delimiter_);
        else
            line += " \"";
        // The replacements keep a hit on one line and its quotes paired: the value a"b, newline, c
        // is printed as "a&quot;b c". They are made in the delimited form too, though no quotes
        // surround the value there.
        for (char c : value) {
            if (c == '\n')
                line.push_back(' ');
            else if (c == '"')
                line += "&quot;";
            else
                line.push_back(c);
        }
        if (!delimited_) line.push_back('"');
    }
    line.push_back('\n');
    print_text(line);
}

// Sets the flag back to true because the line written here ends with its own newline; a second
// error line then gets no blank line before it.
void LineProtocolPrinter::print_error_line(const std::string& line) {
    if (!at_line_start_) std::printf("\n");
    at_line_start_ = true;
    std::printf("%s\n", line.c_str());
}

void LineProtocolPrinter::no_hits(const std::string& line, bool) { print_error_line(line); }

// An error that does not close the answer is printed without looking at at_line_start_.
void LineProtocolPrinter::error_line(const Error& ending) {
    if (ending.closes_answer())
        print_error_line(ending.message());
    else
        std::printf("%s\n", ending.message().c_str());
}

void LineProtocolPrinter::end(bool with_dot) {
    if (with_dot) std::printf(".\n");
}

void print_search(const Settings& settings, const SearchRequest& request, RunMessages& messages) {
    // An answer of many hits goes out in large writes, unless a terminal
    // shows it line by line.
    static char answer_buffer[1 << 16];
    // The buffer is static because stdout goes on using it after this function returns, up to the
    // flush in the exit handler.
    if (!isatty(STDOUT_FILENO)) std::setvbuf(stdout, answer_buffer, _IOFBF, sizeof answer_buffer);
#ifdef __GLIBC__
    // The hit lists of a search are large and short-lived: they are taken
    // from the heap and their memory kept for the next, not mapped afresh
    // (and faulted in page by page) for each and given back.
    mallopt(M_MMAP_THRESHOLD, 1 << 28);
    mallopt(M_TRIM_THRESHOLD, 1 << 28);
#endif
    LineProtocolPrinter printer(settings, messages);
    // The run calls back into the printer for each part of the answer, so the output is written
    // while the search is under way.
    Searcher(settings).run(request, printer);
}

}  // namespace fyndo
