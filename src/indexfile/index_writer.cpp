// indexfile/index_writer.cpp — the section writers of an index file and the
// stored rank.  Outside input (configured word characters, file names,
// titles, META values) never reaches the file in a form its readers would
// misread: such pieces are mended or left out, with a warning to the run's
// listener.
#include "indexfile/index_writer.h"

#include "config/replace_rules.h"
#include "config/settings.h"
#include "indexfile/codec.h"
#include "indexfile/property_records.h"
#include "vocabulary/stop_words.h"
#include "indexing/word_table.h"
#include "support/run_listener.h"
#include "support/support.h"

#include <cmath>
#include <cstring>
#include <ctime>

namespace fyndo {

// The order is the file format: a byte's place here is its group number in the offsets line, so
// moving, adding or dropping one byte misplaces the groups of existing index files. 'a' is 0, '&'
// is 93, '0' is 96 and the last, '}', is 130, which fills the group entries 0 to 130. Capitals of
// the ASCII range are absent and so have no group.
constexpr std::array<unsigned char, INDEX_CHARACTER_COUNT> INDEX_CHARACTER_TABLE = [] {
    std::array<unsigned char, INDEX_CHARACTER_COUNT> table{};
    std::size_t n = 0;
    auto add = [&](unsigned c) { table[n++] = static_cast<unsigned char>(c); };
    auto add_range = [&](unsigned from, unsigned to) {
        for (unsigned c = from; c <= to; ++c) add(c);
    };
    add_range('a', 'z');
    add_range(0xC0, 0xD6);
    for (unsigned c : {0xD8u, 0x8Cu, 0x8Au}) add(c);
    add_range(0xD9, 0xDD);
    for (unsigned c : {0x9Fu, 0xDEu}) add(c);
    add_range(0xE0, 0xF6);
    for (unsigned c : {0xF8u, 0x9Cu, 0x9Au, 0xDFu}) add(c);
    add_range(0xF9, 0xFF);
    for (char c : std::string_view("&#;0123456789_\\|/-+=?!@$%^'\"`~,.<>[]{}")) add(static_cast<unsigned char>(c));
    return table;
}();

namespace {

// The inverse of INDEX_CHARACTER_TABLE, worked out once so that finding a group costs one lookup
// instead of a search.
constexpr std::array<short, 256> INDEX_CHARACTER_POSITIONS = [] {
    std::array<short, 256> positions{};
    // Position 0 is a real group ('a'), so bytes outside the table need a value of their own.
    for (short& position : positions) position = -1;
    for (int i = 0; i < INDEX_CHARACTER_COUNT; ++i)
        positions[INDEX_CHARACTER_TABLE[static_cast<std::size_t>(i)]] = static_cast<short>(i);
    return positions;
}();

}  // namespace

// Gives 0 to 130, or -1 for a byte that starts no group. Callers must test for -1 before they use
// the result as an index into the offsets.
int index_character_position(unsigned char c) { return INDEX_CHARACTER_POSITIONS[c]; }

namespace {

// A record line with its newline must fit the readers' 2000-byte line buffer.
constexpr std::size_t MAX_RECORD_LINE = MAX_LINE_LENGTH;
constexpr int DIAGNOSTIC_VERBOSITY = 4;

// A writer given no listener says nothing.
void warn(RunListener* listener, const std::string& message) {
    if (listener) listener->warning(message, false);
}

// Readers end a word at its first colon and an entry at its first 0 byte.
bool storable_word(std::string_view word) {
    // A word "a:b" would come back as "a" with the rest taken for packed numbers, and a 0 byte
    // inside a word would shift every entry behind it.
    return !word.empty() && word.find(':') == std::string_view::npos && word.find('\0') == std::string_view::npos;
}

// Readers split the stop-word and meta-name lines at white space and keep
// tokens of at most 999 bytes.
bool storable_token(std::string_view token) {
    if (token.empty() || token.size() > MAX_WORD_LENGTH) return false;
    for (char c : token)
        if (c == '\0' || is_space(static_cast<unsigned char>(c))) return false;
    return true;
}

}  // namespace

// Keeps different paths different after escaping. A quote becomes %22, so a path that already
// holds the text %22 must become %2522, and one holding %2522 becomes %252522. A '%' that starts
// no such run stays as it is: "a%20b" and "50%25" are stored unchanged.
std::string stored_path_form(std::string_view path) {
    path = until_zero(path);
    // Whether the text from i on is some "25" and then "22" or "0A": the
    // rest of a '%' that would be read as an escape.
    auto escape_follows = [&](std::size_t i) {
        while (path.compare(i, 2, "25") == 0) i += 2;
        // i moves only past two bytes that matched, so it never exceeds the path's length and
        // compare cannot throw; at the very end it simply finds no match.
        return path.compare(i, 2, "22") == 0 || path.compare(i, 2, "0A") == 0;
    };
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        if (c == '"')
            out += "%22";
        else if (c == '\n')
            out += "%0A";
        else if (c == '%' && escape_follows(i + 1))
            out += "%25";
        else
            out += c;
    }
    return out;
}

