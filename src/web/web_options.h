// web/web_options.h — the option walk of fyndo-web and its usage text.
#pragma once

#include "support/support.h"

#include <stdexcept>
#include <string>

namespace fyndo {

constexpr char DEFAULT_WEB_HOST[] = "127.0.0.1";
constexpr int DEFAULT_WEB_PORT = 8080;

struct WebOptions {
    StringList index_files;   // -f; empty: the default index file
    StringList config_files;  // -c
    StringList properties;    // -p: shown when a request names none
    std::string folder;       // -r: where relative record paths count from
    std::string host = DEFAULT_WEB_HOST;  // -l ADDRESS:PORT
    int port = DEFAULT_WEB_PORT;          // 0: any free port
    bool help = false;                    // --help, -h
    bool version = false;                 // --version, -V
};

// A command line fyndo-web cannot run; what() says why.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

WebOptions read_web_options(int argc, const char* const* argv);
// "ADDRESS:PORT" (an IPv6 address in brackets) into the options.
void read_listen_address(const std::string& text, WebOptions& options);

std::string web_usage_text();
std::string web_version_text();

}  // namespace fyndo
