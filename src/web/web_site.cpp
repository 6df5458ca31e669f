// web/web_site.cpp — the routes and their answers.
#include "web/web_site.h"

#include "web/web_document.h"
#include "web/web_json.h"

#include <httplib.h>

namespace fyndo {

namespace {

// Answers the paths of the site with WebResponse values that do not depend on how they are sent:
// the HTTP server passes them to its library, and cgi_answer writes them out as text.
// WebSite::answer picks the page, the JSON search or a document. The two searches share request_of
// and web_search and turn a WebError into a response with its status, while other exceptions go on
// to the caller.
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

// The built-in template is split once here and used for all pages. Slashes at the end of the base
// are removed, because the links add their own: "/find/" becomes "/find" and "/" becomes "".
WebSite::WebSite(const Settings& settings, SiteSetup setup)
    : settings_(settings),
      setup_(std::move(setup)),
      page_(builtin_page_template()),
      recorded_paths_(std::make_unique<RecordedPaths>()) {
    while (!setup_.base.empty() && setup_.base.back() == '/') setup_.base.pop_back();
}

WebRequest WebSite::request_of(const QueryParameters& parameters) const {
    WebRequest request = read_web_request(parameters);
    // What counts is whether p is there, not whether it names anything: an empty p asks for no
    // properties, a missing one takes those of the setup.
    if (!parameters.count("p")) request.properties = setup_.properties;
    return request;
}

WebResponse WebSite::answer(const std::string& path, const QueryParameters& parameters) const {
    // Paths are compared whole, so "/doc/" is not "/doc" and gets the 404.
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
    content.base = setup_.base;
    // Stands outside the try block because the content points to it until the page is rendered.
    WebAnswer answer;
    try {
        content.request = request_of(parameters);
        // A q that is present but empty still runs a search and gets its answer or failure; only a
        // missing q gives the plain page with the served indexes.
        if (parameters.count("q")) {
            content.searched = true;
            answer = web_search(settings_, setup_.index_files, content.request);
            content.answer = &answer;
        } else {
            content.indexes = served_indexes(setup_.index_files);
        }
        response.body = render_search_page(page_, content);
    } catch (const WebError& error) {
        // The content points to the caught error, so the page must be rendered inside this
        // handler. If reading the request failed, the content still has the default request and
        // the box is empty; if the search failed, the query is shown again.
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
        // The request is read inside the try block, so a bad parameter is reported as JSON too.
        // Unlike the page, a missing q is searched as an empty query.
        response.body = answer_json(web_search(settings_, setup_.index_files, request_of(parameters)));
    } catch (const WebError& error) {
        response.status = error.status();
        response.body = error_json(error);
    }
    return response;
}

// A served document runs nothing on the site's origin: the sandbox gives it
// an origin of its own, without scripts.
WebResponse WebSite::document(const QueryParameters& parameters) const {
    // A missing path is passed on as an empty one. The recorded paths are one object handed to
    // every call, so they outlast a single request.
    ServedDocument document = serve_document(setup_.index_files, parameter(parameters, "path"), *recorded_paths_);
    WebResponse response;
    response.status = document.status;
    // Only a 200 takes the document's own type and bytes; the rest get a plain sentence, with 413
    // the one status told apart.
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

// Used both by the server's refused routes and by cgi_answer; HTTP asks a 405 to name the allowed
// methods in Allow.
WebResponse method_not_allowed() {
    return WebResponse{405, TEXT_TYPE, "Only GET and HEAD are answered.\n", {{"Allow", "GET, HEAD"}}};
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
    // Unlisted codes from 500 up share the text of 500, and the others read "Error".
    default: return status >= 500 ? "Internal Server Error" : "Error";
    }
}

std::string cgi_answer(const WebSite& site, const std::string& method, const std::string& path,
                       const std::string& query_string) {
    WebResponse response;
    if (method == "GET" || method == "HEAD") {
        QueryParameters parameters;
        // Fills the same kind of map that the server hands over as request.params, so both ways
        // reach the site with equal parameters. The function is in the library's internal
        // namespace, so check it when the library is updated.
        httplib::detail::parse_query_text(query_string, parameters);
        response = site.answer(path.empty() ? "/" : path, parameters);
    } else {
        response = method_not_allowed();
    }
    // CGI passes the status as a header line of its own, and the blank line further down ends the
    // headers.
    std::string text = "Status: " + std::to_string(response.status) + " " + status_reason(response.status) + "\r\n";
    text += "Content-Type: " + response.content_type + "\r\n";
    text += "X-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    text += "\r\n";
    // HEAD does the full work of a GET, so the status and headers agree, and only the body is held
    // back.
    if (method != "HEAD") text += response.body;
    return text;
}

}  // namespace fyndo
