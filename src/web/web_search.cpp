// web/web_search.cpp — the request, the merged answer and its failures.
#include "web/web_search.h"

#include "engine/fyndo.h"
#include "vocabulary/word_records.h"
#include "search/properties.h"
#include "web/web_excerpt.h"
#include "web/web_text.h"

#include <algorithm>
#include <memory>
#include <atomic>
#include <system_error>
#include <thread>
#include <cstdlib>

namespace fyndo {

// Reads a web request, runs the search over all index files and makes one page of hits from it,
// with excerpts. Parameters are decoded and checked first; web_search then merges the files' hits
// by rank, and a failure at any of these steps is thrown as a WebError with an HTTP status.
// Excerpts are a separate step after that: excerpt_queries makes one query for each file, and
// add_excerpts shares the hits among threads. A hit's index number ties it to its file's header,
// words and excerpt query, so these lists must keep the same order.
const StructureChoice STRUCTURE_CHOICES[6] = {
    {'t', STRUCT_TITLE, "titles"},        {'h', STRUCT_HEADING, "headings"}, {'e', STRUCT_EMPHASIS, "emphasized"},
    {'B', STRUCT_BODY, "body"},           {'H', STRUCT_HEAD, "head"},        {'c', STRUCT_COMMENT, "comments"},
};

namespace {

WebError bad_request(const std::string& message) { return WebError(400, "bad_request", message); }

// A count from the query string: digits only, small enough to hold.
long read_count(const std::string& name, const std::string& value) {
    // At most nine digits, so the value is no more than 999999999 and fits a long of 32 bits. The
    // digit test refuses a minus sign, so a count is never negative.
    if (value.empty() || value.size() > 9 || !std::all_of(value.begin(), value.end(), [](char c) {
            return c >= '0' && c <= '9';
        }))
        throw bad_request("The value of \"" + name + "\" must be a whole number.");
    return std::strtol(value.c_str(), nullptr, 10);
}

// Case matters: 'h' is headings and 'H' is the head. A letter not in the table gives a null
// pointer.
const StructureChoice* structure_choice(char letter) {
    for (const StructureChoice& choice : STRUCTURE_CHOICES)
        if (choice.letter == letter) return &choice;
    return nullptr;
}

// "# Name: value" as ("Name", "value") added to fields; lines of another
// form (the format line, an empty "#") are left out.
void add_header_field(std::string line, std::vector<std::pair<std::string, std::string>>& fields) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 2, "# ") != 0) return;
    // The first ": " after the "# " ends the name, so the value may hold more of them: "# Name: a:
    // b" gives "Name" and "a: b". A colon at position 2 would mean an empty name.
    const std::size_t colon = line.find(": ", 2);
    if (colon == std::string::npos || colon == 2) return;
    fields.emplace_back(readable_text(line.substr(2, colon - 2)), readable_text(line.substr(colon + 2)));
}

}  // namespace

// Joins the bits of the letters: "th" gives STRUCT_TITLE | STRUCT_HEADING. Unknown letters add
// nothing, and when no bit is set STRUCT_FILE is used.
int structure_filter(const std::string& letters) {
    int filter = 0;
    for (char letter : letters)
        if (const StructureChoice* choice = structure_choice(letter)) filter |= choice->bit;
    return filter == 0 ? STRUCT_FILE : filter;
}

// Splits first and decodes afterwards, so an encoded "&" or "=" (%26, %3D) stays part of its name
// or value.
QueryParameters parse_query_string(std::string_view text) {
    QueryParameters parameters;
    for (const std::string& pair : split_text(text, '&')) {
        // Only the first "=" separates: "q=a=b" has the value "a=b". Without one the whole pair is
        // the name and the value is empty.
        const std::size_t equals = pair.find('=');
        std::string name = percent_decode(std::string_view(pair).substr(0, equals), true);
        if (name.empty()) continue;
        parameters.emplace(std::move(name),
                           equals == std::string::npos ? std::string()
                                                       : percent_decode(std::string_view(pair).substr(equals + 1), true));
    }
    return parameters;
}

