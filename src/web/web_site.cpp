// web/web_site.cpp — the routes and their answers.
#include "web/web_site.h"

#include "web/web_document.h"
#include "web/web_json.h"

#include <httplib.h>

namespace fyndo {

namespace {

constexpr char JSON_TYPE[] = "application/json; charset=utf-8";
constexpr char HTML_TYPE[] = "text/html; charset=utf-8";
constexpr char TEXT_TYPE[] = "text/plain; charset=utf-8";
// The page runs no script and loads nothing from elsewhere.
constexpr char PAGE_POLICY[] = "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; base-uri 'none'";

// The first value of a parameter, empty when it is missing.
std::string parameter(const QueryParameters& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

}  // namespace

WebSite::WebSite(const Settings& settings, StringList index_files, std::string base)
    : settings_(settings),
      index_files_(std::move(index_files)),
      page_(builtin_page_template()),
      base_(std::move(base)) {
    while (!base_.empty() && base_.back() == '/') base_.pop_back();
}

WebResponse WebSite::answer(const std::string& path, const QueryParameters& parameters) const {
    if (path == "/") return search_page(parameters);
    if (path == "/api/search") return search_json(parameters);
    if (path == "/doc") return document(parameters);
    return WebResponse{404, TEXT_TYPE, "Not found.\n", {}};
}

WebResponse WebSite::search_page(const QueryParameters& parameters) const {
    WebResponse response;
    response.content_type = HTML_TYPE;
    response.headers.emplace_back("Content-Security-Policy", PAGE_POLICY);
    PageContent content;
    content.base = base_;
    WebAnswer answer;
    try {
        content.request = read_web_request(parameters);
        if (parameters.count("q")) {
            content.searched = true;
            answer = web_search(settings_, index_files_, content.request);
            content.answer = &answer;
        }
        response.body = render_search_page(page_, content);
    } catch (const WebError& error) {
        content.error = &error;
        response.status = error.status();
        response.body = render_search_page(page_, content);
    }
    return response;
}

WebResponse WebSite::search_json(const QueryParameters& parameters) const {
    WebResponse response;
    response.content_type = JSON_TYPE;
    try {
        response.body = answer_json(web_search(settings_, index_files_, read_web_request(parameters)));
    } catch (const WebError& error) {
        response.status = error.status();
        response.body = error_json(error);
    }
    return response;
}

// A served document runs nothing on the site's origin: the sandbox gives it
// an origin of its own, without scripts.
WebResponse WebSite::document(const QueryParameters& parameters) const {
    ServedDocument document = serve_document(index_files_, parameter(parameters, "path"));
    WebResponse response;
    response.status = document.status;
    if (document.status == 200) {
        response.content_type = document.content_type;
        response.body = std::move(document.bytes);
        response.headers.emplace_back("Content-Security-Policy", "sandbox");
    } else {
        response.content_type = TEXT_TYPE;
        response.body =
            document.status == 413 ? "The document is too large to serve.\n" : "No indexed document has this path.\n";
    }
    return response;
}

const char* status_reason(int status) {
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 503: return "Service Unavailable";
    default: return status >= 500 ? "Internal Server Error" : "Error";
    }
}

std::string cgi_answer(const WebSite& site, const std::string& method, const std::string& path,
                       const std::string& query_string) {
    WebResponse response;
    if (method == "GET" || method == "HEAD") {
        QueryParameters parameters;
        httplib::detail::parse_query_text(query_string, parameters);
        response = site.answer(path.empty() ? "/" : path, parameters);
    } else {
        response = WebResponse{405, TEXT_TYPE, "Only GET and HEAD are answered.\n", {{"Allow", "GET, HEAD"}}};
    }
    std::string text = "Status: " + std::to_string(response.status) + " " + status_reason(response.status) + "\r\n";
    text += "Content-Type: " + response.content_type + "\r\n";
    text += "X-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    text += "\r\n";
    if (method != "HEAD") text += response.body;
    return text;
}

}  // namespace fyndo
