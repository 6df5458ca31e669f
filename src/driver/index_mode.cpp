// driver/index_mode.cpp — the index run: walk the roots, drop very common
// words, write the index file and report.
#include "driver/command_line.h"

#include "config/settings.h"
#include "indexfile/index_writer.h"
#include "indexing/parser.h"
#include "indexing/indexing_run.h"
#include "indexing/word_table.h"
#include "sources/data_source.h"
#include "support/progress.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fyndo {

namespace {

constexpr int MAX_VERBOSITY = 4;

const char* plural(long n) { return n == 1 ? "" : "s"; }

}  // namespace

int run_index_mode(CommandLineState& state) {
    Settings& settings = state.settings;
    const IndexingDataSource& source = selected_source(state);
    std::printf("Indexing Data Source: \"%s\"\n", source.display_name);

    if (state.index_config_given) read_configuration_files(state);
    if (!state.index_files_given) string_list_append(settings.index_files, DEFAULT_INDEX_FILE);
    if (!state.dirs_given) fatal_error("Specify directories or files to index.");
    if (settings.verbosity < 0) settings.verbosity = 0;
    if (settings.verbosity > MAX_VERBOSITY) settings.verbosity = MAX_VERBOSITY;
    const int verbosity = settings.verbosity;
    long start = verbosity > 0 ? current_time_seconds() : 0;

    // An output that cannot be written is found before the long walk, and
    // before an earlier index of that name is touched.
    check_index_target(settings.index_files.front());

    // Roots are copied: a source must not see the list change under it.
    const StringList roots = settings.index_dirs;
    if (source.check_root)
        for (const std::string& root : roots) source.check_root(root);
    Progress progress(Progress::wanted(verbosity) ? STDERR_FILENO : -1);
    IndexingRun run(settings);
    source.index_roots(roots, settings, state.source_settings, run, progress);
    progress.finish();

    const std::string& index_name = settings.index_files.front();
    IndexWriter writer(settings, index_name);

    if (verbosity > 0) {
        if (verbosity > 1) std::printf("\n");
        std::printf("Removing very common words... ");
        std::fflush(stdout);
    }
    const long files = run.file_count();
    long removed = run.remove_common_words();
    if (verbosity > 0) {
        if (removed) {
            std::printf("%ld word%s removed.\n", removed, plural(removed));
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

    const long words = run.distinct_word_count();
    writer.write_header(index_name, words, files, false, settings.use_stemming);
    writer.write_offsets_line();
    writer.write_word_section(run.words_in_order(), run.stop_words(), run.files());
    writer.write_stop_word_section(run.stop_words());
    writer.check();

    if (verbosity > 0) {
        if (words)
            std::printf("%ld unique word%s indexed.\n", words, plural(words));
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
        if (files)
            std::printf("%ld file%s indexed.\n", files, plural(files));
        else
            std::printf("no files indexed.\n");
        report_running_time(start, current_time_seconds());
        std::printf("Indexing done!\n");
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace fyndo