// Checks each parameter as it is read and throws a WebError for the first bad value. Names it does
// not know are passed over.
WebRequest read_web_request(const QueryParameters& parameters) {
    WebRequest request;
    for (const auto& [name, value] : parameters) {
        if (name == "q") {
            if (value.size() > MAX_QUERY_BYTES)
                throw WebError(400, "query_too_long",
                               "The query is longer than " + std::to_string(MAX_QUERY_BYTES) + " bytes.");
            // Several "q" parameters make one query, joined by spaces.
            if (!request.query.empty()) request.query += ' ';
            request.query += value;
        } else if (name == "t") {
            for (char letter : value) {
                if (!structure_choice(letter))
                    throw bad_request(std::string("\"") + letter + "\" is not a structure letter (t, h, e, B, H, c).");
                // A letter given twice is kept once, which also keeps the page links from growing.
                if (request.structures.find(letter) == std::string::npos) request.structures += letter;
            }
        } else if (name == "p") {
            for (std::string& property : split_text(value, ' ')) {
                // Tested before each name is added, so the limit holds over all "p" parameters
                // together.
                if (request.properties.size() >= MAX_DISPLAY_PROPERTIES)
                    throw bad_request("At most " + std::to_string(MAX_DISPLAY_PROPERTIES) +
                                      " properties can be shown.");
                request.properties.push_back(std::move(property));
            }
        } else if (name == "start") {
            request.start = read_count(name, value);
        } else if (name == "e") {
            if (value != "0" && value != "1") throw bad_request("The value of \"e\" must be 0 or 1.");
            request.excerpts = value == "1";
        } else if (name == "n") {
            request.count = read_count(name, value);
            if (request.count < 1 || request.count > MAX_PAGE_HITS)
                throw WebError(400, "bad_page_size",
                               "A page holds 1 to " + std::to_string(MAX_PAGE_HITS) + " hits.");
        }
    }
    // Each "q" was tested alone; two that pass may be too long once joined, so the whole is tested
    // again.
    if (request.query.size() > MAX_QUERY_BYTES)
        throw WebError(400, "query_too_long",
                       "The query is longer than " + std::to_string(MAX_QUERY_BYTES) + " bytes.");
    return request;
}

// Turns the way a search ended into a status and a sentence for the reader. The 400 and 422
// answers are for queries the user can change; the 500 and 503 ones concern the index or the
// search itself. Text taken from the search is made UTF-8, since it ends up in the page or in
// JSON.
WebError answer_error(const SearchAnswer& answer) {
    switch (answer.ending) {
    case Error::Cause::no_search_words:
        return WebError(400, "no_query", "Type one or more words to search for.");
    case Error::Cause::all_words_too_common:
        return WebError(422, "too_common",
                        "All the words of the query are too common to be useful; add a rarer word.");
    case Error::Cause::unknown_meta_name:
        return WebError(400, "unknown_meta_name", "The query searches a field \"" + as_utf8(answer.ending_subject) +
                                                      "\" that the index does not have.");
    case Error::Cause::index_unopened: {
        std::string message = "An index file could not be opened";
        // Only the first failure is named, even when several files could not be opened.
        if (!answer.open_failures.empty()) message += " (" + as_utf8(answer.open_failures.front()) + ")";
        return WebError(503, "index_unavailable", message + ".");
    }
    case Error::Cause::unknown_format:
    case Error::Cause::damaged_index:
        return WebError(500, "damaged_index", "An index file is damaged; the search cannot go on.");
    case Error::Cause::no_documents:
        return WebError(503, "empty_index", "The index holds no documents yet.");
    default:
        return WebError(500, "search_failed", "The search failed: " + as_utf8(answer.error_line));
    }
}

// Reads the headers without a search, for a page that has no answer. A file that gives no header
// lines is left out, so positions in this list need not match those in `index_files`.
std::vector<IndexHeader> served_indexes(const StringList& index_files) {
    std::vector<IndexHeader> indexes;
    for (const std::string& file : index_files) {
        const StringList lines = index_header_lines(file);
        if (lines.empty()) continue;
        IndexHeader header;
        header.file = as_utf8(file);
        for (const std::string& line : lines) add_header_field(line, header.fields);
        indexes.push_back(std::move(header));
    }
    return indexes;
}

