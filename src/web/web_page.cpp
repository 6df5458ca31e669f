// web/web_page.cpp — the search page from its template.
#include "web/web_page.h"

#include "web/page_template.h"
#include "web/web_text.h"

#include <stdexcept>

namespace fyndo {

namespace {

// Turns a request and its answer, or its failure, into the HTML of the search page. A PageTemplate
// cuts the template at its part marks into named pieces; the render functions fill the small
// pieces first (property, hit, page link) and hand the finished HTML as fields to the larger ones,
// ending with "page". Filling does no escaping, so plain text must be escaped exactly once, where
// it first enters a field, and finished HTML must not be escaped again.
constexpr std::string_view PART_MARK = "<!-- part: ";

// "1 byte", "980 bytes", "12.5 KB", "3.0 MB".
std::string size_text(long long size) {
    // Below 1024 the exact number of bytes is shown, with the singular for 1 only.
    if (size < 1024) return std::to_string(size) + (size == 1 ? " byte" : " bytes");
    const char* unit = " KB";
    // Whole-number arithmetic in tenths, cut off rather than rounded: 12800 bytes give 125 tenths,
    // shown as "12.5 KB".
    long long tenths = size * 10 / 1024;
    // 10240 tenths are 1024.0 KB, where megabytes begin: 1048575 bytes show as "1023.9 KB",
    // 1048576 as "1.0 MB". The tenths are computed again from the bytes so that nothing is lost by
    // dividing twice.
    if (tenths >= 10240) {
        tenths = size * 10 / (1024 * 1024);
        unit = " MB";
    }
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + unit;
}

// The query string of a page of the same search starting at `start`.
std::string page_address(const std::string& base, const WebRequest& request, long start) {
    // Each value is URL-encoded here, but the "&" between the parameters is left bare, so the
    // caller must still escape the whole address for HTML.
    std::string address = base + "/?q=" + url_encode(request.query);
    if (!request.structures.empty()) address += "&t=" + url_encode(request.structures);
    if (!request.properties.empty()) {
        std::string names;
        // Joined by spaces because read_web_request splits the value of "p" at spaces.
        for (const std::string& name : request.properties) names += (names.empty() ? "" : " ") + name;
        address += "&p=" + url_encode(names);
    }
    // Values equal to the default are left out, which keeps the address short; the reader of the
    // request fills them in again.
    if (request.count != DEFAULT_PAGE_HITS) address += "&n=" + std::to_string(request.count);
    if (start > 0) address += "&start=" + std::to_string(start);
    return address;
}

std::string render_hits(const PageTemplate& page, const std::string& base, const WebAnswer& answer) {
    std::string hits;
    for (const WebHit& hit : answer.hits) {
        std::string properties;
        std::string items;
        // Properties without a value get no row, and when no row is left the whole properties
        // block is dropped instead of standing empty.
        for (const auto& [name, value] : hit.properties)
            if (!value.empty())
                items += page.fill("property", {{"name", html_escape(name)}, {"value", html_escape(value)}});
        if (!items.empty()) properties = page.fill("properties", {{"items", items}});
        // A document without a title is shown under its path.
        const std::string& shown = hit.title.empty() ? hit.path : hit.title;
        const std::string link =
            !hit.link.empty() ? hit.link : hit_link(base, hit.record_path.empty() ? hit.path : hit.record_path);
        // The excerpt goes in as it is: excerpt_html has already escaped its text and added the
        // <mark> tags, which a second escaping would show as text. The percentage is the rank
        // divided by ten, rounded to the nearest: 984 gives 98 and 985 gives 99.
        hits += page.fill("hit", {{"link", html_escape(link)},
                                  {"excerpt", hit.excerpt.empty() ? "" : page.fill("excerpt", {{"html", hit.excerpt}})},
                                  {"title", html_escape(shown)},
                                  {"path", html_escape(hit.path)},
                                  {"size", html_escape(size_text(hit.size))},
                                  {"rank", std::to_string(hit.rank)},
                                  {"percent", std::to_string((hit.rank + 5) / 10)},
                                  {"properties", properties}}) +
                "\n";
    }
    return hits;
}

std::string render_results(const PageTemplate& page, const std::string& base, const WebRequest& request,
                           const WebAnswer& answer) {
    // The test is on the total, not on the hits of this page: a page beyond the last hit has no
    // hits either but is handled further down.
    if (answer.total == 0) {
        // The query comes from the request and may hold bytes that are not UTF-8, so it is
        // converted before it is escaped.
        std::string text = "No documents match \xe2\x80\x9c" + html_escape(as_utf8(request.query)) + "\xe2\x80\x9d.";
        if (answer.too_common) text += " A word of the query is too common to be searched; try a rarer one.";
        return page.fill("message", {{"text", text}});
    }
    // The start counts from 0 and the shown numbers from 1: start 20 with 10 hits reads "results
    // 21-30".
    const long first = answer.start + 1;
    const long last = answer.start + static_cast<long>(answer.hits.size());
    std::string summary;
    // A start past the last hit comes here. Without this case a start of 100 would read "results
    // 101-100".
    if (answer.hits.empty())
        summary = "No results on this page: there are " + std::to_string(answer.total) + ".";
    else if (first == last)
        summary = "result " + std::to_string(first) + " of " + std::to_string(answer.total);
    else
        summary = "results " + std::to_string(first) + "-" + std::to_string(last) + " of " +
                  std::to_string(answer.total);
    std::string previous, next;
    if (answer.start > 0) {
        // Held at 0 when less than a full page lies before: start 5 with 10 hits to a page leads
        // back to 0, not to -5.
        const long start = answer.start > request.count ? answer.start - request.count : 0;
        previous = page.fill("page link", {{"link", html_escape(page_address(base, request, start))},
                                           {"rel", "prev"},
                                           {"text", "\xe2\x80\xb9 previous"}});
    }
    // `last` is also the number of hits up to the end of this page, so when it equals the total
    // there is no next link.
    if (last < answer.total) {
        next = page.fill("page link", {{"link", html_escape(page_address(base, request, answer.start + request.count))},
                                       {"rel", "next"},
                                       {"text", "next \xe2\x80\xba"}});
    }
    std::string pager;
    if (!previous.empty() || !next.empty()) pager = page.fill("pager", {{"previous", previous}, {"next", next}});
    return page.fill("results", {{"summary", summary},
                                 {"first", std::to_string(first)},
                                 {"hits", render_hits(page, base, answer)},
                                 {"pager", pager}});
}

// One line for each served index file: its name, description, counts and date.
std::string render_footer(const PageTemplate& page, const std::vector<IndexHeader>& indexes) {
    std::string footer;
    for (const IndexHeader& index : indexes) {
        std::string text;
        // The outer loop runs over the wanted names, so the footer has this order whatever the
        // order of the header lines.
        for (const char* field : {"Name", "Description", "Counts", "Indexed on"}) {
            for (const auto& [name, value] : index.fields) {
                // The two values in parentheses stand for a name or description that is not set
                // and would tell the reader nothing.
                if (name != field || value.empty() || value == "(no name)" || value == "(no description)")
                    continue;
                if (!text.empty()) text += " \xc2\xb7 ";
                text += html_escape(value);
            }
        }
        // An index with none of these fields is still listed, by its file name.
        if (text.empty()) text = html_escape(index.file);
        footer += page.fill("index", {{"text", text}});
    }
    return footer;
}

}  // namespace

// Reads the template line by line. A mark line selects the part that receives the lines after it;
// lines before the first mark belong to no part and are dropped. A name marked twice goes on
// filling the same part.
PageTemplate::PageTemplate(std::string_view text) {
    std::string* part = nullptr;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // The newline stays with its line, so parts keep their line breaks. The last line may have
        // none.
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        if (line.compare(0, PART_MARK.size(), PART_MARK) == 0) {
            const std::size_t close = line.find(" -->");
            // The entry is made even when no line follows, so fill finds an empty part instead of
            // throwing. The pointer stays good while more parts are added, since a std::map does
            // not move its elements.
            part = &parts_[std::string(line.substr(PART_MARK.size(), close - PART_MARK.size()))];
        } else if (part) {
            part->append(line);
        }
    }
}