namespace {

// A title stands between double quotes on one line: quotes become
// apostrophes and line ends spaces, as the title reader does for HTML titles.
std::string storable_title(std::string_view title) {
    // Each replacement is one byte for one byte, so the length that write_file_record checks
    // afterwards is not affected by it.
    std::string out(until_zero(title));
    for (char& c : out) {
        if (c == '"')
            c = '\'';
        else if (c == '\n')
            c = ' ';
    }
    return out;
}

}  // namespace

std::string index_date_text() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[2000];
    // strftime returns the number of bytes it wrote, 0 if the text did not fit, so the string is
    // built from that count and not from a terminator.
    std::size_t n = std::strftime(buffer, sizeof buffer, "%d/%m/%y %H:%M:%S %Z", &local);
    return std::string(buffer, n);
}

IndexWriter::IndexWriter(const Settings& settings, const std::string& name, const char* label)
    : settings_(settings) {
    open_index_output(output_, name, label);
    out_ = output_.stream;
}

void IndexWriter::write_header(const std::string& index_file_name, long word_count, long file_count, bool merged,
                               bool stemmed, const IndexMode& mode) {
    std::FILE* out = out_;
    auto or_default = [](const std::string& value, const char* fallback) {
        return value.empty() ? std::string(fallback) : value;
    };
    // Only the last part of the name is recorded: "/data/idx/site.index" is saved as "site.index",
    // and a name without a slash is kept whole.
    std::size_t slash = index_file_name.rfind('/');
    std::string saved_as = slash == std::string::npos ? index_file_name : index_file_name.substr(slash + 1);
    std::fprintf(out, "%s\n", FORMAT_LINE);
    std::fprintf(out, "%s\n", SECOND_FORMAT_LINE);
    std::fprintf(out, "# %s\n", merged ? "MERGED INDEX" : "");
    std::fprintf(out, "# Name: %s\n", or_default(settings_.index_name, "(no name)").c_str());
    std::fprintf(out, "# Saved as: %s\n", saved_as.c_str());
    std::fprintf(out, "# Counts: ");
    // A count of zero is left out along with its comma: 0 words and 12 files give "# Counts: 12
    // files".
    if (word_count) std::fprintf(out, "%ld words%s", word_count, file_count ? ", " : "");
    if (file_count) std::fprintf(out, "%ld files", file_count);
    std::fprintf(out, "\n");
    std::fprintf(out, "# Indexed on: %s\n", index_date_text().c_str());
    std::fprintf(out, "# Description: %s\n", or_default(settings_.index_description, "(no description)").c_str());
    std::fprintf(out, "# Pointer: %s\n", or_default(settings_.index_pointer, "(no pointer)").c_str());
    std::fprintf(out, "# Maintained by: %s\n", or_default(settings_.index_admin, "(no maintainer)").c_str());
    std::fprintf(out, "# DocumentProperties: %s\n", "Enabled");
    std::fprintf(out, "%s %d\n", STEMMING_LINE_PREFIX, stemmed ? 1 : 0);
    write_index_mode(out, mode);
}

// Fixed width with no separators: 4711 is written as 0000000000004711 and entry e starts 16 * e
// bytes into the line. The line's length therefore does not depend on the values, so it can be
// overwritten in place. A wider number would shift all the fields after it.
void write_offsets_fields(std::FILE* out, const SectionOffsets& offsets) {
    for (long offset : offsets) std::fprintf(out, "%016li", offset);
}