// Runs the request over all files and builds the answer for one page. Excerpts are not made here;
// the hits come back without them.
WebAnswer web_search(const Settings& settings, const StringList& index_files, const WebRequest& request,
                     KeptIndexes* kept) {
    SearchRequest search;
    search.query = request.query;
    search.index_files = index_files;
    search.structure_filter = structure_filter(request.structures);
    search.display_properties = request.properties;
    // Only the first start + count hits of each file can be on the page.
    search.max_hits_per_index = request.start + request.count;
    SearchAnswer found;
    try {
        // A search can fail in two ways: by throwing an Error, handled here, or by returning an
        // answer with an error line, handled after the try block.
        found = Searcher(settings, kept).run(search);
    } catch (const Error& error) {
        if (error.cause() == Error::Cause::unknown_property)
            throw WebError(400, "unknown_property",
                           "The index has no property \"" + as_utf8(error.subject()) + "\".");
        throw WebError(500, "search_failed", "The search failed: " + as_utf8(error.message()));
    }
    if (!found.error_line.empty()) throw answer_error(found);

    WebAnswer answer;
    answer.start = request.start;
    // The hits of all files in one list by rank (a file's come in its
    // order); only those of the page are made web hits.
    struct Placed {
        int rank;
        std::size_t index;
        // Points into `found`, which must stay unchanged until the page's hits are made.
        const Hit* hit;
    };
    std::vector<Placed> placed;
    for (std::size_t index = 0; index < found.indexes.size(); ++index) {
        const IndexAnswer& part = found.indexes[index];
        IndexHeader header;
        header.file = as_utf8(part.name);
        for (const std::string& line : part.header_lines) add_header_field(line, header.fields);
        answer.indexes.push_back(std::move(header));
        WebAnswer::IndexWords words;
        for (const std::string& word : part.search_words) {
            if (!words.query.empty()) words.query += ' ';
            words.query += word;
        }
        words.query = as_utf8(words.query);
        // The query shown is that of the first file that has any words; each file's own words are
        // kept for its excerpts.
        if (answer.query.empty()) answer.query = words.query;
        if (part.word_too_common) answer.too_common = true;
        words.mode = index_mode_of_header(part.header_lines);
        // The prefix is 20 characters long, so position 20 is the first of the value; a "0" there
        // means the index is not stemmed.
        for (const std::string& line : part.header_lines)
            if (line.compare(0, 20, "# Stemming Applied: ") == 0 && line.compare(20, 1, "0") != 0) words.stemmed = true;
        // Pushed once for each file, as its header was, so the hit's index number is good for both
        // lists.
        answer.words.push_back(std::move(words));
        // The total adds the files' full hit counts, which may be larger than the number of hits
        // they returned.
        answer.total += static_cast<long>(part.hit_count);
        for (const Hit& hit : part.hits) placed.push_back(Placed{hit.rank, index, &hit});
    }
    // Highest rank first. A stable sort keeps hits of equal rank in file order, and within a file
    // in the order the search gave, so pages of the same search do not shuffle them.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.rank > b.rank; });
    // A start beyond the list is brought back to its end, which gives an empty page rather than
    // reading past it: with 30 hits placed and start 100, first and last are both 30.
    const std::size_t first = static_cast<std::size_t>(std::min<long>(request.start, static_cast<long>(placed.size())));
    // The last page may be short: start 20 with 10 to a page and 25 hits placed takes 20 to 24.
    const std::size_t last = std::min(placed.size(), first + static_cast<std::size_t>(request.count));
    for (std::size_t i = first; i < last; ++i) {
        const Hit& hit = *placed[i].hit;
        const IndexAnswer& part = found.indexes[placed[i].index];
        const RecordFields fields = record_fields(hit.record_line);
        WebHit web_hit;
        web_hit.rank = hit.rank;
        web_hit.path = readable_text(fields.path);
        // The path as the record has it is kept beside the readable one: the link must name the
        // document exactly, while the other is for display.
        web_hit.record_path = fields.path;
        web_hit.title = readable_text(fields.title);
        web_hit.size = std::strtoll(fields.size.c_str(), nullptr, 10);
        // Names and values are paired by position, up to the end of the shorter list.
        for (std::size_t p = 0; p < hit.properties.size() && p < part.property_names.size(); ++p)
            web_hit.properties.emplace_back(as_utf8(part.property_names[p]), readable_text(hit.properties[p]));
        web_hit.index = placed[i].index;
        answer.hits.push_back(std::move(web_hit));
    }
    return answer;
}

