// support/support.cpp — the shared helpers declared in support.h.
#include "support/support.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fyndo {

// Thrown, not an exit, so when it is caught the destructors on the way have run; that of
// SortedRuns, for one, removes its temporary.
void fatal_error(const std::string& message) { throw Error::fatal(message); }

// A line longer than max_length comes in several pieces, and only the last holds the newline: with
// a limit of 4, "abcdef\n" gives "abcd" and then "ef\n". False means that nothing was read, as at
// the end of the file.
bool read_line_piece(std::FILE* file, std::string& piece, std::size_t max_length) {
    piece.clear();
    int c;
    while (piece.size() < max_length && (c = std::getc(file)) != EOF) {
        piece.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    return !piece.empty();
}

void string_list_append(StringList& list, std::string_view text) { list.emplace_back(text); }

namespace {
// Each step multiplies by 31 and adds the byte: "ab" gives 97 * 31 + 98 = 3105, which is 75 modulo
// 101 and 78 modulo 1009. A byte of 0xE9 adds -23, whatever the platform's plain char is.
std::uint32_t string_hash(std::string_view text) {
    std::uint32_t h = 0;
    for (char ch : text) {
        // Bytes count as signed 8-bit values; the arithmetic wraps at 32 bits.
        h = h * 31u + static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(ch)));
    }
    return h;
}
}  // namespace

unsigned string_hash_101(std::string_view text) { return string_hash(text) % 101u; }
unsigned string_hash_1009(std::string_view text) { return string_hash(text) % 1009u; }

namespace {

// The decimal text of a number, as "%ld" writes it.
std::string_view decimal_text(long number, char (&text)[24]) {
    // to_chars writes no closing 0, so the length comes from the returned pointer. 24 bytes hold
    // the longest 64-bit number with its sign, 20 characters. The view points into the caller's
    // array.
    std::to_chars_result written = std::to_chars(text, text + sizeof text, number);
    return std::string_view(text, static_cast<std::size_t>(written.ptr - text));
}

}  // namespace

// The number is hashed as its text, so -5 falls in the same bucket as the string "-5": 45 * 31 +
// 53 = 1448, which is 34 modulo 101.
unsigned number_hash_101(long number) {
    char text[24];
    return string_hash_101(decimal_text(number, text));
}

unsigned number_hash_1009(long number) {
    char text[24];
    return string_hash_1009(decimal_text(number, text));
}

void fold_lower_in_place(std::string& text) {
    for (char& ch : text) ch = static_cast<char>(fold_lower(static_cast<unsigned char>(ch)));
}

void CharacterSet::assign(std::string_view text) {
    chars.assign(until_zero(text));
    // -1 marks a byte that isn't in the set. The whole table is reset first, so nothing of an
    // earlier assign() stays behind.
    position_of.fill(-1);
    for (std::size_t i = 0; i < chars.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(chars[i]);
        // A repeated character keeps its first place: in "aba", 'a' is at 0 and 'b' at 1.
        if (position_of[c] < 0) position_of[c] = static_cast<short>(i);
    }
}

std::size_t find_nocase(std::string_view text, std::string_view pattern) {
    // The order of these checks matters: an empty text has no match even for an empty pattern, and
    // the length check keeps last_start from wrapping below 0.
    if (text.empty()) return std::string_view::npos;
    if (pattern.empty()) return 0;
    if (pattern.size() > text.size()) return std::string_view::npos;
    const std::size_t last_start = text.size() - pattern.size();
    const char* base = text.data();
    const auto matches_at = [&](std::size_t i) {
        for (std::size_t k = 0; k < pattern.size(); ++k)
            if (fold_lower(static_cast<unsigned char>(base[i + k])) != fold_lower(static_cast<unsigned char>(pattern[k])))
                return false;
        return true;
    };
    // Candidates are the bytes that equal the pattern's first byte once
    // bit 5 is set (both cases of a letter; for other bytes a superset),
    // found eight at a time: a byte of x ^ target is 0 exactly there.
    constexpr std::uint64_t ONES = 0x0101010101010101u, LOW7 = 0x7f7f7f7f7f7f7f7fu;
    // Multiplying by ONES copies the byte into all eight places. A pattern starting with 'T'
    // (0x54) or 't' (0x74) gives 0x74 in each of them.
    const std::uint64_t target = ONES * (static_cast<unsigned char>(pattern[0]) | 0x20u);
    std::size_t i = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t x;
        // memcpy reads the eight bytes at any alignment.
        std::memcpy(&x, base + i, 8);
        const std::uint64_t t = (x | ONES * 0x20u) ^ target;
        // Adding 0x7f to the low seven bits of a byte sets its top bit unless they are all 0, and
        // can't carry into the next byte. Joined with t and inverted, this leaves 0x80 in the
        // bytes of t that are 0 and nothing elsewhere, so no candidate is false or missed.
        std::uint64_t zero = ~(((t & LOW7) + LOW7) | t | LOW7);
        while (zero) {
            // The lowest set bit belongs to the earliest byte on a little-endian machine: bit 31
            // is the top of byte 3, and 31 / 8 = 3.
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctzll(zero)) / 8;
            // Candidates come in rising order, so once one starts too late for the pattern to fit,
            // no later one can match.
            if (at > last_start) return std::string_view::npos;
            if (matches_at(at)) return at;
            // Clears the lowest set bit, which goes on to the next candidate of these eight bytes.
            zero &= zero - 1;
        }
    }
