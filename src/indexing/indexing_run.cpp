// indexing/indexing_run.cpp — the tables of one indexing run.
#include "indexing/indexing_run.h"

#include "config/settings.h"

namespace fyndo {

IndexingRun::IndexingRun(const Settings& settings)
    : settings_(settings),
      stop_words_(StopWords::from_settings(settings)),
      parser_(settings, stop_words_, words_) {}

int IndexingRun::add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                              bool no_contents) {
    return add_numbered_document(parser_, files_, last_file_number_, stream, path, title, no_contents);
}

long IndexingRun::remove_common_words() {
    return stop_words_.remove_common_words(words_in_order(), files_.count(), settings_.ignore_limit_percent,
                                           settings_.ignore_limit_count);
}

std::vector<const WordEntry*> IndexingRun::words_in_order() const {
    return words_.in_order(settings_.word_characters);
}

}  // namespace fyndo