// Makes one query for each file, in the order of answer.words, so that a hit's index number finds
// its own. Each gets settings of its own, changed to the encoding, accents and stemming the index
// was made with, because document words must be finished as that index's words were.
std::vector<ExcerptQuery> excerpt_queries(const Settings& settings, const WebAnswer& answer) {
    std::vector<ExcerptQuery> queries;
    for (const WebAnswer::IndexWords& words : answer.words) {
        ExcerptQuery query{settings, words.query};
        query.settings.document_encoding = words.mode.encoding;
        query.settings.ignore_accents = words.mode.accents_ignored;
        query.settings.stemming_language = words.mode.stemming_language;
        // Stemming is only switched on here; without it the caller's setting stands.
        if (words.stemmed) query.settings.use_stemming = true;
        queries.push_back(std::move(query));
    }
    return queries;
}

// Fills in the hits' excerpts, with several threads taking hits from one shared counter. It
// returns only when no thread works on the hits any more. Hits not reached within the budget keep
// the excerpt they had.
void add_excerpts(std::vector<WebHit>& hits, const std::vector<ExcerptQuery>& queries, ExcerptTexts& texts,
                  std::chrono::steady_clock::duration budget, ExcerptHelpers* helpers) {
    // One matcher for each file with hits on the page.
    std::vector<std::unique_ptr<ExcerptMatcher>> matchers(queries.size());
    for (const WebHit& hit : hits) {
        // The matcher is made at the first hit of a file and shared by the others. It stays null
        // when the query leaves no words to mark, and the hits of that file are then skipped.
        if (hit.index >= queries.size() || matchers[hit.index]) continue;
        const StringList words = excerpt_words(queries[hit.index].words);
        // The matcher keeps a reference to these settings, so `queries` must outlive it.
        if (!words.empty()) matchers[hit.index] = std::make_unique<ExcerptMatcher>(queries[hit.index].settings, words);
    }
    const auto began = std::chrono::steady_clock::now();
    // The largest documents first: the page waits for the slowest thread,
    // which a large document taken last would make.
    std::vector<std::size_t> order(hits.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Sorts positions, not hits: the page keeps its order by rank.
    std::stable_sort(order.begin(), order.end(),
                     [&hits](std::size_t a, std::size_t b) { return hits[a].size > hits[b].size; });
    // Each increment gives out a position once, so no two threads write to the same hit and the
    // list needs no lock.
    std::atomic<std::size_t> next{0};
    const std::function<void()> work = [&] {
        for (std::size_t taken = next++; taken < order.size(); taken = next++) {
            const std::size_t i = order[taken];
            // Tested before a document is begun, not during it, so one already started is finished
            // and the time spent can exceed the budget.
            if (std::chrono::steady_clock::now() - began >= budget) return;
            if (hits[i].index >= matchers.size() || !matchers[hits[i].index]) continue;
            const ExcerptMatcher& matcher = *matchers[hits[i].index];
            // The start of the document first: where it holds a passage with
            // every word, the rest is not read.
            std::string text;
            Excerpt excerpt;
            // A new scan for each document, kept through its longer reads so that only the added
            // text is searched for words.
            ExcerptScan scan(matcher);
            bool whole = false, complete = false;
            // Reads up to 16 KB, then 64 KB, then 256 KB, and stops early once a passage holds
            // every query word or the document has ended.
            for (std::size_t limit = EXCERPT_FIRST_BYTES; !complete && !whole && limit <= EXCERPT_READ_BYTES; limit *= 4) {
                // When the text cannot be had, the excerpt of the shorter read before it, if there
                // was one, is used.
                if (!texts.text_of(hits[i], limit, text, whole)) break;
                // After the largest read no more text will come, so it counts as whole and a word
                // at its end is taken too.
                excerpt = scan.excerpt(text, whole || limit == EXCERPT_READ_BYTES, &complete);
            }
            texts.done(hits[i]);
            hits[i].excerpt = excerpt_html(excerpt);
        }
    };
    // The page's hits shared among a few threads: one answer waits for the
    // slowest document, not for all of them in turn.
    const std::size_t threads = std::min(hits.size(), EXCERPT_THREADS);
    if (helpers) return helpers->share(work, threads > 0 ? threads - 1 : 0);
    std::vector<std::thread> started;
    try {
        for (std::size_t i = 1; i < threads; ++i) started.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones there do the work.
    }
    work();
    // The threads use this function's local variables, so all must have ended before it returns.
    for (std::thread& thread : started) thread.join();
}

// A piece of work offered to the helpers: run by those that take it while
// it is open; closed by its caller once its own run has ended.
struct ExcerptHelpers::Job {
    // Belongs to the caller of share and may be used only while the job is open or a helper is
    // counted in `running`.
    const std::function<void()>* work;
    // This and `running` are read and changed only with the helpers' mutex held.
    bool closed = false;
    // Counts the helpers inside the work; the caller's own run is not counted.
    std::size_t running = 0;
    std::condition_variable ended;
};

ExcerptHelpers::ExcerptHelpers(std::size_t threads) {
    try {
        for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { serve(); });
    } catch (const std::system_error&) {
        // Fewer helpers: the callers do more of the work themselves.
    }
}

