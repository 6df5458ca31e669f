// web/web_server.cpp — routes and the HTTP library's server.
#include "web/web_server.h"

#include "support/error.h"
#include "web/web_document.h"
#include "web/web_json.h"
#include "web/web_page.h"
#include "web/web_search.h"

#include <httplib.h>

namespace fyndo {

namespace {

constexpr char JSON_TYPE[] = "application/json; charset=utf-8";
constexpr char HTML_TYPE[] = "text/html; charset=utf-8";
// The page runs no script and loads nothing from elsewhere.
constexpr char PAGE_POLICY[] = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'";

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

void answer_page(const Settings& settings, const StringList& index_files, const PageTemplate& page,
                 const httplib::Request& request, httplib::Response& response) {
    PageContent content;
    WebAnswer answer;
    try {
        content.request = read_web_request(request.params);
        if (request.has_param("q")) {
            content.searched = true;
            answer = web_search(settings, index_files, content.request);
            content.answer = &answer;
        }
        response.set_content(render_search_page(page, content), HTML_TYPE);
    } catch (const WebError& error) {
        content.error = &error;
        response.status = error.status();
        response.set_content(render_search_page(page, content), HTML_TYPE);
    }
    response.set_header("Content-Security-Policy", PAGE_POLICY);
}

// A served document runs nothing on the server's origin: the sandbox gives
// it an origin of its own, without scripts.
void answer_document(const StringList& index_files, const httplib::Request& request, httplib::Response& response) {
    const ServedDocument document = serve_document(index_files, request.get_param_value("path"));
    response.status = document.status;
    if (document.status == 200) {
        response.set_content(document.bytes, document.content_type.c_str());
        response.set_header("Content-Security-Policy", "sandbox");
    } else {
        response.set_content(document.status == 413 ? "The document is too large to serve.\n"
                                                    : "No indexed document has this path.\n",
                             "text/plain; charset=utf-8");
    }
}

}  // namespace

struct WebServer::Impl {
    Impl(const Settings& settings, StringList index_files)
        : settings(settings), index_files(std::move(index_files)) {}
    const Settings& settings;
    StringList index_files;
    PageTemplate page{builtin_page_template()};
    httplib::Server server;
};

WebServer::WebServer(const Settings& settings, StringList index_files)
    : impl_(new Impl(settings, std::move(index_files))) {
    Impl& impl = *impl_;
    impl.server.Get("/", [&impl](const httplib::Request& request, httplib::Response& response) {
        answer_page(impl.settings, impl.index_files, impl.page, request, response);
    });
    impl.server.set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    impl.server.Get("/doc", [&impl](const httplib::Request& request, httplib::Response& response) {
        answer_document(impl.index_files, request, response);
    });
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
