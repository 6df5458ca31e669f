// web/web_site.h — what fyndo-web answers, whatever carries the request:
// the routes GET /, GET /api/search and GET /doc over the served index
// files.  The HTTP server and the CGI mode both hand their requests here.
#pragma once

#include "config/settings.h"
#include "engine/fyndo.h"
#include "support/support.h"
#include "web/web_document.h"
#include "web/web_page.h"
#include "web/web_search.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fyndo {

struct WebResponse {
    int status = 200;
    std::string content_type;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
};

// What a site serves.
struct SiteSetup {
    StringList index_files;
    StringList properties;  // shown when a request names none with p= (fyndo-web -p)
    std::string base;       // the prefix of the site's paths in its links: "" at the root, a CGI program's SCRIPT_NAME
    std::string folder;     // where relative record paths count from (fyndo-web -r); empty: see DocumentStore
    // Threads kept to help make excerpts (the server's); 0: threads are
    // started for each page that needs them (one CGI request).
    std::size_t excerpt_helpers = 0;
};

class WebSite {
public:
    // The settings must outlive the site.
    WebSite(const Settings& settings, SiteSetup setup);

    // The answer to a GET of `path` (percent-decoded, without its query
    // string) with these parameters; an unknown path gets 404.  Safe to
    // call from several threads at once.
    WebResponse answer(const std::string& path, const QueryParameters& parameters) const;
    // The same for a request target as sent: its path percent-decoded, its
    // query string read with parse_query_string.
    WebResponse answer_target(const std::string& target) const;

    // The search of the request with each hit's file, link and excerpt.
    WebAnswer search(const WebRequest& request) const;

    // Sentences on served index files whose documents cannot be found.
    StringList start_warnings() const;

private:
    WebResponse search_page(const QueryParameters& parameters) const;
    WebResponse search_json(const QueryParameters& parameters) const;
    WebResponse document(const std::string& path, const QueryParameters& parameters) const;

    // The request of the parameters, with the site's properties when it names none.
    WebRequest request_of(const QueryParameters& parameters) const;

    const Settings& settings_;
    SiteSetup setup_;
    PageTemplate page_;
    // The documents /doc serves, kept from request to request.
    std::unique_ptr<DocumentStore> documents_;
    // What the searches read of each index file, kept likewise.
    std::unique_ptr<KeptIndexes> kept_;
    std::unique_ptr<ExcerptHelpers> helpers_;  // null without excerpt_helpers
};

// The page's script (src/web/search.js, built into the program).
std::string_view builtin_page_script();

// The answer to a method other than GET and HEAD: 405, with Allow.
WebResponse method_not_allowed();

// The reason phrase of a status this program answers with.
const char* status_reason(int status);

// The whole CGI answer, headers and body, to a request of `method` for
// `path` with the raw query string (HEAD: the headers alone; a method other
// than GET and HEAD: 405).
std::string cgi_answer(const WebSite& site, const std::string& method, const std::string& path,
                       const std::string& query_string);

}  // namespace fyndo