ExcerptHelpers::~ExcerptHelpers() {
    {
        // The flag is set under the mutex so that a helper that has just tested it, but does not
        // sleep yet, cannot miss the wake-up and leave the join waiting for ever.
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// The loop of each helper: sleep until a job is offered or the end has come, take one, run it. The
// mutex is held throughout except while the work itself runs.
void ExcerptHelpers::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !offered_.empty(); });
        // Tested before the queue, so at the end jobs still offered are left; their callers do the
        // work in their own run.
        if (ending_) return;
        // The shared pointer keeps the job alive even when its caller has returned and this was
        // its last queue entry.
        const std::shared_ptr<Job> job = std::move(offered_.front());
        offered_.pop_front();
        // The caller has finished and its function may be gone, so the entry is dropped without
        // touching `work`.
        if (job->closed) continue;
        // Counted under the same lock as the test of `closed`: either share sees this helper and
        // waits for it, or the helper sees the job closed.
        ++job->running;
        // Without unlocking, the helpers would run one after another and share could not offer or
        // close jobs.
        lock.unlock();
        (*job->work)();
        lock.lock();
        if (--job->running == 0) job->ended.notify_all();
    }
}

// Runs `work` in the calling thread and in up to `helpers` others at the same time. The work must
// divide itself between its runs, as add_excerpts does with its counter, and must be complete even
// when no helper takes part.
void ExcerptHelpers::share(const std::function<void()>& work, std::size_t helpers) {
    const auto job = std::make_shared<Job>();
    job->work = &work;
    helpers = std::min(helpers, threads_.size());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The same job is queued once for each helper wanted; each entry allows one more run of
        // it.
        for (std::size_t i = 0; i < helpers; ++i) offered_.push_back(job);
    }
    for (std::size_t i = 0; i < helpers; ++i) wake_.notify_one();
    work();
    // Helpers that have not taken the job yet leave it; those running it
    // are waited for, since it reads the caller's data.
    std::unique_lock<std::mutex> lock(mutex_);
    // Entries still in the queue stay there; serve throws them away when it meets them.
    job->closed = true;
    // Returns at once when no helper is running. Otherwise the wait releases the mutex, which the
    // helpers need to count themselves out.
    job->ended.wait(lock, [&job] { return job->running == 0; });
}

}  // namespace fyndo
