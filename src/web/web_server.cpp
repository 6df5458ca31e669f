// web/web_server.cpp — routes and the HTTP library's server.
#include "web/web_server.h"

#include "support/error.h"
#include "web/web_json.h"
#include "web/web_search.h"

#include <httplib.h>

namespace fyndo {

namespace {

constexpr char JSON_TYPE[] = "application/json; charset=utf-8";

void answer_search(const Settings& settings, const StringList& index_files, const httplib::Request& request,
                   httplib::Response& response) {
    try {
        const WebRequest web_request = read_web_request(request.params);
        response.set_content(answer_json(web_search(settings, index_files, web_request)), JSON_TYPE);
    } catch (const WebError& error) {
        response.status = error.status();
        response.set_content(error_json(error), JSON_TYPE);
    }
}

}  // namespace

struct WebServer::Impl {
    const Settings& settings;
    StringList index_files;
    httplib::Server server;
};

WebServer::WebServer(const Settings& settings, StringList index_files)
    : impl_(new Impl{settings, std::move(index_files), {}}) {
    Impl& impl = *impl_;
    impl.server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    impl.server.Get("/api/search", [&impl](const httplib::Request& request, httplib::Response& response) {
        answer_search(impl.settings, impl.index_files, request, response);
    });
    impl.server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = 500;
            response.set_content(error_json(WebError(500, "internal", "The server failed to answer.")),
                                 JSON_TYPE);
        });
}

WebServer::~WebServer() = default;

int WebServer::bind(const std::string& host, int port) {
    int bound = port;
    if (port == 0)
        bound = impl_->server.bind_to_any_port(host);
    else if (!impl_->server.bind_to_port(host, port))
        bound = -1;
    if (bound <= 0) fatal_error("Could not listen on " + host + ":" + std::to_string(port) + ".");
    return bound;
}

void WebServer::run() { impl_->server.listen_after_bind(); }

void WebServer::stop() { impl_->server.stop(); }

}  // namespace fyndo
