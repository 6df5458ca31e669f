// web/web_page.h — the search page of GET /, made on the server from the
// template src/web/page.html (built into the program): the query box, the
// structure choices, the hits of one page with next and previous links, a
// plain sentence for a failure, the served index files at the foot.
#pragma once

#include "web/web_search.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fyndo {

// The template's parts by name.  A part's {{field}} is replaced by the
// field's text, which the caller has escaped; a field not given is left
// empty.
class PageTemplate {
public:
    explicit PageTemplate(std::string_view text);
    using Fields = std::vector<std::pair<std::string, std::string>>;
    // Throws std::out_of_range for a part the template lacks.
    std::string fill(const std::string& part, const Fields& fields) const;

private:
    std::map<std::string, std::string> parts_;
};

// The text of src/web/page.html as built into the program.
std::string_view builtin_page_template();

// What the page shows: the request as read (its query echoed in the box),
// and either nothing more (no query asked), the answer, or the failure.
struct PageContent {
    WebRequest request;
    bool searched = false;
    const WebAnswer* answer = nullptr;
    const WebError* error = nullptr;
    std::vector<IndexHeader> indexes;  // shown at the foot when there is no answer
    std::string base;  // the prefix of the site's paths ("" when it stands at the root)
    std::string script;  // the address of the page's script; empty: none
};

std::string render_search_page(const PageTemplate& page, const PageContent& content);

// The link of a hit: its URL for a crawled page (http or https only), else
// the site's /doc address of the path (below `base`).
std::string hit_link(const std::string& base, const std::string& path);

}  // namespace fyndo
