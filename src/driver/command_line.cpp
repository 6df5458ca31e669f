// driver/command_line.cpp — the option walk, the choice of run mode, the
// usage and version texts and the running-time line.
#include "driver/command_line.h"

#include "config/configuration.h"
#include "config/settings.h"
#include "search/properties.h"
#include "sources/data_source.h"
#include "driver/run_messages.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string_view>
#include <thread>

namespace fyndo {

namespace {

// The arguments after position `at` up to, not including, the next one that
// begins with '-'.  Returns the position of the first argument not taken.
int take_list(int argc, char** argv, int at, StringList& list) {
    while (at < argc && argv[at][0] != '-') string_list_append(list, argv[at++]);
    // The position is either argc or that of an argument beginning with '-'. For "-i a b -v 3" the
    // walk starts at 2, takes a and b and returns 4. When an option follows at once, nothing is
    // taken and the list stays as it was; an empty argument does count as a value.
    return at;
}

// Walks the table up to the entry whose display_name is null, which must stay last. The id has to
// match exactly, case included. The state keeps a pointer into the table, not a copy of the entry.
void select_source(const char* id, CommandLineState& state) {
    for (const IndexingDataSource* source = data_sources; source->display_name; ++source) {
        if (std::string_view(source->id) == id) {
            state.source = source;
            return;
        }
    }
    fatal_error(std::string("Unknown -S option \"") + id + "\"");
}

}  // namespace

// Through the walk, `at` is the first argument not yet read; each option moves it past the values
// it takes. The walk counts on print_usage and print_version ending the process, since the lines
// after those calls assume the argument was good.
void walk_arguments(int argc, char** argv, CommandLineState& state) {
    Settings& settings = state.settings;
    if (argc < 2) print_usage();
    int at = 1;
    while (at < argc) {
        const char* arg = argv[at++];
        // The long forms a Unix user tries first.
        if (std::string_view(arg) == "--help") {
            print_usage_text();
            std::exit(0);
        }
        if (std::string_view(arg) == "--version") print_version();
        // List options take values up to the next '-', so a stray word reaches this test only
        // after an option that takes none or a single one: "-l foo" ends in the usage text.
        if (arg[0] != '-') print_usage();
        // For "-" alone this is the closing 0 byte. The test below must look at letter first,
        // because arg[2] would then lie past the end of the string.
        const char letter = arg[1];
        // A letter right after the option letter is a usage error; anything
        // else there ("-i5") is ignored.
        if (letter != '\0' && is_alpha(static_cast<unsigned char>(arg[2]))) print_usage();
        StringList values;
        switch (letter) {
        case 'i':
            state.index_requested = true;
            state.dirs_option_given = true;
            at = take_list(argc, argv, at, settings.index_dirs);
            break;
        // -c and -C fill the same list of files; they differ in their flags, and only -c asks for
        // an indexing run.
        case 'c':
            state.index_requested = true;
            state.index_config_given = true;
            at = take_list(argc, argv, at, state.config_files);
            break;
        case 'C':
            at = take_list(argc, argv, at, state.config_files);
            if (state.config_files.empty()) fatal_error("Specifiy the configuration file.");
            state.search_config_given = true;
            break;
        case 'f':
            at = take_list(argc, argv, at, settings.index_files);
            break;
        // -f, -M and -D share settings.index_files, so "-M a b out" leaves a, b and out there in
        // the order typed.
        case 'M':
            state.merge_requested = true;
            at = take_list(argc, argv, at, settings.index_files);
            break;
        case 'D':
            state.decode_requested = true;
            at = take_list(argc, argv, at, settings.index_files);
            break;
        case 'w':
            state.words_option_given = true;
            at = take_list(argc, argv, at, values);
            // Words are joined by one blank, across repeated options too: "-w cat -w dog" searches
            // for "cat dog".
            for (const std::string& word : values) {
                if (!state.query_text.empty()) state.query_text += ' ';
                state.query_text += word;
            }
            break;
        case 'p':
            at = take_list(argc, argv, at, values);
            for (const std::string& name : values) add_display_property(state.display_properties, name);
            break;
        case 'S':
            // Without a value there is nothing to select: a usage error.
            if (at >= argc) print_usage();
            select_source(argv[at++], state);
            break;
        case 't':
            if (at >= argc) fatal_error("Specify tag fields (HBtheca).");
            state.tag_string = argv[at++];
            state.structure_filter = 0;
            break;
        case 'm':
            if (at >= argc) {
                state.max_hits = -1;
            } else {
                std::string_view value = argv[at++];
                // -1 stands for a value that is missing, empty, holds "all" or does not begin with
                // a digit. The "all" test comes first, so "5all" gives -1 while "25" gives 25. The
                // empty test must stand before value[0] is read.
                if (contains_nocase(value, "all") || value.empty() || !is_digit(static_cast<unsigned char>(value[0])))
                    state.max_hits = -1;
                else
                    state.max_hits = leading_number(value);
            }
            break;
        case 'R':
            if (at < argc && std::string_view(argv[at]) == "classic")
                state.ranking = RankingChoice::classic;
            else if (at < argc && std::string_view(argv[at]) == "bm25")
                state.ranking = RankingChoice::bm25;
            else
                fatal_error("Specify the ranking: classic or bm25.");
            // The chain above only looks at the value, so one step here passes over either
            // accepted word.
            ++at;
            break;
        case 'v':
            state.verbosity_given = true;
            // The number is optional and is only looked at before it is taken, so in "-v -i dir"
            // the -i stays for the next round and the level becomes 3.
            if (at < argc && is_digit(static_cast<unsigned char>(argv[at][0])))
                settings.verbosity = leading_number(argv[at++]);
            else
                settings.verbosity = 3;
            break;
        case 'j':
            // Without a number (or with 0), one thread per processor.
            if (at < argc && is_digit(static_cast<unsigned char>(argv[at][0])))
                settings.indexing_threads = leading_number(argv[at++]);
            else
                settings.indexing_threads = 0;
            break;
        case 'd':
            // An argument beginning with '-' is left to be read as the next option, and the
            // delimiter then stays unset. The word dq stands for one double quote, which is
            // awkward to type in a shell.
            if (at < argc && argv[at][0] != '-') {
                std::string_view value = argv[at++];
                settings.delimiter_given = true;
                settings.result_delimiter = value == "dq" ? std::string("\"") : std::string(value);
            }
            break;
        case 'l':
            settings.follow_symlinks = true;
            break;
        case 'u':
            state.index_requested = true;
            state.update_requested = true;
            break;
        case 'V':
            // print_version ends the process, so control does not run on into the usage case.
            print_version();
        default:  // -h, -z, -? and every other letter, and "-" alone
            print_usage();
        }
    }
    // Taken before any configuration file is read, because files can fill the same lists.
    // Afterwards it could no longer be told whether the values came from the command line, which
    // read_configuration is told through these flags.
    state.dirs_given = !settings.index_dirs.empty();
    state.index_files_given = !settings.index_files.empty();
    // A merge wins over indexing. run_command_line tests index_requested first, so without this
    // "-c conf -M a b out" would start an indexing run.
    if (state.index_requested && state.merge_requested) state.index_requested = false;
}

int run_command_line(int argc, char** argv, RunMessages& messages) {
    CommandLineState state;
    // The messages follow the run's verbosity while its settings live.
    struct Following {
        RunMessages& messages;
        // Locals are destroyed in reverse order, so this runs while state.settings still exists,
        // on every return and when an exception unwinds. Declared before state, it would leave
        // messages pointing at dead settings for a moment.
        ~Following() { messages.follow(nullptr); }
    } following{messages};
    // Done before the walk, and by pointer, so that a level set by -v or by a configuration file
    // later on counts as well.
    messages.follow(&state.settings);
    walk_arguments(argc, argv, state);
    // A search's configuration typed with -c (the search page's option)
    // would start an indexing run and replace the index file.
    if (state.words_option_given && state.index_config_given && !state.dirs_option_given &&
        !state.decode_requested && !state.merge_requested) {
        // "-w x -c conf" ends here, but "-w x -c conf -i dir" goes on and indexes, since -i shows
        // that an index is wanted.
        messages.warn("-w searches, but -c names a configuration file to index by (and would replace the index "
                      "file); name a search's configuration files with -C.",
                      RunMessages::FlushStdout::yes);
        print_usage();
    }
    // The order settles which mode wins when several are asked for: decoding, then indexing, then
    // merging. Searching is what remains, even when no -w was given.
    if (state.decode_requested) return run_decode_mode(state);
    if (state.index_requested) return run_index_mode(state, messages);
    if (state.merge_requested) return run_merge_mode(state, messages);
    return run_search_mode(state, messages);
}

namespace {

// The messages of the run, for the new-handler, which takes no arguments.
RunMessages* out_of_memory_messages = nullptr;

// operator new calls this in whichever thread failed to allocate, and would try again if it
// returned; so it either waits or ends the process.
void out_of_memory() {
    // Parser threads can run out together: the first says so and ends the
    // process, the others wait for that end, so the message stands once.
    static std::atomic_flag said = ATOMIC_FLAG_INIT;
    // test_and_set gives the flag's former value: false for the first thread, which goes on to the
    // message, and true for later ones, which sleep in the loop.
    if (said.test_and_set())
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    // The message of a fatal error: standard output's content comes first (a
    // caller reading both through one pipe sees the answer, then the reason).
    out_of_memory_messages->fatal("Ran out of memory (could not allocate enough)!");
    std::exit(255);
}

}  // namespace

// Says what the error's kind calls for and hands back the exit status the error itself carries;
// ending the process is left to the caller. A bad_configuration error prints nothing here.
int report_error(const Error& error, RunMessages& messages) {
    switch (error.kind()) {
    case Error::Kind::fatal:
        messages.fatal(error.message());
        break;
    case Error::Kind::bad_configuration:
        break;
    case Error::Kind::illegal_pattern:
        // Thrown by ReplaceRules::add_line, among others that compile patterns; the message holds
        // the pattern text.
        std::printf("Illegal regular expression %s\n", error.message().c_str());
        break;
    case Error::Kind::answer_ended:
        // The search reports its answer's end itself; one that came this
        // far is said as the answer would have said it.
        std::printf("%s\n", error.message().c_str());
        break;
    }
    return error.exit_status();
}

void install_out_of_memory_handler(RunMessages& messages) {
    // Set before the handler is installed, since the handler uses the pointer unchecked. The
    // object must live as long as the handler can be called.
    out_of_memory_messages = &messages;
    std::set_new_handler(out_of_memory);
}

// Without -S the first table entry is used, so the table's order decides the default; the usage
// text prints the id of that same entry.
const IndexingDataSource& selected_source(const CommandLineState& state) {
    return state.source ? *state.source : data_sources[0];
}

// Call after walk_arguments, which sets the flags passed on here. Files are read in the order
// given, all into the same settings. The lambda holds references to this function's locals and
// parameters, so it must not be kept beyond the call.
void read_configuration_files(CommandLineState& state, RunListener& listener) {
    const IndexingDataSource& source = selected_source(state);
    const SourceDirectives source_directives = [&source, &state](const std::string& line) {
        return source.handle_config_line(state.source_settings, line) != 0;
    };
    for (const std::string& file_name : state.config_files)
        read_configuration(state.settings, file_name, source_directives, state.dirs_given, state.index_files_given,
                           state.verbosity_given, listener);
}

// Ends the run with status 1, as a usage error; --help prints the same text through
// print_usage_text and ends with 0.
void print_usage() {
    print_usage_text();
    std::exit(1);
}

void print_usage_text() {
    std::printf("  usage: fyndo [-i dir file ... ] [-S system] [-c file] [-f file] [-l] [-v (num)]\n");
    std::printf("         fyndo -u -i dir file ... [-c file] [-f file] [-l] [-v (num)]\n");
    std::printf("         fyndo -w word1 word2 ... [-f file1 file2 ...] [-p prop1 ...] [-m num] [-t str] [-d delim]\n");
    std::printf("         fyndo -M index1 index2 ... outputfile\n");
    std::printf("         fyndo -D file\n");
    std::printf("         fyndo -V\n");
    std::printf("\n");
    std::printf("options: defaults are in brackets\n");
    std::printf("         -S : specify which indexing system to use.\n");
    std::printf("              Valid options are:\n");
    std::printf("              \"fs\" - index local files in your File System\n");
    std::printf("              \"http\" - index web site files using a web crawler\n");
    std::printf("              The default value is: \"%s\"\n", data_sources[0].id);
    std::printf("         -i : create an index from the specified files\n");
    std::printf("         -u : update the index file: read again only the files changed since it was made\n");
    std::printf("         -w : search for words \"word1 word2 ...\"\n");
    std::printf("         -t : tags to search in - specify as a string\n");
    std::printf("              \"HBthec\" - in head, body, title, header,\n");
    std::printf("              emphasized, comments\n");
    std::printf("         -f : index file to create or search from [%s]\n", DEFAULT_INDEX_FILE);
    std::printf("         -c : configuration file to use for indexing\n");
    std::printf("         -v : verbosity level (0 to 3) [%d]\n", 3);
    std::printf("         -j : threads that parse the files of a file-system index [processors]\n");
    std::printf("         -m : the maximum number of results to return [%d]\n", 5000);
    std::printf("         -M : merges index files\n");
    std::printf("         -D : decodes an index file\n");
    std::printf("         -p : include these document properties in the output \"prop1 prop2 ...\"\n");
    std::printf("         -d : next param is delimiter. use \"-d dq\" to use a double quote\n");
    std::printf("         -V : prints the current version\n");
    std::printf("\n");
    std::printf("version: %s\n", VERSION_TEXT);
    std::printf("   docs: see the fyndo(1) manual page and README.md\n");
}

void print_version() {
    std::printf("FYNDORA %s\n", VERSION_TEXT);
    std::exit(0);
}

long current_time_seconds() { return static_cast<long>(std::time(nullptr)); }

// Parts that are zero are left out: 125 seconds print "2 minutes, 5 seconds.", 60 print "1
// minute." and 0 prints "Less than a second.". Expects end not to lie before start.
void report_running_time(long start, long end) {
    long elapsed = end - start;
    long minutes = elapsed / 60;
    long seconds = elapsed % 60;
    std::printf("Running time: ");
    if (minutes != 0) {
        std::printf("%ld minute%s", minutes, minutes == 1 ? "" : "s");
        if (seconds != 0) std::printf(", ");
    }
    if (seconds != 0) std::printf("%ld second%s", seconds, seconds == 1 ? "" : "s");
    if (minutes == 0 && seconds == 0) std::printf("Less than a second");
    std::printf(".\n");
}

}  // namespace fyndo
