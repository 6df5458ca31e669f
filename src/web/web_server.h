// web/web_server.h — the HTTP server of fyndo-web: its routes over the
// served index files, run on a pool of threads until stop().
#pragma once

#include "config/settings.h"
#include "support/support.h"
#include "web/web_site.h"

#include <memory>
#include <string>

namespace fyndo {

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
