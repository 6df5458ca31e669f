// web/web_excerpt.h — the excerpt under a hit: a short piece of the
// document's text (tags removed, character references decoded) around the
// first occurrence of a query word, with the query words marked.
#pragma once

#include "support/support.h"

#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

// Bytes of a document read for its excerpt, and the excerpt's length.
constexpr std::size_t EXCERPT_READ_BYTES = 256 * 1024;
constexpr std::size_t EXCERPT_BYTES = 240;

// A piece of an excerpt; marked pieces are query words.
struct ExcerptPiece {
    std::string text;
    bool marked = false;
};
using Excerpt = std::vector<ExcerptPiece>;

// The words an excerpt marks: the query's words without operators,
// parentheses and the META names before "="; a word ending in "*" marks the
// words it begins.
StringList excerpt_words(const std::string& understood_query);

// The readable text of a document's bytes: tags, comments, scripts and
// styles removed, references decoded, UTF-8, white space runs as one space.
std::string document_text(std::string_view bytes);

// The excerpt of `text` around the first occurrence of a word; empty when
// no word occurs.
Excerpt make_excerpt(const std::string& text, const StringList& words);

// The excerpt of the file at `path` (at most EXCERPT_READ_BYTES read; a path
// with a symbolic link, a "." or ".." component, or no regular file gives
// none).
Excerpt file_excerpt(const std::string& path, const StringList& words);

// The excerpt as HTML: pieces escaped, marked ones in <mark>.
std::string excerpt_html(const Excerpt& excerpt);

}  // namespace fyndo
