// support/language_stemmer.h — the Snowball stemmers of libstemmer, for
// words read as UTF-8 (StemmingLanguage).  A stemmer keeps its work space
// between calls: each thread that stems owns its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

struct sb_stemmer;

namespace fyndo {

// The name of a stemming language as libstemmer lists it ("french"), for a
// name given in any case; empty when libstemmer has no such language.
std::string stemming_language_name(std::string_view name);

class LanguageStemmer {
public:
    // Stems nothing when language is empty; otherwise language is a name
    // stemming_language_name() gave.
    explicit LanguageStemmer(const std::string& language);

    bool active() const { return stemmer_ != nullptr; }
    // Replaces word (UTF-8, already folded) by its stem; leaves it as it is
    // when the stemmer is not active.
    void stem(std::string& word);

private:
    struct Close {
        void operator()(sb_stemmer* stemmer) const;
    };
    std::unique_ptr<sb_stemmer, Close> stemmer_;
};

}  // namespace fyndo
