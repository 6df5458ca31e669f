// engine/engine.cpp — the engine's calls (fyndo.h), each a short sequence of
// the objects that do the work: the source and the IndexingRun it feeds, the
// IndexWriter, the Search, the MergeRun and the Dump.
#include "engine/fyndo.h"

#include "indexfile/index_file.h"
#include "indexfile/index_reader.h"
#include "indexfile/index_writer.h"
#include "indexing/indexing_run.h"
#include "indexing/word_table.h"
#include "search/decode.h"
#include "search/search.h"
#include "support/ordered_work.h"

#include <cstdio>

namespace fyndo {

namespace {

const char* plural(long n) { return n == 1 ? "" : "s"; }

}  // namespace

IndexSummary build_index(const Settings& settings, const SourceSettings& source_settings,
                         const IndexRequest& request, Reporter& reporter) {
    const IndexingDataSource& source = request.source ? *request.source : data_sources[0];
    const int verbosity = settings.verbosity;
    // An output that cannot be written is found before the long walk, and
    // before an earlier index of that name is touched.
    check_index_target(request.index_file);
    if (source.check_root)
        for (const std::string& root : request.roots) source.check_root(root);
    IndexingRun run(settings,
                    settings.indexing_threads > 0 ? settings.indexing_threads : available_processors());
    source.index_roots(request.roots, settings, source_settings, run, reporter);
    reporter.progress().finish();

    IndexWriter writer(settings, request.index_file);
    writer.report_to(reporter);

    if (verbosity > 0) {
        if (verbosity > 1) std::printf("\n");
        std::printf("Removing very common words... ");
        std::fflush(stdout);
    }
    IndexSummary summary;
    summary.files = run.file_count();
    summary.removed_common = run.remove_common_words();
    if (verbosity > 0) {
        if (summary.removed_common) {
            std::printf("%ld word%s removed.\n", summary.removed_common, plural(summary.removed_common));
            const std::vector<std::string>& list = run.removed_words();
            std::printf("%d words removed not in common words array:\n", static_cast<int>(list.size()));
            for (const std::string& word : list) std::printf("%s, ", word.c_str());
            std::printf("\n");
        } else {
            std::printf("no words removed.\n");
        }
        std::printf("Writing main index... ");
        std::fflush(stdout);
    }

    summary.unique_words = run.distinct_word_count();
    writer.write_header(request.index_file, summary.unique_words, summary.files, false, stems_words(settings),
                        index_mode_of(settings));
    writer.write_offsets_line();
    writer.write_word_section(run.words_in_order(), run.stop_words(), run.files());
    writer.write_stop_word_section(run.stop_words());
    writer.check();

    if (verbosity > 0) {
        if (summary.unique_words)
            std::printf("%ld unique word%s indexed.\n", summary.unique_words, plural(summary.unique_words));
        else
            std::printf("no unique words indexed.\n");
        std::printf("Writing file index... ");
        std::fflush(stdout);
    }
    writer.write_file_section(run.files());
    writer.write_file_offsets_section();
    writer.write_meta_name_section(settings.meta_names);
    writer.commit();

    if (verbosity > 0) {
        if (summary.files)
            std::printf("%ld file%s indexed.\n", summary.files, plural(summary.files));
        else
            std::printf("no files indexed.\n");
    }
    return summary;
}

void Searcher::run(const SearchRequest& request, AnswerSink& sink) const { Search(settings_).run(request, sink); }

SearchAnswer Searcher::run(const SearchRequest& request) const {
    AnswerCollector collector;
    run(request, collector);
    return collector.answer();
}

void merge_index_files(const Settings& settings, const StringList& inputs, const std::string& output,
                       const MergeOptions& options) {
    MergeRun(settings, inputs, output, options).run();
}

void dump_index(const Settings& settings, const std::string& index_file, std::FILE* out) {
    IndexFile file;
    if (!file.open(index_file)) fatal_error("Couldn't open the index file \"" + index_file + "\".");
    if (!is_index_file(file)) fatal_error("\"" + index_file + "\" has an unknown format.");
    IndexReader reader(file);
    std::string damage = Dump(settings, out).run(reader);
    if (!damage.empty()) fatal_error("The index file \"" + index_file + "\" is damaged " + damage + ".");
}

bool index_holds_path(const std::string& index_file, const std::string& path) {
    IndexFile file;
    if (!file.open(index_file) || !is_index_file(file)) return false;
    IndexReader reader(file);
    const long file_count = reader.count_files();
    if (!reader.sections_sound() || file_count == 0) return false;
    reader.load_offsets();
    reader.load_file_offsets();
    if (!reader.file_offsets_sound(file_count)) return false;
    for (long number = 1; number <= file_count; ++number) {
        std::string line = reader.file_record(number, nullptr);
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (record_line_path(line) == path) return true;
    }
    return false;
}

}  // namespace fyndo