void IndexWriter::write_offsets_line() {
    // Taken before the first digit, so that it marks the spot where the same fields can be written
    // again once the sections have set their entries in offsets_.
    offsets_position_ = std::ftell(out_);
    write_offsets_fields(out_, offsets_);
    std::putc('\n', out_);
}

void write_packed_number(unsigned long value, std::FILE* out) {
    char bytes[MAX_PACKED_BYTES];
    std::fwrite(bytes, 1, static_cast<std::size_t>(put_packed_number(value, bytes) - bytes), out);
}

namespace {

// The rank from the occurrences' term, log(max(occurrences, 5)) + 10.
long rank_of(double occurrence_term, long spread_count, long file_word_count, long weight,
             bool ignore_total_word_count) {
    // Example: 5 occurrences give a term of about 11.609; with a spread of 2 that is 5.805, over a
    // file of 500 words and times 10000 it is 116.09, so the rank is 116, and a weight of 3 makes
    // it 348. With word counts ignored the divisor is 100 and the rank before weighting is 580.
    double x = occurrence_term * (1.0 / static_cast<double>(spread_count));
    long d;
    // An empty file would mean a division by zero, so its rank starts at the lowest value, 1; the
    // weight still applies to it.
    if (!ignore_total_word_count && file_word_count == 0) {
        d = 1;
    } else {
        x /= ignore_total_word_count ? 100.0 : static_cast<double>(file_word_count);
        double scaled = x * 10000.0;
        // Converting a double that does not fit a long is undefined, so the range is checked
        // first: huge values stop at 10^15, and those below 1 become 0 and are then raised to 1.
        d = scaled >= 1.0 && scaled < 1e15 ? static_cast<long>(scaled) : (scaled >= 1e15 ? 1000000000000000L : 0);
        if (d <= 0) d = 1;
    }
    // A weight of 0 leaves the rank as it is instead of wiping it out.
    if (weight != 0) d *= weight;
    // Comes after the weighting because a product can land on a multiple of 128 again: 64 with
    // weight 2 is 128 and is stored as 129.
    if (d % 128 == 0) d += 1;
    return d;
}

// Counts up to 5 share one term, ln 5 + 10, so rare words are not ranked apart by their count; 20
// occurrences give about 12.996.
double occurrence_term(long occurrences) {
    return std::log(static_cast<double>(occurrences < 5 ? 5 : occurrences)) + 10.0;
}

}  // namespace

long location_rank(long occurrences, long spread_count, long file_word_count, long weight,
                   bool ignore_total_word_count) {
    return rank_of(occurrence_term(occurrences), spread_count, file_word_count, weight, ignore_total_word_count);
}

IndexWriter::OccurrenceTerms::OccurrenceTerms() {
    // Filled through the same function that stored() falls back on for larger counts, so a rank
    // does not depend on whether its term came from the table.
    for (std::size_t n = 0; n < terms.size(); ++n) terms[n] = occurrence_term(static_cast<long>(n));
}

std::string file_path_by_number(long file_number, const FileList& files) {
    // Zero, negative numbers and multiples of 128 name no file, and are turned away before the
    // conversion to an index; a number past the end of the list gives an empty path as well.
    if (file_number <= 0 || file_number % 128 == 0) return std::string();
    long index = file_number_to_index(file_number);
    if (index >= files.count()) return std::string();
    return std::string(files[static_cast<std::size_t>(index)].path);
}

