// web/web_site.cpp — the routes and their answers.
#include "web/web_site.h"

#include "engine/fyndo.h"
#include "web/page_script.h"
#include "web/web_document.h"
#include "web/web_excerpt.h"
#include "web/web_json.h"
#include "web/web_text.h"

#include <map>
#include <mutex>

namespace fyndo {

namespace {

// Turns a decoded path and its query parameters into a complete response, so that the HTTP server
// and the CGI mode share one set of routes. The routing method picks the search page, the JSON
// search, a document or the page script, and both searches run through the same search method,
// which gives each hit its link before excerpts are made. WebError becomes a page or JSON answer
// inside the two search routes; other exceptions pass through to the caller. The document store,
// the kept indexes and the excerpt helpers outlive a request and are shared by concurrent ones,
// while the texts read for excerpts last for one search.
constexpr char JSON_TYPE[] = "application/json; charset=utf-8";
constexpr char HTML_TYPE[] = "text/html; charset=utf-8";
constexpr char TEXT_TYPE[] = "text/plain; charset=utf-8";
// The page runs its own script only and loads nothing from elsewhere.
constexpr char PAGE_POLICY[] =
    "default-src 'none'; script-src 'self'; connect-src 'self'; style-src 'unsafe-inline'; form-action 'self'; "
    "base-uri 'none'; frame-ancestors 'none'";
constexpr char SCRIPT_PATH[] = "/search.js";

// The first value of a parameter, empty when it is missing.
std::string parameter(const QueryParameters& parameters, const std::string& name) {
    const auto found = parameters.find(name);
    return found == parameters.end() ? std::string() : found->second;
}

// The text of a hit's document, read from its file (through its filter).
class DocumentTexts : public ExcerptTexts {
public:
    explicit DocumentTexts(DocumentStore& documents) : documents_(documents) {}
    bool text_of(const WebHit& hit, std::size_t limit, std::string& text, bool& whole) override {
        // Hits that are web addresses, or whose record resolved to no file, have nothing to read
        // here.
        if (hit.file.empty()) return false;
        // Each hit's document is read on from where its last read ended.
        Reading* reading;
        {
            // The lock covers the map alone, so reading files and running filters for different
            // hits can go on in parallel. The entry is then used without the lock, which holds
            // only while one thread at a time works on a given hit.
            std::lock_guard<std::mutex> lock(mutex_);
            reading = &readings_[&hit];
        }
        std::string& bytes = reading->bytes;
        if (documents_.filtered(hit.file)) {
            // A filter runs once for a page, for as much as an excerpt reads.
            if (!filtered_bytes(hit.file, bytes)) return false;
        } else if (!documents_.read_on(hit.file, limit, bytes)) {
            return false;
        }
        // Reaching the limit exactly counts as not whole, because more may follow: with a limit of
        // 4096, 4095 bytes are a whole document and 4096 are not.
        whole = bytes.size() < limit;
        // A filter's output may already be longer than this limit, so it is cut to the limit here
        // and grows from call to call as a plain file's bytes do.
        reading->text.read(std::string_view(bytes).substr(0, std::min(bytes.size(), limit)), whole);
        text = reading->text.text();
        return true;
    }

    // Frees the bytes and text kept for the hit. The pointer taken in text_of dangles after this,
    // so it must follow the last text_of call for the same hit.
    void done(const WebHit& hit) override {
        std::lock_guard<std::mutex> lock(mutex_);
        readings_.erase(&hit);
    }

private:
    // The filter's output for the file, up to EXCERPT_READ_BYTES and one
    // byte, run on the first call for its hit.
    bool filtered_bytes(const std::string& file, std::string& bytes) {
        // Bytes from the first call serve later ones with a larger limit, so the filter isn't
        // started again.
        if (!bytes.empty()) return true;
        return documents_.document_bytes(file, EXCERPT_READ_BYTES + 1, bytes, nullptr) && !bytes.empty();
    }

    // What was read of a hit's document, and its text.
    struct Reading {
        std::string bytes;
        DocumentText text;
    };

