// web/web_server.h — the HTTP server of fyndo-web: its routes over the
// served index files, run on a pool of threads until stop().
#pragma once

#include "config/settings.h"
#include "support/support.h"
#include "web/web_site.h"

#include <cstddef>
#include <memory>
#include <string>

namespace fyndo {

// How the server shares itself among clients.  Each connection is served
// by one thread of a fixed pool while it is open; one that sends or takes
// nothing for the read or write timeout is closed, so a stalled client
// holds a thread for that long at most, and the others are served by the
// rest of the pool.  An idle kept-alive connection is closed after the
// keep-alive timeout, or after its last allowed request.
constexpr std::size_t SERVER_THREADS = 32;
constexpr int SERVER_READ_TIMEOUT_SECONDS = 5;
constexpr int SERVER_WRITE_TIMEOUT_SECONDS = 5;
constexpr int SERVER_KEEP_ALIVE_SECONDS = 5;
constexpr std::size_t SERVER_KEEP_ALIVE_REQUESTS = 100;

class WebServer {
public:
    // The settings must outlive the server.
    WebServer(const Settings& settings, SiteSetup setup);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Binds the address; port 0 takes a free port.  Returns the port bound;
    // throws Error when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop() (from any thread).
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fyndo