namespace {

// The word's entry: the word, a colon, each location's four numbers, a 0
// byte; the start of its word group noted when the group changes.
// An entry of this word begins: a new word group's start is noted.
void begin_entry(std::string_view word, EncodedWords& out) {
    // Must run before the entry's bytes are added, since the size of out.bytes is then the entry's
    // start. For "apple", "art", "bat" it notes group 0 at 0 and group 1 where "bat" begins. This
    // finds a group's start only if the words of a group arrive together. An empty word or an
    // unlisted first byte gives -1, and no start is noted.
    const int group = word.empty() ? -1 : index_character_position(static_cast<unsigned char>(word[0]));
    if (group != out.last_group) {
        if (group >= 0) out.group_starts.emplace_back(group, out.bytes.size());
        out.last_group = group;
    }
}

template <typename Locations, typename Numbers>
void encode_entry(std::string_view word, const Locations& locations, Numbers numbers, EncodedWords& out) {
    begin_entry(word, out);
    // Room for the worst case is taken once: the word, its colon and 0 byte, and four packed
    // numbers of full length for each location. The writes below are unchecked and rely on it;
    // end_at then settles the length really used.
    char* at = out.bytes.room(word.size() + 2 + locations.size() * 4 * MAX_PACKED_BYTES);
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!word.empty()) std::memcpy(at, word.data(), word.size());
    at += word.size();
    *at++ = ':';
    for (const auto& location : locations) {
        // The callback lets one encoder serve both finished numbers and locations whose rank is
        // still to be worked out.
        const StoredLocation stored = numbers(location);
        at = put_packed_number(stored.file_number, at);
        at = put_packed_number(stored.rank, at);
        at = put_packed_number(stored.structure, at);
        at = put_packed_number(stored.meta_number, at);
    }
    *at++ = '\0';
    out.bytes.end_at(at);
}

}  // namespace

void EncodedWords::clear() {
    bytes.clear();
    group_starts.clear();
    refused = 0;
    diagnostics.clear();
    // Neither a real group nor the -1 of words without one, so the first entry after a clear
    // always counts as a change of group.
    last_group = -2;
}

// The entry must be complete, from its word to its closing 0 byte, because only its group is
// worked out from the word here. Its ranks are taken over as they are.
void IndexWriter::copy_entry(std::string_view word, std::string_view entry, EncodedWords& out) {
    begin_entry(word, out);
    out.bytes.append(entry);
}

// Names the one setting that changes how stored() computes a rank. Entries made under the other
// form hold ranks that cannot be compared with this writer's.
std::string IndexWriter::entry_form() const {
    return settings_.ignore_total_word_count ? "ranks without file lengths" : "ranks by file lengths";
}

// The diagnostic lines come out of encode_word, which copying an entry bypasses, so at that
// verbosity entries have to be encoded anew.
bool IndexWriter::copies_entries() const { return settings_.verbosity != DIAGNOSTIC_VERBOSITY; }

void IndexWriter::write_encoded(const EncodedWords& words) {
    long start = -1;  // asked of the stream only for a group's first entry
    for (const auto& [group, offset] : words.group_starts) {
        long& group_start = offsets_[static_cast<std::size_t>(group)];
        // 0 means not yet set. A group that runs over several batches is noted in each of them,
        // but the first one written fixes its start, so batches must be written in word order.
        if (group_start != 0) continue;
        // Has to be asked before the fwrite below, as the noted offsets count from the batch's
        // first byte: with the stream at 5000, an offset of 240 becomes 5240.
        if (start < 0) start = std::ftell(out_);
        group_start = start + static_cast<long>(offset);
    }
    if (!words.bytes.empty()) std::fwrite(words.bytes.data(), 1, words.bytes.size(), out_);
    if (writes_back_) start_writeback(out_, written_back_);
    refused_words_ += words.refused;
    // Encoding only gathers the lines in the batch; handing them over here keeps them in the order
    // in which batches are written.
    if (!words.diagnostics.empty() && listener_) listener_->location_lines(words.diagnostics);
}

// The numbers go in as given, ranks included. scratch_ is cleared and reused from call to call, so
// its previous contents must already be written.
void IndexWriter::write_word_entry(std::string_view word, const std::vector<StoredLocation>& locations) {
    scratch_.clear();
    encode_entry(word, locations, [](const StoredLocation& location) { return location; }, scratch_);
    write_encoded(scratch_);
}

