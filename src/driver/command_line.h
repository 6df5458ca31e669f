// driver/command_line.h — the program's entry: the option walk, the choice
// of run mode and the step sequence of each mode, the usage and version
// texts, the running-time report and the exit statuses.
#pragma once

#include "config/settings.h"
#include "engine/fyndo.h"
#include "sources/data_source.h"
#include "driver/run_messages.h"
#include "support/support.h"

#include <cstdio>
#include <string>

namespace fyndo {

// What the option walk records: the run's settings, and what the driver
// itself needs.
struct CommandLineState {
    // The settings of this run, from the defaults, the options and the
    // configuration files; handed down to everything the run does.
    Settings settings;
    bool index_requested = false;
    bool update_requested = false;  // -u: update the index file from its update record
    bool merge_requested = false;
    bool decode_requested = false;
    bool index_config_given = false;
    bool dirs_option_given = false;   // -i, with or without roots
    bool words_option_given = false;  // -w
    bool search_config_given = false;
    bool verbosity_given = false;
    bool dirs_given = false;
    bool index_files_given = false;
    StringList config_files;
    // The source of an index run (-S; the first source by default); its own
    // directives are read from the configuration files of every mode.
    const IndexingDataSource* source = nullptr;
    SourceSettings source_settings;  // what the source's directives say
    std::string query_text;
    std::string tag_string;
    int structure_filter = 1;  // STRUCT_FILE
    StringList display_properties;  // -p
    long max_hits = -1;             // -m; -1 = no limit
    RankingChoice ranking = RankingChoice::automatic;  // -R
};

// Runs the whole program and gives its exit status.  A run that fails
// throws Error; main reports it with report_error.
int run_command_line(int argc, char** argv, RunMessages& messages);

// The option walk alone (state and its settings filled); usage errors end the process.
void walk_arguments(int argc, char** argv, CommandLineState& state);

// Each run mode gives the exit status of a run that completed (0).
int run_index_mode(CommandLineState& state, RunMessages& messages);
int run_search_mode(CommandLineState& state, RunMessages& messages);
int run_merge_mode(CommandLineState& state, RunMessages& messages);
int run_decode_mode(CommandLineState& state);

// Reports the error that ended a run, as the program's last words, and gives
// the exit status: a fatal error writes "fyndo: <message>" on standard error
// (erasing the progress line first, and after everything written to standard
// output so far); a bad configuration adds nothing to the lines already
// written; an illegal pattern writes "Illegal regular expression <pattern>"
// on standard output.
int report_error(const Error& error, RunMessages& messages);
// Makes a failing operator new end the process at once, reported as a fatal
// error ("Ran out of memory (could not allocate enough)!", status 255), so
// that the standard containers are covered too.  Exit handlers still run.
// The report goes through `messages`, which must outlive the run.
void install_out_of_memory_handler(RunMessages& messages);

// Adds the structure bit of every letter of state.tag_string to
// state.structure_filter: B body, H head, t title, h headings, e emphasis,
// c comments, any other letter the whole file.
void apply_tag_string(CommandLineState& state);

// The usage text on standard output, then status 1 (a usage error).
[[noreturn]] void print_usage();
// The usage text alone (--help prints it and ends with status 0).
void print_usage_text();
[[noreturn]] void print_version();
long current_time_seconds();
void report_running_time(long start, long end);

// The source that state selects: state.source, or the first source.
const IndexingDataSource& selected_source(const CommandLineState& state);

// Reads every file of state.config_files with read_configuration (lines no
// general directive takes go to the selected source's directives), then puts
// the configured IgnoreWords in the stop-word table.
void read_configuration_files(CommandLineState& state, RunListener& listener);

}  // namespace fyndo
