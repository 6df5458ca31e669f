// driver/run_modes.cpp — the search, merge and decode runs: each prepares
// what its subsystem needs from the command line and gives the exit status.
#include "config/settings.h"
#include "driver/command_line.h"
#include "driver/line_protocol.h"
#include "engine/fyndo.h"
#include "vocabulary/word_records.h"

#include <cstdio>
#include <cstdlib>

namespace fyndo {

// Adds to whatever bits state.structure_filter already holds, so letters combine and a repeated
// one changes nothing; with no letters the filter stays as it was.
void apply_tag_string(CommandLineState& state) {
    // A letter that selects no structure selects the whole file.
    for (char letter : until_zero(state.tag_string)) {
        const int bit = structure_letter_bit(letter);
        state.structure_filter |= bit != 0 ? bit : STRUCT_FILE;
    }
}

int run_search_mode(CommandLineState& state, RunMessages& messages) {
    Settings& settings = state.settings;
    // Must come before the request is filled, which copies structure_filter.
    apply_tag_string(state);
    // The flag decides, not whether the list is empty, and the default name is in place before any
    // configuration file is read.
    if (!state.index_files_given) string_list_append(settings.index_files, DEFAULT_INDEX_FILE);
    if (state.search_config_given) read_configuration_files(state, messages);
    SearchRequest request;
    request.query = state.query_text;
    request.index_files = settings.index_files;
    request.structure_filter = state.structure_filter;
    request.display_properties = state.display_properties;
    request.max_hits = state.max_hits;
    request.ranking = state.ranking;
    print_search(settings, request, messages);
    return 0;
}

int run_merge_mode(CommandLineState& state, RunMessages& messages) {
    const Settings& settings = state.settings;
    // With no names at all the run ends here, before a configuration file is read.
    if (settings.index_files.empty()) fatal_error("Specify index files and an output file.");
    if (state.index_config_given) read_configuration_files(state, messages);
    // A reference into state, so it shows the list as it stands after the configuration files were
    // read.
    const StringList& names = settings.index_files;
    // Two inputs and an output are the least a merge takes.
    if (names.size() < 3) fatal_error("Specify index files and an output file.");
    // The last name is the output: "a b c" merges a and b into c.
    merge_index_files(settings, StringList(names.begin(), names.end() - 1), names.back(), messages);
    return 0;
}

int run_decode_mode(CommandLineState& state) {
    const Settings& settings = state.settings;
    if (settings.index_files.empty()) fatal_error("Specify the index file to decode.");
    // An unreadable or damaged file throws out of dump_index, so the names after it are not
    // dumped.
    for (const std::string& name : settings.index_files) {
        dump_index(settings, name, stdout);
        std::printf("\n");
    }
    return 0;
}

}  // namespace fyndo