void IndexWriter::encode_word(const WordEntry& entry, const StopWords& stop_words, const FileList& files,
                              EncodedWords& out) const {
    const std::string& word = entry.word;
    // A stop word is dropped silently, whereas an unstorable one is counted in the batch and
    // reported later by end_word_section.
    if (stop_words.contains(word)) return;
    if (!storable_word(word)) {
        out.refused++;
        return;
    }
    const bool diagnostics = settings_.verbosity == DIAGNOSTIC_VERBOSITY;
    encode_entry(word, entry.locations, [&](const Location& location) {
        const StoredLocation numbers = stored(location, entry.spread_count, files);
        if (diagnostics) {
            char line[128];
            const std::string path = file_path_by_number(location.file_number, files);
            // The path and the word can be of any length, so they are appended to the string
            // directly and the fixed buffer holds just the seven numbers. Both are cut at a 0
            // byte, if they have one.
            out.diagnostics.append(path, 0, path.find('\0'));
            out.diagnostics += '\t';
            out.diagnostics.append(word, 0, word.find('\0'));
            std::snprintf(line, sizeof line, "\t%d\t%lu\t%d\t%d\t%ld\t%d\t%d\n", location.weight, numbers.rank,
                          location.occurrences, entry.spread_count, files.word_count(location.file_number),
                          location.structure, location.meta_number);
            out.diagnostics += line;
        }
        return numbers;
    }, out);
}

StoredLocation IndexWriter::stored(const Location& location, std::int32_t spread, const FileList& files) const {
    // A negative count turns into a huge unsigned value, misses the table and ends in
    // occurrence_term, which raises it to 5.
    const auto occurrences = static_cast<std::size_t>(location.occurrences);
    const long rank = rank_of(occurrences < occurrence_terms_.terms.size() ? occurrence_terms_.terms[occurrences]
                                                                           : occurrence_term(location.occurrences),
                              spread, files.word_count(location.file_number), location.weight,
                              settings_.ignore_total_word_count);
    return StoredLocation{static_cast<unsigned long>(location.file_number), static_cast<unsigned long>(rank),
                          location.structure, location.meta_number};
}

// Writes the same four numbers in the same order as encode_entry, but without word, colon or
// closing 0 byte, which the caller has to supply to make an entry of them.
void IndexWriter::encode_locations(const Location* begin, const Location* end, std::int32_t spread,
                                   const FileList& files, ByteBuffer& out) const {
    char* at = out.room(static_cast<std::size_t>(end - begin) * 4 * MAX_PACKED_BYTES);
    for (const Location* location = begin; location != end; ++location) {
        const StoredLocation numbers = stored(*location, spread, files);
        at = put_packed_number(numbers.file_number, at);
        at = put_packed_number(numbers.rank, at);
        at = put_packed_number(numbers.structure, at);
        at = put_packed_number(numbers.meta_number, at);
    }
    out.end_at(at);
}

void IndexWriter::end_word_section() {
    // Taken and reset first, so a word section written later starts its own count. The words are
    // reported in one warning rather than one each.
    const long refused = refused_words_;
    refused_words_ = 0;
    if (refused)
        warn(listener_, std::to_string(refused) + (refused == 1 ? " word" : " words") +
             " holding a colon or a 0 byte left out of the index (readers end a word at its first colon).");
}

void IndexWriter::write_stop_word_section(const StopWords& stop_words) {
    std::FILE* out = out_;
    // This position is also where readers take the word section to end, so the last word entry
    // must be written before it.
    offsets_[STOP_WORD_LINE_ENTRY] = std::ftell(out);
    for (const std::string& word : stop_words.in_table_order()) {
        if (!storable_token(word)) {
            warn(listener_, "The stop word \"" + word + "\" holds white space or is too long to be stored; it is left out.");
            continue;
        }
        // The space after the last word matters too: readers accept a word only when white space
        // other than the newline ends it.
        std::fprintf(out, "%s ", word.c_str());
    }
    std::putc('\n', out);
}

