// indexfile/index_mode.h — how an index file's words were made, as its
// header records it beyond the format's own lines: a run reading UTF-8
// writes "# Encoding: UTF-8" (then "# Accents: ignored" and "# Stemming
// language: NAME" as its settings say).  A file without such lines was made as the
// format has always made them, so its bytes stay what they were.  The
// search folds its query words by the mode of each file it reads, and the
// merge takes only files of one mode.
#pragma once

#include "config/settings.h"

#include <cstdio>
#include <string>
#include <vector>

namespace fyndo {

class IndexFile;

struct IndexMode {
    DocumentEncoding encoding = DocumentEncoding::Windows1252;
    bool accents_ignored = false;  // IgnoreAccents in a UTF-8 run: "# Accents: ignored"
    std::string stemming_language;  // StemmingLanguage in a UTF-8 run: "# Stemming language: NAME"
    // The update record of a -u run ("# Update base: <text>"), written after
    // the mode's lines.  Not part of the mode: read_index_mode leaves it
    // empty (a merge never carries it over); read_update_stamp reads it.
    std::string update_stamp;
    // The run's word positions file ("# Word positions: <stamp>"), written
    // after the mode's lines; not part of the mode either
    // (read_positions_stamp reads it).
    std::string positions_stamp;

    bool operator==(const IndexMode& other) const {
        return encoding == other.encoding && accents_ignored == other.accents_ignored &&
               stemming_language == other.stemming_language;
    }
    bool operator!=(const IndexMode& other) const { return !(*this == other); }
};

// The mode a run with these settings writes.
IndexMode index_mode_of(const Settings& settings);
// Whether the words of a run with these settings are stemmed ("# Stemming: 1"):
// by UseStemming, or by the stemmer of its StemmingLanguage.
bool stems_words(const Settings& settings);
// The mode the header of an index file records (the file is left at its start).
IndexMode read_index_mode(IndexFile& file);
// The mode that header lines record, each as a search answer reports it
// (with its line end or without).
IndexMode index_mode_of_header(const std::vector<std::string>& lines);
// The header lines of the mode (none for the default mode), then the
// update record when there is one.
void write_index_mode(std::FILE* out, const IndexMode& mode);
// The text of the header's "# Update base: " line, empty when there is
// none (the file is left at its start).
std::string read_update_stamp(IndexFile& file);
// The text of the header's "# Word positions: " line, empty when there is
// none (the file is left at its start).
std::string read_positions_stamp(IndexFile& file);
// Whether the header has the "# MERGED INDEX" line (left at its start).
bool read_merged_flag(IndexFile& file);
// The mode in words, for messages: "encoding UTF-8, accents ignored,
// stemming language french".
std::string describe_index_mode(const IndexMode& mode);

}  // namespace fyndo