#endif
    // Takes the last bytes, fewer than eight, one at a time; on a big-endian machine it does the
    // whole search.
    for (; i <= last_start; ++i)
        if (matches_at(i)) return i;
    return std::string_view::npos;
}

// Bytes compare as signed values, so those from 0x80 up sort before ASCII. Use the sign of the
// result, and don't expect the order that compare_keys or word_order gives.
int compare_nocase(std::string_view a, std::string_view b) {
    std::size_t i = 0;
    for (; i < a.size() && i < b.size(); ++i) {
        signed char x = static_cast<signed char>(fold_lower(static_cast<unsigned char>(a[i])));
        signed char y = static_cast<signed char>(fold_lower(static_cast<unsigned char>(b[i])));
        if (x != y) return x - y;
    }
    // One text has ended: the difference of the current bytes, unfolded.
    signed char x = i < a.size() ? static_cast<signed char>(a[i]) : 0;
    signed char y = i < b.size() ? static_cast<signed char>(b[i]) : 0;
    return x - y;
}

// An empty token with `used` 0 means none was found. Otherwise `used` counts from the start of the
// text, white space and quotes included: for the text "a b" in quotes followed by more, the token
// is a b and `used` is 5.
ValueToken next_value_token(std::string_view text) {
    ValueToken result;
    text = until_zero(text);
    std::size_t i = 0;
    while (i < text.size() && is_space(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) return result;
    if (text[i] == '"') {
        ++i;
        std::size_t start = i;
        // A longer token is cut at the limit, and what is left of it is where the next call
        // begins.
        std::size_t limit = start + MAX_TOKEN_LENGTH;
        while (i < text.size() && text[i] != '"' && i < limit) ++i;
        if (i >= text.size()) return result;  // the text ended before the closing quote
        result.token.assign(text.substr(start, i - start));
        if (text[i] == '"') ++i;              // closing quote belongs to what was used
        result.used = i;
        return result;
    }
    std::size_t start = i;
    std::size_t limit = start + MAX_TOKEN_LENGTH;
    while (i < text.size() && !is_space(static_cast<unsigned char>(text[i])) && i < limit) ++i;
    // A token needs white space after it, such as the newline of its line. Given "one two" without
    // one, the first call returns "one" and the second returns nothing.
    if (i >= text.size()) return result;  // not closed by white space: dropped
    result.token.assign(text.substr(start, i - start));
    result.used = i;
    return result;
}

StringList value_tokens(std::string_view line, std::size_t from) {
    StringList values;
    // substr throws when the start is past the end, so that case is answered with an empty list.
    if (from > line.size()) return values;
    std::string_view rest = line.substr(from);
    for (;;) {
        ValueToken t = next_value_token(rest);
        // Going on only with a token that isn't empty is what ends the loop, since `used` is then
        // above 0 and the rest gets shorter. A pair of quotes with nothing between them ends the
        // list as well.
        if (t.token.empty()) break;
        values.push_back(std::move(t.token));
        rest.remove_prefix(t.used);
    }
    return values;
}

// Unlike a value token, the value may hold spaces without being quoted, and it needs nothing after
// it: it runs to the next quote, the newline, the length limit or the end of the line. Nothing is
// returned when only spaces and quotes follow the name.
std::optional<std::string> directive_value(std::string_view line, std::string_view name) {
    line = until_zero(line);
    if (!begins_with_nocase(line, name)) return std::nullopt;
    std::size_t i = name.size();
    while (i < line.size() && (is_space(static_cast<unsigned char>(line[i])) || line[i] == '"')) ++i;
    if (i >= line.size()) return std::nullopt;
    std::size_t start = i;
    std::size_t limit = start + MAX_TOKEN_LENGTH;
    while (i < line.size() && line[i] != '"' && line[i] != '\n' && i < limit) ++i;
    return std::string(line.substr(start, i - start));
}

// Only the first bytes are looked up in word_characters; when they are equal or share a rank,
// plain byte order decides. An empty word counts as starting with a 0 byte.
int word_order(std::string_view a, std::string_view b, const CharacterSet& word_characters) {
    unsigned char fa = a.empty() ? 0 : static_cast<unsigned char>(a[0]);
    unsigned char fb = b.empty() ? 0 : static_cast<unsigned char>(b[0]);
    if (fa != fb) {
        int i = word_characters.rank(fa), j = word_characters.rank(fb);
        if (i != j) return i < j ? -1 : 1;
    }
    int c = a.compare(b) ;  // std::string_view compares bytes as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool is_word_char(unsigned char c, const CharacterSet& word_characters) {
    // The byte is folded before the lookup, so letters have to be in the set in lower case to be
    // found.
    return word_characters.contains(fold_lower(c));
}

bool suffix_listed(std::string_view name, const StringList& suffixes) {
    // No list means no restriction, so each name passes, even one without a dot.
    if (suffixes.empty()) return true;
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = name.substr(dot + 1);
    // An extension of ten bytes or more matches no entry, whatever the list holds.
    if (extension.size() >= 10) return false;
    for (const std::string& entry : suffixes) {
        std::string_view suffix(entry);
        std::size_t entry_dot = suffix.rfind('.');
        // What stands before the last dot of an entry is ignored, so "html", ".html" and "*.html"
        // all accept "page.HTML".
        if (entry_dot != std::string_view::npos) suffix = suffix.substr(entry_dot + 1);
        if (suffix.size() == extension.size() && compare_nocase(suffix, extension) == 0) return true;
    }
    return false;
}

// A path that ends in a slash gives an empty name, and one without a slash is returned whole.
std::string base_name(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {
// The longest tag text the title reader looks for: "</title" and one
// space (a run of white space before the ">"), then the ">".
constexpr std::size_t TITLE_TAG_END_LENGTH = 9;
}  // namespace

namespace {

// The title of HTML text read byte by byte through next() (a byte 0..255,
// or EOF at the end); base when it has none.
template <typename NextByte>
std::string read_html_title(NextByte next, std::string base) {
    std::string title;
    std::string tag_end;
    bool inside = false;
    int line_ends = 0;
    bool complete = false;
    for (;;) {
        // The search is given up after the twelfth newline outside tags, and the title is then the
        // base even if it had begun. This bounds the work on a long text that has no title;
        // newlines inside a tag aren't counted.
        if (line_ends > 11) break;
        int c = next();
        if (c == EOF) break;
        if (c == '\n') ++line_ends;
        if (c == '<') {
            // A tag's text runs from "<" to the first ">", so "<title>" and
            // "</title>" can only stand at its end: only its last bytes are
            // kept, however long the tag, and whether a 0 byte ended the
            // text before them.  White space may stand between the name and
            // the ">" ("<title\n>", as DocBook writes it): a run of it is
            // kept as one space, dropped before the ">".
            tag_end.assign(1, '<');
            bool ended_at_zero = false;
            int t;
            while ((t = next()) != EOF) {
                if (t == 0) ended_at_zero = true;
                const bool space = is_space(static_cast<unsigned char>(t));
                if (space && tag_end.back() == ' ') continue;
                // For "<title\n>" the newline was kept as one space; dropping it here makes the
                // text "<title>", which the test below finds.
                if (t == '>' && tag_end.back() == ' ') tag_end.pop_back();
                if (tag_end.size() == TITLE_TAG_END_LENGTH) tag_end.erase(0, 1);
                tag_end.push_back(space ? ' ' : static_cast<char>(t));
                if (t == '>') break;
            }
            // The text ended inside a tag, so no closing title tag was seen and the base is used.
            if (t == EOF) break;
            // A tag with a 0 byte in it is not tested for a name, and it stops the collecting of
            // title text.
            if (ended_at_zero) {
                inside = false;
                continue;
            }
            if (contains_nocase(tag_end, "</title>")) {
                complete = true;
                break;
            }
            // Any other tag sets this to false, so the title keeps just the text before the first
            // tag within it: "<title>One<b>two</b></title>" gives "One".
            inside = contains_nocase(tag_end, "<title>");
            continue;
        }
        if (inside) title.push_back(static_cast<char>(c));
    }
    if (!complete) return base;
    // The text is cut at its first 0 byte before the ends are trimmed, so the spaces and quotes in
    // front of that byte are trimmed too.
    title = std::string(until_zero(title));
    for (char& ch : title)
        if (ch == '\n') ch = ' ';
    std::size_t begin = 0, end = title.size();
    auto trimmed = [](char ch) { return is_space(static_cast<unsigned char>(ch)) || ch == '"'; };
    while (begin < end && trimmed(title[begin])) ++begin;
    while (end > begin && trimmed(title[end - 1])) --end;
    title = title.substr(begin, end - begin);
    // Outer quotes are gone by now; those inside become apostrophes, so the title has no double
    // quote in it. A title with nothing left after trimming gives way to the base.
    for (char& ch : title)
        if (ch == '"') ch = '\'';
    return title.empty() ? base : title;
}

}  // namespace

std::string html_file_title(const std::string& path, std::string_view fallback) {
    std::string base = base_name(fallback);
    int fd = open_regular_file(path);
    // Once fdopen succeeds, the stream owns the descriptor and closing the stream closes both.
    // When it fails the descriptor is still ours, which is why it is closed below.
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "r");
    if (!file) {
        if (fd >= 0) ::close(fd);
        return base;
    }
    FilePtr closer(file);
    return read_html_title([file] { return std::getc(file); }, std::move(base));
}

std::string html_text_title(std::string_view text, std::string_view fallback) {
    std::size_t at = 0;
    // The cast to unsigned char keeps a 0xFF byte at 255; as a negative char it could be taken for
    // EOF.
    return read_html_title(
        [&]() -> int { return at < text.size() ? static_cast<unsigned char>(text[at++]) : EOF; },
        base_name(fallback));
}

// For a text of which only the start is at hand. No value means that the reader asked for more
// than `start` holds, so the title can't be told yet; a fallback that is returned is a final
// answer.
std::optional<std::string> html_start_title(std::string_view start, std::string_view fallback) {
    std::size_t at = 0;
    bool ran_out = false;
    std::string title = read_html_title(
        [&]() -> int {
            if (at < start.size()) return static_cast<unsigned char>(start[at++]);
            ran_out = true;
            return EOF;
        },
        base_name(fallback));
    if (ran_out) return std::nullopt;
    return title;
}

// An ignored SIGCHLD is inherited through exec, and the system then discards the status of
// children, so waiting for one fails with ECHILD. The default action is put back only in that
// case; a handler that is installed stays.
void keep_child_status_readable() {
    struct sigaction child_action;
    if (::sigaction(SIGCHLD, nullptr, &child_action) == 0 && child_action.sa_handler == SIG_IGN) {
        child_action.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &child_action, nullptr);
    }
}