namespace {

void write_file_record(const FileList::File& file, const ReplaceRules& replace_rules, std::FILE* out,
                       RunListener* listener) {
    // The replace rules run first, since their result is what gets stored and may itself hold
    // quotes or line ends that need escaping.
    std::string rewritten = replace_rules.apply(std::string(file.path));
    std::string path = stored_path_form(rewritten);
    if (path != rewritten) {
        const bool quote_or_line_end = rewritten.find_first_of("\"\n") != std::string::npos;
        warn(listener, "The path \"" + rewritten + "\" holds " +
             (quote_or_line_end ? "a double quote or a line end" : "a %22 or %0A of its own") +
             "; it is stored as \"" + path + "\".");
    }
    std::string title = storable_title(file.title);
    std::string size = std::to_string(file.size);
    // path, space, quote, title, quote, space, size, newline
    std::size_t fixed = path.size() + size.size() + 5;
    if (fixed + title.size() > MAX_RECORD_LINE) {
        // The title gives way before the path does. With a limit of 1999, a path of 1900 bytes and
        // a size of 4 digits, fixed is 1909 and 90 bytes of title remain.
        std::size_t room = fixed < MAX_RECORD_LINE ? MAX_RECORD_LINE - fixed : 0;
        title.resize(room);
        warn(listener, "The title of \"" + path + "\" is cut to fit its record.");
        if (fixed > MAX_RECORD_LINE) {
            // Reached only when the title is already empty; the path then takes exactly what the
            // size and the 5 fixed bytes leave.
            path.resize(MAX_RECORD_LINE - size.size() - 5);
            warn(listener, "The path \"" + std::string(file.path) + "\" is too long for its record; it is stored cut to \"" +
                               path + "\".");
        }
    }
    // Readers find the path's end by the first double quote and drop the one byte before it, which
    // is why the path must hold no quote and exactly one space must follow it.
    std::fprintf(out, "%s \"%s\" %ld\n", path.c_str(), title.c_str(), file.size);

    // (write_file_properties stores at most MAX_PROPERTY_LENGTH bytes.)
    const bool cut = std::any_of(file.properties.begin(), file.properties.end(),
                                 [](const DocProperty& property) { return property.value.size() > MAX_PROPERTY_LENGTH; });
    if (cut) warn(listener, "A property value of \"" + path + "\" is cut to 32767 bytes.");
    write_file_properties(file.properties, out);
}

}  // namespace

void IndexWriter::begin_file_records() {
    offsets_[FILE_RECORDS_ENTRY] = std::ftell(out_);
    // The offsets belong to one section, so those of an earlier one must not be carried over.
    file_offsets_.clear();
}

void IndexWriter::write_file_section(FileList& files) {
    begin_file_records();
    for (const FileList::File file : files) {
        // Comes before the record is written, because readers go through the noted offsets to the
        // start of each record line.
        note_file_record();
        write_file_record(file, settings_.replace_rules, out_, listener_);
    }
    // The property values are gone from the list after this, so whatever else needs them must run
    // earlier.
    files.free_properties();
}

void IndexWriter::write_file_offsets_section() {
    // Belongs after the records and before the meta names: readers call the sections sound only if
    // stop words, records, file offsets and meta names follow one another in that order.
    offsets_[FILE_OFFSETS_ENTRY] = std::ftell(out_);
    for (long position : file_offsets_) std::fprintf(out_, "%016li", position);
    std::putc('\n', out_);
}

void IndexWriter::write_meta_name_section(const MetaNameTable& meta_names) {
    std::FILE* out = out_;
    offsets_[META_NAME_LINE_ENTRY] = std::ftell(out);
    for (const MetaNameEntry& entry : meta_names) {
        // The mark gives readers the kind: none for a meta name, "1 for a property only, "2 for
        // both. A name "author" that is both is stored as author"2.
        const char* mark = !entry.is_property ? "" : entry.property_only ? "\"1" : "\"2";
        std::string name = entry.name;
        // Every name must stay one token, or the names after it would be
        // misnumbered by readers.
        if (!storable_token(name) || name.find('"') != std::string::npos) {
            // Leaves two bytes for the mark, so that name and mark together stay within the
            // longest token readers keep.
            if (name.size() > MAX_WORD_LENGTH - 2) name.resize(MAX_WORD_LENGTH - 2);
            for (char& c : name)
                if (c == '"' || c == '\0' || is_space(static_cast<unsigned char>(c))) c = '_';
            // Skipping an empty name would lower the number of every name after it, as readers
            // number the k-th token k + 2.
            if (name.empty()) name = "_";
            warn(listener_, "The meta name \"" + entry.name + "\" is stored as \"" + name + "\".");
        }
        std::fprintf(out, "%s%s ", name.c_str(), mark);
    }
    std::putc('\n', out);
}

}  // namespace fyndo