    DocumentStore& documents_;
    std::mutex mutex_;
    // Keyed by the hit's address, so the vector of hits must not be reallocated or reordered while
    // excerpts are being made.
    std::map<const WebHit*, Reading> readings_;  // a node each: stays in place
};

}  // namespace

std::string_view builtin_page_script() { return PAGE_SCRIPT; }

// Trailing slashes are taken off the base because each link adds its own leading one: "/cgi/"
// becomes "/cgi" and "/" becomes empty. The store is built from the members rather than the
// parameters, since setup has been moved from by then.
WebSite::WebSite(const Settings& settings, SiteSetup setup)
    : settings_(settings), setup_(std::move(setup)), page_(builtin_page_template()) {
    while (!setup_.base.empty() && setup_.base.back() == '/') setup_.base.pop_back();
    documents_ = std::make_unique<DocumentStore>(settings_, setup_.index_files, setup_.folder);
    kept_ = std::make_unique<KeptIndexes>();
    if (setup_.excerpt_helpers > 0) helpers_ = std::make_unique<ExcerptHelpers>(setup_.excerpt_helpers);
}

StringList WebSite::start_warnings() const { return documents_->unresolved_warnings(); }

WebAnswer WebSite::search(const WebRequest& request) const {
    WebAnswer answer = web_search(settings_, setup_.index_files, request, kept_.get());
    for (WebHit& hit : answer.hits) {
        // A crawled page links to its own address and gets no file, so no excerpt text is read for
        // it.
        if (is_web_address(hit.record_path)) {
            hit.link = hit.record_path;
            continue;
        }
        // The file must be set before the excerpts are made, since text_of reads from it. The link
        // is undone by the document route: "/srv/a b.html" becomes "/doc/srv/a%20b.html", which is
        // decoded and loses its first four characters to give the file again.
        hit.file = documents_->file_of_record(hit.index, hit.record_path);
        hit.link = hit.file.empty() ? hit_link(setup_.base, hit.record_path)
                                    : setup_.base + "/doc" + url_encode_path(hit.file);
    }
    if (request.excerpts) {
        // Local to this search, so whatever was read of the documents is released when the
        // excerpts are finished.
        DocumentTexts texts(*documents_);
        add_excerpts(answer.hits, excerpt_queries(settings_, answer), texts, EXCERPT_PAGE_TIME, helpers_.get());
    }
    return answer;
}

WebResponse WebSite::answer_target(const std::string& target) const {
    const std::size_t question = target.find('?');
    // The target is split at the first '?' before decoding, so an encoded one stays in the path:
    // "/doc/a%3Fb?x=1" asks for "/doc/a?b". A '+' is kept too, as it means a space only in query
    // strings.
    const std::string path = percent_decode(std::string_view(target).substr(0, question), false);
    QueryParameters parameters;
    if (question != std::string::npos) parameters = parse_query_string(std::string_view(target).substr(question + 1));
    return answer(path, parameters);
}

WebRequest WebSite::request_of(const QueryParameters& parameters) const {
    WebRequest request = read_web_request(parameters);
    // A p that is present, even with an empty value, keeps the site's default properties out.
    if (!parameters.count("p")) request.properties = setup_.properties;
    return request;
}

WebResponse WebSite::answer(const std::string& path, const QueryParameters& parameters) const {
    if (path == "/") return search_page(parameters);
    if (path == "/api/search") return search_json(parameters);
    // The slash is part of the comparison so that "/docs" falls through to 404 instead of being
    // taken for a document.
    if (path == "/doc" || path.compare(0, 5, "/doc/") == 0) return document(path, parameters);
    // Browsers may reuse the script for an hour, so a changed script has to work with pages and
    // answers of the previous one for that long.
    if (path == SCRIPT_PATH)
        return WebResponse{200, "text/javascript; charset=utf-8", std::string(builtin_page_script()),
                           {{"Cache-Control", "max-age=3600"}}};
    return WebResponse{404, TEXT_TYPE, "Not found.\n", {}};
}

WebResponse WebSite::search_page(const QueryParameters& parameters) const {
    WebResponse response;
    response.content_type = HTML_TYPE;
    response.headers.emplace_back("Content-Security-Policy", PAGE_POLICY);
    PageContent content;
    content.base = setup_.base;
    content.script = setup_.base + SCRIPT_PATH;
    // Declared outside the try because content keeps a pointer to it, which the rendering in the
    // handler may still follow.
    WebAnswer answer;
    try {
        content.request = request_of(parameters);
        // Without q nothing is searched, and the page describes the served indexes instead. An
        // empty q still counts as a search.
        if (parameters.count("q")) {
            content.searched = true;
            answer = search(content.request);
            content.answer = &answer;
        } else {
            content.indexes = served_indexes(setup_.index_files);
        }
        response.body = render_search_page(page_, content);
    } catch (const WebError& error) {
        // The page is rendered inside the handler because the pointer to the error is valid only
        // until the handler ends. Whatever content held before the throw, such as the request once
        // parsed, is still there for the page.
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
        response.body = answer_json(search(request_of(parameters)));
    } catch (const WebError& error) {
        response.status = error.status();
        response.body = error_json(error);
    }
    return response;
}

// A served document runs nothing on the site's origin: the sandbox gives it
// an origin of its own, without scripts.
WebResponse WebSite::document(const std::string& path, const QueryParameters& parameters) const {
    // Two forms reach a document: "/doc?path=..." names a record's path, and "/doc/..." names a
    // file, whose leading slash is kept by cutting just "/doc".
    ServedDocument document = path == "/doc" ? documents_->serve_record(parameter(parameters, "path"))
                                             : documents_->serve_file(path.substr(4));
    WebResponse response;
    response.status = document.status;
    if (document.status == 200) {
        response.content_type = document.content_type;
        response.body = std::move(document.bytes);
        response.headers.emplace_back("Content-Security-Policy", "sandbox");
    } else {
        // The document's own type applies only to its bytes; each failure is a plain sentence, and
        // any status but 413 gets the not-found one.
        response.content_type = TEXT_TYPE;
        response.body =
            document.status == 413 ? "The document is too large to serve.\n" : "No indexed document has this path.\n";
    }
    return response;
}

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
    // Codes not listed still get a phrase by class: 502 reads as "Internal Server Error" and 418
    // as "Error".
    default: return status >= 500 ? "Internal Server Error" : "Error";
    }
}

// The path must come already percent-decoded, unlike the target given to answer_target; the query
// string is still raw. An empty path, as when the program is called by its bare name, means the
// search page.
std::string cgi_answer(const WebSite& site, const std::string& method, const std::string& path,
                       const std::string& query_string) {
    WebResponse response;
    if (method == "GET" || method == "HEAD") {
        response = site.answer(path.empty() ? "/" : path, parse_query_string(query_string));
    } else {
        response = method_not_allowed();
    }
    std::string text = "Status: " + std::to_string(response.status) + " " + status_reason(response.status) + "\r\n";
    text += "Content-Type: " + response.content_type + "\r\n";
    text += "X-Content-Type-Options: nosniff\r\n";
    for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
    text += "\r\n";
    // HEAD goes through the full GET work and drops the body only here, so its status and headers
    // match those of GET.
    if (method != "HEAD") text += response.body;
    return text;
}

}  // namespace fyndo
