// sources/url_normal.h — the normal form of a URL, in which the crawler
// tests, remembers and stores it: two URLs that name the same resource by
// the syntax rules of URLs are written alike, so neither robots exclusion
// nor the table of seen pages can be passed by another spelling.
#pragma once

#include <string>
#include <string_view>

namespace fyndo {

// The URL in normal form.  Without "://", or when the text before it is
// no scheme (a letter, then letters, digits, '+', '-' or '.'), it is given
// back unchanged.  Otherwise:
//  - the scheme and the host are in lower case (the user part before an
//    '@' keeps its case);
//  - a percent escape of a letter, a digit or one of - . _ ~ is replaced by
//    that character everywhere; every other escape has upper-case hex
//    digits; a '%' not followed by two hex digits is left alone;
//  - a port that is the scheme's default (80 for http, 443 for https), and
//    an empty port, are dropped, and a port's leading zeros;
//  - the dot segments "." and ".." of the path are resolved (a ".." at the
//    root stays at the root), and an empty path becomes "/";
//  - the query and the fragment keep everything else.
// The host ends at the first '/', '?' or '#' after "://".  Normalising a
// normal URL gives it back unchanged.
std::string normalize_url(std::string_view url);
// Whether one look at the URL shows it normal (with "://"), as most links
// a spider gives are; false also for some URLs normal in fact.
bool url_is_normal(std::string_view url);
// The normal form, made in full even for a URL that is normal already
// (which normalize_url gives back after the one look); for checking that
// look.
std::string normalize_url_fully(std::string_view url);

// A path prefix of a robots exclusion rule in the same form: escapes of
// unreserved characters decoded, other escapes in upper case; nothing else
// changes (a rule is a prefix, not a path).
std::string normalize_path_prefix(std::string_view prefix);

}  // namespace fyndo
