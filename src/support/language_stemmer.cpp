// support/language_stemmer.cpp — libstemmer's stemmers behind one object.
#include "support/language_stemmer.h"

#include "support/error.h"
#include "support/support.h"

#include <libstemmer.h>

namespace fyndo {

// Turns a language name in any case into libstemmer's own spelling, and stems UTF-8 words in place
// through one stemmer that the object owns. With an empty language no stemmer is created, so
// stem() leaves the word untouched.
std::string stemming_language_name(std::string_view name) {
    for (const char** known = sb_stemmer_list(); *known; ++known)
        if (compare_nocase(name, *known) == 0) return *known;
    return {};
}

void LanguageStemmer::Close::operator()(sb_stemmer* stemmer) const { sb_stemmer_delete(stemmer); }

LanguageStemmer::LanguageStemmer(const std::string& language) {
    if (language.empty()) return;
    stemmer_.reset(sb_stemmer_new(language.c_str(), "UTF_8"));
    if (!stemmer_) fatal_error("Couldn't start the stemmer of \"" + language + "\".");
}

void LanguageStemmer::stem(std::string& word) {
    if (!stemmer_ || word.empty()) return;
    const sb_symbol* stemmed =
        sb_stemmer_stem(stemmer_.get(), reinterpret_cast<const sb_symbol*>(word.data()), static_cast<int>(word.size()));
    if (!stemmed) throw std::bad_alloc();
    // The result lies in the stemmer's own buffer, which the next stem overwrites, so it is copied
    // into word at once.
    word.assign(reinterpret_cast<const char*>(stemmed), static_cast<std::size_t>(sb_stemmer_length(stemmer_.get())));
}

}  // namespace fyndo
