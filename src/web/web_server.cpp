// web/web_server.cpp — the HTTP library's server in front of the site.
#include "web/web_server.h"

#include "support/error.h"
#include "web/web_json.h"

#include <httplib.h>

namespace fyndo {

// Puts the HTTP library's server in front of a WebSite and turns each WebResponse into the
// library's response. The constructor sets the limits and registers the routes; bind must then
// succeed before run, which listens on the address already bound until stop is called. The site
// and the server live together on the heap, so the reference to them held by the handlers stays
// good.
struct WebServer::Impl {
    Impl(const Settings& settings, SiteSetup setup) : site(settings, std::move(setup)) {}
    WebSite site;
    httplib::Server server;
};

WebServer::WebServer(const Settings& settings, SiteSetup setup) : impl_(new Impl(settings, std::move(setup))) {
    Impl& impl = *impl_;
    // The library calls this when it starts to listen, and it owns and deletes the pool.
    impl.server.new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
    impl.server.set_read_timeout(SERVER_READ_TIMEOUT_SECONDS, 0);
    impl.server.set_write_timeout(SERVER_WRITE_TIMEOUT_SECONDS, 0);
    impl.server.set_keep_alive_timeout(SERVER_KEEP_ALIVE_SECONDS);
    impl.server.set_keep_alive_max_count(SERVER_KEEP_ALIVE_REQUESTS);
    impl.server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    const auto send = [](WebResponse answered, httplib::Response& response) {
        response.status = answered.status;
        for (const auto& [name, value] : answered.headers) response.set_header(name, value);
        response.set_content(std::move(answered.body), answered.content_type.c_str());
    };
    const httplib::Server::Handler answer = [&impl, send](const httplib::Request& request,
                                                          httplib::Response& response) {
        send(impl.site.answer(request.path, request.params), response);
    };
    const httplib::Server::Handler refuse = [send](const httplib::Request&, httplib::Response& response) {
        send(method_not_allowed(), response);
    };
    // HEAD needs no route of its own, since the library answers it through the GET handler.
    for (const char* route : {"/", "/api/search", "/doc"}) {
        impl.server.Get(route, answer);
        impl.server.Post(route, refuse);
        impl.server.Put(route, refuse);
        impl.server.Delete(route, refuse);
        impl.server.Patch(route, refuse);
    }
    // Catches what a handler lets through, such as exceptions that are not a WebError. The reply
    // is JSON on every route and keeps the exception's text out.
    impl.server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        response.status = 500;
        response.set_content(error_json(WebError(500, "internal", "The server failed to answer.")),
                             "application/json; charset=utf-8");
    });
}

// Defined here because deleting the Impl needs its full type, which the header only declares.
WebServer::~WebServer() = default;

int WebServer::bind(const std::string& host, int port) {
    int bound = port;
    // The two library calls report failure differently, one by a negative port and one by false;
    // both are brought to -1 for the single test below.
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