bool is_html_name(std::string_view path) {
    std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view extension = path.substr(dot + 1);
    if (extension.empty()) return false;
    auto starts = [&](std::string_view prefix) { return extension.substr(0, prefix.size()) == prefix; };
    // Only the start of the extension is compared, so "html" and "html5" both pass. Case is
    // matched as written: "HTML" passes and "Html" doesn't.
    return starts("htm") || starts("HTM") || starts("shtml") || starts("SHTML");
}

// Reads an optional sign and the digits after it, and stops at the first other byte: "12abc" gives
// 12, and a text without leading digits gives 0.
int leading_number(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Held at INT_MAX + 1, the value can't overflow on the next multiplication however many
        // digits follow. The one extra step lets "-2147483648" come out exact; without the minus
        // sign it is lowered to INT_MAX below.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    return static_cast<int>(value);
}

std::string not_regular_reason(const std::string& path) {
    struct stat st;
    // stat follows links and fails for one whose target is gone; lstat then describes the link
    // itself, which ends in the general answer at the bottom.
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) return "Not a regular file";
    if (S_ISFIFO(st.st_mode)) return "Is a named pipe";
    if (S_ISSOCK(st.st_mode)) return "Is a socket";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "Is a device";
    if (S_ISDIR(st.st_mode)) return "Is a directory";
    return "Not a regular file";
}

int open_regular_file(const std::string& path) {
    int fd;
    do {
        // O_NONBLOCK keeps the open from waiting on a named pipe that has no writer. O_CLOEXEC
        // keeps the descriptor out of programs started later.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // The check is made on the open descriptor and not on the path, so it is about the very file
    // that will be read.
    const bool status_read = ::fstat(fd, &st) == 0;
    if (!status_read || !S_ISREG(st.st_mode)) {
        const int error = status_read ? 0 : errno;
        ::close(fd);
        // close() may change errno, so it is set afterwards. A caller that gets -1 with errno 0
        // knows the file was opened but isn't a regular one; not_regular_reason() can put that in
        // words.
        errno = error;
        return -1;
    }
    int flags = ::fcntl(fd, F_GETFL);
    // The flag was wanted for the open alone, so reads through the returned descriptor are
    // ordinary ones.
    if (flags != -1) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Links are followed, so a link to a regular file counts, and one whose target is missing doesn't.
// A path that can't be examined gives false, the same as a file of another kind.
bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_symbolic_link(const std::string& path) {
    struct stat st;
    // lstat looks at the link itself, so this is true even when the target doesn't exist.
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace fyndo
