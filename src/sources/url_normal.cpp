// sources/url_normal.cpp — syntax-based normalisation of URLs: case of
// scheme and host, percent escapes, default ports, dot segments.
#include "sources/url_normal.h"

#include "support/support.h"

namespace fyndo {

namespace {

// Normalises a URL in two stages: a read-only scan picks out URLs that need no change, and the
// rest are rebuilt piece by piece into one output string. Both stages encode the same rules, so
// the scan may turn down a normal URL but must not accept one that the rebuild would alter. One
// shared routine decodes escapes before ports are compared or dot segments resolved, because an
// escape can hide a digit or a dot. No state is kept between calls.
constexpr std::string_view SCHEME_MARK = "://";

// The value of one hex digit in either case, or -1, which callers also use as the test for "no hex
// digit".
int hex_value(unsigned char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool is_unreserved(unsigned char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Appends text with its percent escapes in normal form.  With lower_case,
// letters outside the escapes go to lower case.
void append_escapes_normalized(std::string& out, std::string_view text, bool lower_case) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Both digits must lie inside the text, so a "%4" at the very end is copied as it stands.
        if (c == '%' && i + 2 < text.size() && hex_value(static_cast<unsigned char>(text[i + 1])) >= 0 &&
            hex_value(static_cast<unsigned char>(text[i + 2])) >= 0) {
            unsigned char decoded = static_cast<unsigned char>(hex_value(static_cast<unsigned char>(text[i + 1])) * 16 +
                                                               hex_value(static_cast<unsigned char>(text[i + 2])));
            // A stray '%' before (not followed by two hex digits) would
            // make a new escape with a decoded hex digit: that one stays.
            const std::size_t n = out.size();
            // In "%4%31", decoding "%31" to '1' would leave "%41", which a second pass would turn
            // into 'A'; keeping the escape makes the result stable. The test looks at out rather
            // than text, since the new character joins what was already written.
            const bool after_stray = (n >= 1 && out[n - 1] == '%') ||
                                     (n >= 2 && out[n - 2] == '%' && hex_value(static_cast<unsigned char>(out[n - 1])) >= 0);
            if (is_unreserved(decoded) && !(after_stray && hex_value(decoded) >= 0)) {
                // Folding comes after decoding, so "%41" in a host ends as 'a', just as a plain
                // 'A' does.
                out.push_back(static_cast<char>(lower_case ? fold_lower(decoded) : decoded));
            } else {
                static const char HEX[] = "0123456789ABCDEF";
                out.push_back('%');
                out.push_back(HEX[decoded >> 4]);
                out.push_back(HEX[decoded & 15]);
            }
            i += 2;
        } else {
            out.push_back(static_cast<char>(lower_case ? fold_lower(c) : c));
        }
    }
}

// The host and port (after any user part) in normal form.
void append_host_and_port(std::string& out, std::string_view host_port, std::string_view scheme) {
    std::string_view host = host_port, port;
    std::size_t colon = std::string_view::npos;
    if (!host_port.empty() && host_port[0] == '[') {
        // Colons inside the brackets belong to the address, so only one right after the ']' starts
        // a port: "[::1]:8080" has a port, "[::1]" has none.
        std::size_t close = host_port.find(']');
        if (close != std::string_view::npos && close + 1 < host_port.size() && host_port[close + 1] == ':')
            colon = close + 1;
    } else {
        colon = host_port.rfind(':');
        // A host with a second ':' is no host and port: it is kept as it is.
        if (colon != std::string_view::npos && host_port.find(':') != colon) colon = std::string_view::npos;
    }
    if (colon != std::string_view::npos) {
        host = host_port.substr(0, colon);
        port = host_port.substr(colon + 1);
    }
    append_escapes_normalized(out, host, true);
    if (colon == std::string_view::npos || port.empty()) return;
    // Decoded before any comparison, so that "%38%30" counts as port "80".
    std::string port_text;
    append_escapes_normalized(port_text, port, true);
    bool digits = true;
    for (char c : port_text) digits = digits && is_digit(static_cast<unsigned char>(c));
    if (!digits) {
        out.push_back(':');
        out.append(port_text);
        return;
    }
    // The number stays text, so a long run of digits cannot overflow: "0080" becomes "80", and
    // "000", which has no other digit, becomes "0".
    std::size_t first = port_text.find_first_not_of('0');
    std::string_view number = first == std::string::npos ? std::string_view("0") : std::string_view(port_text).substr(first);
    if ((scheme == "http" && number == "80") || (scheme == "https" && number == "443")) return;
    out.push_back(':');
    out.append(number);
}

// Resolves the "." and ".." segments of an absolute path (one that begins
// with '/'), as the rules of relative references do.
std::string remove_dot_segments(std::string_view input) {
    std::string output;
    // Each round shortens the input, so the loop ends. For "/a/b/../c" the output grows to "/a/b",
    // the ".." cuts it back to "/a", and "/c" is then appended to give "/a/c".
    while (!input.empty()) {
        if (input.substr(0, 3) == "../") {
            input.remove_prefix(3);
        } else if (input.substr(0, 2) == "./") {
            input.remove_prefix(2);
        } else if (input.substr(0, 3) == "/./") {
            // Only two of the three bytes go: the second '/' must stay to begin the next segment.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.substr(0, 4) == "/../" || input == "/..") {
            input = input.size() == 3 ? std::string_view("/") : input.substr(3);
            std::size_t slash = output.rfind('/');
            // At the root the output holds no slash and stays empty, so "/../a" gives "/a".
            output.erase(slash == std::string::npos ? 0 : slash);
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search starts past a leading '/', so the slash travels with its segment and each
            // slash of "//" is kept.
            std::size_t next = input.find('/', input[0] == '/' ? 1 : 0);
            if (next == std::string_view::npos) next = input.size();
            output.append(input.substr(0, next));
            input.remove_prefix(next);
        }
    }
    return output;
}

// Whether the URL (with "://" at `mark`) is in normal form already, as
// most links a spider gives are: one look at each byte, nothing made.
bool already_normal(std::string_view url, std::size_t mark) {
    if (mark == 0 || !is_lower(static_cast<unsigned char>(url[0]))) return false;
    for (std::size_t i = 0; i < mark; ++i) {
        unsigned char c = static_cast<unsigned char>(url[i]);
        if (!(is_lower(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return false;
    }
    const std::string_view scheme = url.substr(0, mark);
    std::size_t at = mark + SCHEME_MARK.size();
    std::size_t colon = std::string_view::npos;
    for (; at < url.size() && url[at] != '/'; ++at) {
        unsigned char c = static_cast<unsigned char>(url[at]);
        // A '?' or '#' here means an empty path, which needs a "/" put in. A user part or a
        // bracketed host may well be normal, but is left to the full pass.
        if (is_upper(c) || c == '%' || c == '?' || c == '#' || c == '@' || c == '[') return false;
        if (c == ':') {
            if (colon != std::string_view::npos) return false;
            colon = at;
        }
    }
    if (at == url.size()) return false;  // no path: it would become "/"
    if (colon != std::string_view::npos) {
        std::string_view port = url.substr(colon + 1, at - colon - 1);
        // This also turns down port "0", which the full pass keeps; a needless false costs only
        // time.
        if (port.empty() || port[0] == '0') return false;
        for (char c : port)
            if (!is_digit(static_cast<unsigned char>(c))) return false;
        if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) return false;
    }
    const std::string_view rest = url.substr(at);
    if (rest.find('%') != std::string_view::npos) return false;
    // npos is the largest size_t, so the minimum is whichever mark comes first, and npos only when
    // neither is there.
    std::size_t path_end = std::min(rest.find('?'), rest.find('#'));
    if (path_end == std::string_view::npos) path_end = rest.size();
    const std::string_view path = rest.substr(0, path_end);
    // With every '%' refused above, no dot can hide in an escape. Names such as "/.git" and "/..."
    // pass, because neither a '/' nor the end of the path follows the dots that were stepped over.
    for (std::size_t dot = path.find("/."); dot != std::string_view::npos; dot = path.find("/.", dot + 1)) {
        // "/." or "/.." as a whole segment.
        std::size_t end = dot + 2;
        if (end < path.size() && path[end] == '.') ++end;
        if (end == path.size() || path[end] == '/') return false;
    }
    return true;
}

}  // namespace

bool url_is_normal(std::string_view url) {
    std::size_t mark = url.find(SCHEME_MARK);
    return mark != std::string_view::npos && already_normal(url, mark);
}

std::string normalize_url(std::string_view url) {
    if (url_is_normal(url)) return std::string(url);
    return normalize_url_fully(url);
}

std::string normalize_url_fully(std::string_view url) {
    std::size_t mark = url.find(SCHEME_MARK);
    if (mark == std::string_view::npos) return std::string(url);
    // What is no scheme (a letter, then letters, digits, '+', '-' or '.')
    // names no server the crawler could fetch from: it is left alone.
    std::string_view scheme_text = url.substr(0, mark);
    bool scheme_valid = !scheme_text.empty() && is_alpha(static_cast<unsigned char>(scheme_text[0]));
    for (char c : scheme_text) {
        unsigned char b = static_cast<unsigned char>(c);
        scheme_valid = scheme_valid && (is_alpha(b) || is_digit(b) || b == '+' || b == '-' || b == '.');
    }
    if (!scheme_valid) return std::string(url);
    std::string out;
    out.reserve(url.size() + 1);
    for (char c : scheme_text) out.push_back(static_cast<char>(fold_lower(static_cast<unsigned char>(c))));
    // Copied while out holds nothing but the scheme; the default port test compares with
    // lower-case names.
    const std::string scheme = out;
    out.append(SCHEME_MARK);

    std::size_t authority_start = mark + SCHEME_MARK.size();
    std::size_t authority_end = url.find_first_of("/?#", authority_start);
    if (authority_end == std::string_view::npos) authority_end = url.size();
    std::string_view authority = url.substr(authority_start, authority_end - authority_start);
    std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
        append_escapes_normalized(out, authority.substr(0, at + 1), false);
        authority.remove_prefix(at + 1);
    }
    append_host_and_port(out, authority, scheme);

    std::string_view rest = url.substr(authority_end);
    std::size_t path_end = rest.find_first_of("?#");
    if (path_end == std::string_view::npos) path_end = rest.size();
    std::string path;
    // Escapes go first, so that "/a/%2E%2E/b" becomes "/a/../b" and then resolves to "/b".
    append_escapes_normalized(path, rest.substr(0, path_end), false);
    path = remove_dot_segments(path);
    out.append(path.empty() ? std::string_view("/") : std::string_view(path));
    append_escapes_normalized(out, rest.substr(path_end), false);
    return out;
}

std::string normalize_path_prefix(std::string_view prefix) {
    std::string out;
    append_escapes_normalized(out, prefix, false);
    return out;
}

}  // namespace fyndo
