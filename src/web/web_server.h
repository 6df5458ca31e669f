// web/web_server.h — the HTTP server of fyndo-web: its routes over the
// served index files, run until stop().
#pragma once

#include "config/settings.h"
#include "support/support.h"
#include "web/web_site.h"

#include <cstddef>
#include <memory>
#include <string>

namespace fyndo {

// How the server shares itself among clients.  Connections are watched by
// a few event threads (the HTTP library's), which read requests and write
// answers without blocking: a connection that is idle, sends its request a
// byte at a time or reads its answer slowly holds no thread.  A request
// whose line and headers have arrived is answered by one of a pool of
// worker threads, then its connection goes back to the event threads.
// A connection on which nothing moves for the idle timeout is closed.
constexpr std::size_t SERVER_EVENT_THREADS = 2;
constexpr std::size_t SERVER_WORKERS = 16;
// Threads kept to help the workers make the excerpts of their pages.
constexpr std::size_t SERVER_EXCERPT_HELPERS = 8;
constexpr unsigned SERVER_IDLE_TIMEOUT_SECONDS = 10;
// Open connections at most: a new one beyond them is closed at once.
constexpr unsigned SERVER_CONNECTION_LIMIT = 4000;
// Requests waiting for a worker at most: one beyond them gets 503.
constexpr std::size_t SERVER_QUEUE_LIMIT = 2048;
// The bytes of a request's line and headers at most (431 beyond).
constexpr std::size_t SERVER_HEAD_BYTES = 32 * 1024;
// A request body is read (and dropped) up to this size; a larger one, or
// one of unknown size (chunked), is refused before any of it is read.
constexpr long SERVER_BODY_BYTES = 4096;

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
    // Serves until stop() (from any thread, a signal handler's thread too).
    void run();
    void stop();

    const WebSite& site() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace fyndo