// Copies the part in one pass, replacing fields as it meets them. Inserted values are not searched
// again, so a query that contains "{{body}}" is shown as typed and does not pull in another field.
std::string PageTemplate::fill(const std::string& part, const Fields& fields) const {
    const std::string& text = parts_.at(part);
    std::string filled;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find("{{", at);
        const std::size_t close = open == std::string::npos ? open : text.find("}}", open + 2);
        // No complete field is left; the rest of the text, an unclosed "{{" included, is copied
        // after the loop.
        if (close == std::string::npos) break;
        filled.append(text, at, open - at);
        const std::string name = text.substr(open + 2, close - open - 2);
        for (const auto& [field, value] : fields) {
            // The first field of that name wins. When none matches nothing is added, and the
            // placeholder disappears.
            if (field == name) {
                filled += value;
                break;
            }
        }
        at = close + 2;
    }
    if (at < text.size()) filled.append(text, at, std::string::npos);
    // A part ends with its line's newline; a field's value has none of its own.
    if (!filled.empty() && filled.back() == '\n' && part != "page") filled.pop_back();
    return filled;
}

std::string_view builtin_page_template() { return PAGE_TEMPLATE; }

// Only a web address is used as a link directly. Everything else becomes the encoded value of
// "path", so a recorded path cannot bring a scheme of its own into the page.
std::string hit_link(const std::string& base, const std::string& path) {
    if (is_web_address(path)) return path;
    return base + "/doc?path=" + url_encode(path);
}

