// driver/line_protocol.cpp — printing search answers.
#include "driver/line_protocol.h"

#include "config/settings.h"
#include "engine/fyndo.h"
#include "support/reporter.h"

#include <cstdio>

namespace fyndo {

namespace {

void print_text(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

LineProtocolPrinter::LineProtocolPrinter(const Settings& settings, Reporter& reporter)
    : reporter_(reporter), delimited_(settings.delimiter_given), delimiter_(settings.result_delimiter) {}

void LineProtocolPrinter::format_line(const std::string& line) { std::printf("%s\n", line.c_str()); }

void LineProtocolPrinter::header_text(const std::string& text) {
    print_text(text);
    if (!text.empty()) at_line_start_ = text.back() == '\n';
}

void LineProtocolPrinter::open_failure(const std::string& name, const std::string& reason) {
    reporter_.warn("Couldn't open the index file \"" + std::string(name.c_str()) + "\" (" + reason.c_str() + ").",
                   Reporter::FlushStdout::yes);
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
    if (delimited_) {
        RecordFields fields = record_fields(hit.record_line);
        std::printf("%d", hit.rank);
        for (const std::string* field : {&fields.path, &fields.title, &fields.size}) {
            print_text(delimiter_);
            print_text(*field);
        }
    } else {
        std::printf("%d %s", hit.rank, hit.record_line.c_str());
    }
    for (const std::string& value : hit.properties) {
        std::fputs(delimited_ ? delimiter_.c_str() : " \"", stdout);
        for (char c : value) {
            if (c == '\n')
                std::putchar(' ');
            else if (c == '"')
                std::fputs("&quot;", stdout);
            else
                std::putchar(c);
        }
        if (!delimited_) std::putchar('"');
    }
    std::printf("\n");
}

void LineProtocolPrinter::print_error_line(const std::string& line) {
    if (!at_line_start_) std::printf("\n");
    at_line_start_ = true;
    std::printf("%s\n", line.c_str());
}

void LineProtocolPrinter::no_hits(const std::string& line) { print_error_line(line); }

void LineProtocolPrinter::error_line(const std::string& line, bool closed) {
    if (closed)
        print_error_line(line);
    else
        std::printf("%s\n", line.c_str());
}

void LineProtocolPrinter::end(bool with_dot) {
    if (with_dot) std::printf(".\n");
}

void print_search(const Settings& settings, const SearchRequest& request, Reporter& reporter) {
    LineProtocolPrinter printer(settings, reporter);
    Searcher(settings).run(request, printer);
}

}  // namespace fyndo
