// web/web_text.h — text that comes from documents or from a request, made
// safe for a page or a JSON answer: entities decoded, bytes made UTF-8,
// markup characters escaped; and the query-string encoding of links.
#pragma once

#include "support/support.h"

#include <string>
#include <string_view>

namespace fyndo {

// A title, path or property value as the index holds it, made readable:
// the bytes taken as UTF-8 where they are valid UTF-8, each other byte as
// Latin-1 (a default-mode index keeps the bytes of the documents), then character
// references decoded to the characters they name, past Latin-1 too.
std::string readable_text(std::string_view raw);

// The text with & < > " ' written as references, for any place in a page
// (element content or a quoted attribute value).
std::string html_escape(std::string_view text);

// The text for a query-string value: everything but letters, digits and
// - _ . ~ as %XX.
std::string url_encode(std::string_view text);

// The text for a URL's path: as url_encode, but '/' kept.
std::string url_encode_path(std::string_view text);

// %XX escapes decoded (a '%' not followed by two hexadecimal digits stands
// for itself); with plus_as_space, as in a query string, '+' is a space.
std::string percent_decode(std::string_view text, bool plus_as_space);

// The pieces of text between the separators, empty ones left out.
StringList split_text(std::string_view text, char separator);

// Whether a record's path is a crawled page's URL (http or https) rather
// than a file's path.
bool is_web_address(std::string_view path);

// The bytes as UTF-8: each valid UTF-8 sequence as it is, each byte that
// begins none taken as a Latin-1 character (so one stray byte changes only
// itself).
std::string as_utf8(std::string_view bytes);
// The length of the valid UTF-8 sequence at the start of bytes, 0 when there
// is none (overlong forms, surrogates and values past U+10FFFF refused).
std::size_t utf8_sequence_length(std::string_view bytes);

}  // namespace fyndo
