// web/web_options.cpp — the option walk of fyndo-web.
#include "web/web_options.h"

#include "engine/fyndo.h"
#include "search/properties.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace fyndo {

namespace {

// The arguments from position `at` up to the next one that begins with '-';
// returns the position of the first one not taken.
int take_list(int argc, const char* const* argv, int at, StringList& list) {
    while (at < argc && argv[at][0] != '-') list.push_back(argv[at++]);
    return at;
}

}  // namespace

// Splits the text into host and port, refusing what cannot be a port before anything is stored, so
// a throw leaves the options as they were. "[::1]:8080" gives the host "::1" and the port 8080.
void read_listen_address(const std::string& text, WebOptions& options) {
    // The last colon is the one that separates the port, because an IPv6 address has colons of its
    // own.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) throw UsageError("-l takes ADDRESS:PORT, as 127.0.0.1:8080");
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // The brackets only set an IPv6 address apart from its port and are not part of the host. "[]"
    // becomes an empty host, which the next test refuses.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // At most five digits reach atoi, so the number is 99999 or less and cannot overflow an int
    // before it is compared with 65535. The digit test also refuses signs and spaces. Port 0
    // passes.
    if (host.empty() || port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::atoi(port.c_str()) > 65535)
        throw UsageError("-l takes ADDRESS:PORT, as 127.0.0.1:8080");
    options.host = host;
    options.port = std::atoi(port.c_str());
}

// Walks the arguments once from left to right, throwing UsageError at the first one it cannot use.
// Options may come in any order and may be repeated: lists grow, single values are replaced.
WebOptions read_web_options(int argc, const char* const* argv) {
    WebOptions options;
    // Position 0 holds the program's name.
    int at = 1;
    while (at < argc) {
        // From here `at` stands on the first value of the option, if it has one.
        const std::string_view arg = argv[at++];
        if (arg == "--help" || arg == "-h") {
            // The walk goes on after --help or --version, so a wrong argument further on still
            // throws.
            options.help = true;
        } else if (arg == "--version" || arg == "-V") {
            options.version = true;
        } else if (arg == "-f") {
            // The length before is kept because -f can be repeated: in "-f a -f" the list is not
            // empty, yet the second -f names no file.
            const std::size_t before = options.index_files.size();
            at = take_list(argc, argv, at, options.index_files);
            if (options.index_files.size() == before) throw UsageError("-f needs one or more index files");
        } else if (arg == "-c") {
            const std::size_t before = options.config_files.size();
            at = take_list(argc, argv, at, options.config_files);
            if (options.config_files.size() == before) throw UsageError("-c needs a configuration file");
        } else if (arg == "-p") {
            const std::size_t before = options.properties.size();
            at = take_list(argc, argv, at, options.properties);
            if (options.properties.size() == before) throw UsageError("-p needs one or more property names");
            // The limit counts the names of all -p options together, not those of one.
            if (options.properties.size() > MAX_DISPLAY_PROPERTIES) throw UsageError("-p takes at most 50 names");
        } else if (arg == "-r") {
            if (at >= argc || argv[at][0] == '\0') throw UsageError("-r needs a folder");
            options.folder = argv[at++];
        } else if (arg == "-l") {
            if (at >= argc) throw UsageError("-l needs ADDRESS:PORT");
            read_listen_address(argv[at++], options);
        } else {
            throw UsageError("unknown argument \"" + std::string(arg) + "\"");
        }
    }
    return options;
}

std::string web_usage_text() {
    // Starting with a std::string makes each + join strings; two literals or char arrays could not
    // be added. The defaults come from the constants, so the text follows when they change.
    return std::string("  usage: fyndo-web [-f index ...] [-l address:port] [-c file ...] [-p prop ...] [-r folder]\n"
                       "         fyndo-web --help | --version\n"
                       "\n"
                       "options: defaults are in brackets\n"
                       "         -f : index files to search [") +
           DEFAULT_INDEX_FILE +
           "]\n"
           "         -l : address and port to listen on [" +
           DEFAULT_WEB_HOST + ":" + std::to_string(DEFAULT_WEB_PORT) +
           "]; port 0 takes a free one\n"
           "         -c : configuration file to use for searching\n"
           "         -p : properties to show with each hit, unless a request names its own\n"
           "         -r : the folder that relative document paths count from\n"
           "              [the index file's folder or the working folder, where they lead to files]\n"
           "\n"
           "Serves a search page on GET / and the answer as JSON on GET /api/search.\n"
           "\n"
           "version: " +
           VERSION_TEXT +
           "\n"
           "   docs: see the fyndo-web(1) manual page and README.md\n";
}

std::string web_version_text() { return std::string("fyndo-web (FYNDORA) ") + VERSION_TEXT + "\n"; }

}  // namespace fyndo
