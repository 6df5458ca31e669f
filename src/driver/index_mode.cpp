// driver/index_mode.cpp — the index run: the command line's part around the
// engine's build_index (the source line, the configuration, the checks of
// the options, the progress line on a terminal, the running time).
#include "driver/command_line.h"

#include "config/settings.h"
#include "engine/fyndo.h"
#include "driver/run_messages.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fyndo {

namespace {

constexpr int MAX_VERBOSITY = 4;

}  // namespace

int run_index_mode(CommandLineState& state, RunMessages& messages) {
    Settings& settings = state.settings;
    const IndexingDataSource& source = selected_source(state);
    std::printf("Indexing Data Source: \"%s\"\n", source.display_name);

    if (state.index_config_given) read_configuration_files(state, messages);
    if (!state.index_files_given) string_list_append(settings.index_files, DEFAULT_INDEX_FILE);
    if (!state.dirs_given) fatal_error("Specify directories or files to index.");
    if (settings.verbosity < 0) settings.verbosity = 0;
    if (settings.verbosity > MAX_VERBOSITY) settings.verbosity = MAX_VERBOSITY;
    const int verbosity = settings.verbosity;
    long start = verbosity > 0 ? current_time_seconds() : 0;

    messages.progress().show_on(Progress::wanted(verbosity) ? STDERR_FILENO : -1);
    IndexRequest request;
    request.source = &source;
    // Roots are copied: a source must not see the list change under it.
    request.roots = settings.index_dirs;
    request.index_file = settings.index_files.front();
    request.update = state.update_requested;
    build_index(settings, state.source_settings, request, messages);

    if (verbosity > 0) {
        report_running_time(start, current_time_seconds());
        std::printf("Indexing done!\n");
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace fyndo