// Fills the form from the request, then chooses the body: a failure goes before an answer, and
// with neither the page has only the form and the footer.
std::string render_search_page(const PageTemplate& page, const PageContent& content) {
    const WebRequest& request = content.request;
    std::string choices;
    for (const StructureChoice& choice : STRUCTURE_CHOICES) {
        const bool checked = request.structures.find(choice.letter) != std::string::npos;
        choices += page.fill("choice", {{"letter", std::string(1, choice.letter)},
                                        {"checked", checked ? " checked" : ""},
                                        {"label", choice.label}});
    }
    // The form sends these along, so a new search keeps the property names and the page size. The
    // start is not among them: a new search begins at its first hit.
    std::string hidden;
    if (!request.properties.empty()) {
        std::string names;
        for (const std::string& name : request.properties) names += (names.empty() ? "" : " ") + name;
        hidden += page.fill("hidden", {{"name", "p"}, {"value", html_escape(names)}});
    }
    if (request.count != DEFAULT_PAGE_HITS)
        hidden += page.fill("hidden", {{"name", "n"}, {"value", std::to_string(request.count)}});
    std::string body, footer;
    if (content.error) {
        body = page.fill("message", {{"text", html_escape(content.error->message())}});
    } else if (content.answer) {
        body = render_results(page, content.base, request, *content.answer);
        footer = render_footer(page, content.answer->indexes);
    } else {
        footer = render_footer(page, content.indexes);
    }
    // Escaped once here and used both in the title and in the query box.
    const std::string query = html_escape(as_utf8(request.query));
    const std::string title = query.empty() ? "Search" : query + " \xe2\x80\x93 Search";
    return page.fill("page", {{"title", title},
                              {"home", html_escape(content.base) + "/"},
                              {"api", html_escape(content.base) + "/api/search"},
                              {"script", content.script.empty()
                                             ? std::string()
                                             : page.fill("script", {{"address", html_escape(content.script)}})},
                              {"query", query},
                              {"choices", choices},
                              {"hidden", hidden},
                              {"body", body},
                              {"footer", footer}});
}

}  // namespace fyndo
