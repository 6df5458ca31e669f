// web/main.cpp — fyndo-web: serves a search over index files on HTTP until
// SIGTERM or SIGINT, or, run as a CGI program, answers one request.
#include "config/configuration.h"
#include "config/settings.h"
#include "engine/fyndo.h"
#include "support/error.h"
#include "web/web_options.h"
#include "web/web_server.h"
#include "web/web_site.h"
#include "web/web_text.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace {

// While it lives, what is written on standard output goes to standard error
// (a CGI program's standard output is the answer: nothing may come before
// its header).
class StdoutToStderr {
public:
    StdoutToStderr() {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~StdoutToStderr() {
        std::fflush(stdout);
        if (saved_ < 0) return;
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    StdoutToStderr(const StdoutToStderr&) = delete;
    StdoutToStderr& operator=(const StdoutToStderr&) = delete;

private:
    int saved_ = -1;
};

// The configuration's bad lines, said as the fyndo program says them, on
// standard output (the error log, for a CGI program).
class ConfigurationMessages final : public fyndo::RunListener {
public:
    void bad_directive(int line_number, std::string_view line) override {
        std::printf("Bad directive on line #%d: ", line_number);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    using namespace fyndo;
    WebOptions options;
    try {
        options = read_web_options(argc, argv);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "fyndo-web: %s\n", error.what());
        std::fputs(web_usage_text().c_str(), stdout);
        return 1;
    }
    if (options.help) {
        std::fputs(web_usage_text().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::fputs(web_version_text().c_str(), stdout);
        return 0;
    }

    const char* gateway = std::getenv("GATEWAY_INTERFACE");
    const bool cgi = gateway && *gateway;
    if (cgi && options.index_files.empty()) {
        // FYNDO_INDEX: index files separated by colons.
        const char* names = std::getenv("FYNDO_INDEX");
        options.index_files = split_text(names ? names : "", ':');
    }

    // The signals that end the server (SIGHUP as SIGTERM: the terminal or
    // session gone) are taken by one thread of their own, which stops the
    // server; every thread started after this blocks them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        Settings settings;
        bool dirs_given = false;
        bool index_files_given = !options.index_files.empty();
        {
            // A CGI program reports bad configuration lines in the server's
            // error log, and answers 500.
            std::unique_ptr<StdoutToStderr> to_log;
            if (cgi) to_log = std::make_unique<StdoutToStderr>();
            ConfigurationMessages messages;
            for (const std::string& file : options.config_files)
                read_configuration(settings, file, [](const std::string&) { return false; }, dirs_given,
                                   index_files_given, false, messages);
        }
        StringList index_files = options.index_files;
        if (index_files.empty()) index_files = settings.index_files;
        if (index_files.empty()) index_files.push_back(DEFAULT_INDEX_FILE);

        if (cgi) {
            const auto variable = [](const char* name) {
                const char* value = std::getenv(name);
                return std::string(value ? value : "");
            };
            const std::string answer = cgi_answer(WebSite(settings, {index_files, options.properties, variable("SCRIPT_NAME"),
                                                                   options.folder}),
                                                  variable("REQUEST_METHOD"),
                                                  variable("PATH_INFO"), variable("QUERY_STRING"));
            std::fwrite(answer.data(), 1, answer.size(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }

        // Connections are files: as many as the system lets this process open.
        rlimit files{};
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
        }
        WebServer server(settings, {index_files, options.properties, "", options.folder});
        const int port = server.bind(options.host, options.port);
        for (const std::string& warning : server.site().start_warnings())
            std::fprintf(stderr, "fyndo-web: %s\n", warning.c_str());
        const bool bracketed = options.host.find(':') != std::string::npos;
        std::printf("fyndo-web: listening on http://%s%s%s:%d/\n", bracketed ? "[" : "", options.host.c_str(),
                    bracketed ? "]" : "", port);
        std::fflush(stdout);
        std::thread stopper([&server, stop_signals] {
            int signal = 0;
            sigwait(&stop_signals, &signal);
            server.stop();
        });
        server.run();
        // When the server ended on its own, the stopper still waits: wake it.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    } catch (const Error& error) {
        if (cgi)
            std::fputs("Status: 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
                       "The search is not set up right; the server's error log says why.\n",
                       stdout);
        std::fflush(stdout);
        if (error.kind() == Error::Kind::fatal) std::fprintf(stderr, "fyndo-web: %s\n", error.message().c_str());
        return error.exit_status();
    }
    return 0;
}
