// indexfile/index_mode.cpp — the header lines of an index file's mode.
#include "indexfile/index_mode.h"

#include "indexfile/codec.h"
#include "indexfile/index_file.h"

namespace fyndo {

namespace {
// Turns an index file's mode into "#" header lines and back. A writing run derives its mode from
// the settings and prints it; a reader walks the header, and one line-matching routine serves both
// an open file and header lines already held in memory. The constants below are shared by writer
// and readers, so changing one makes existing files read as if that line were absent. The update
// and positions stamps are read separately.
constexpr char UTF8_ENCODING_LINE[] = "# Encoding: UTF-8";
constexpr char ACCENTS_IGNORED_LINE[] = "# Accents: ignored";
constexpr char UPDATE_STAMP_PREFIX[] = "# Update base: ";
constexpr char STEMMING_LANGUAGE_PREFIX[] = "# Stemming language: ";
constexpr char MERGED_LINE[] = "# MERGED INDEX";
constexpr char POSITIONS_STAMP_PREFIX[] = "# Word positions: ";

// Calls `take` with each header line, its line end removed.
template <typename Take>
void for_each_header_line(IndexFile& file, Take take) {
    file.seek(0);
    std::string line;
    HeaderPieces header(file, 2000, LongHeaderLines::piece_by_piece);
    // There is no early stop: every header line reaches the callback, so callers must keep their
    // own result across lines.
    while (header.next(line)) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        take(line);
    }
    file.seek(0);
}
}

IndexMode index_mode_of(const Settings& settings) {
    IndexMode mode;
    mode.encoding = settings.document_encoding;
    const bool utf8 = settings.document_encoding == DocumentEncoding::Utf8;
    // Accent folding and the stemming language count only for UTF-8; under Windows-1252 both keep
    // their defaults even when set, so such a run adds no mode lines.
    mode.accents_ignored = utf8 && settings.ignore_accents;
    if (utf8) mode.stemming_language = settings.stemming_language;
    return mode;
}

bool stems_words(const Settings& settings) {
    // Goes through the mode, not the raw setting: a Windows-1252 run with only a stemming language
    // set yields false, while use_stemming counts under either encoding.
    return settings.use_stemming || !index_mode_of(settings).stemming_language.empty();
}

namespace {
// What one header line (without its line end) says of the mode.
void note_mode_line(IndexMode& mode, const std::string& line) {
    if (line == UTF8_ENCODING_LINE) mode.encoding = DocumentEncoding::Utf8;
    if (line == ACCENTS_IGNORED_LINE) mode.accents_ignored = true;
    // sizeof counts the closing zero byte, hence the - 1: the prefix is 21 characters, so "#
    // Stemming language: french" gives "french". A shorter line simply compares unequal.
    if (line.compare(0, sizeof STEMMING_LANGUAGE_PREFIX - 1, STEMMING_LANGUAGE_PREFIX) == 0)
        mode.stemming_language = line.substr(sizeof STEMMING_LANGUAGE_PREFIX - 1);
}
}  // namespace

IndexMode read_index_mode(IndexFile& file) {
    IndexMode mode;
    for_each_header_line(file, [&mode](const std::string& line) { note_mode_line(mode, line); });
    return mode;
}

IndexMode index_mode_of_header(const std::vector<std::string>& lines) {
    IndexMode mode;
    // Taken by value, so stripping line ends leaves the caller's strings unchanged.
    for (std::string line : lines) {
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        note_mode_line(mode, line);
    }
    return mode;
}

namespace {

// The text after `prefix` on the header line that begins with it (the last
// such line), or empty.
std::string read_header_value(IndexFile& file, const std::string& prefix) {
    std::string value;
    for_each_header_line(file, [&](const std::string& line) {
        if (line.compare(0, prefix.size(), prefix) == 0) value = line.substr(prefix.size());
    });
    return value;
}

}  // namespace

std::string read_update_stamp(IndexFile& file) { return read_header_value(file, UPDATE_STAMP_PREFIX); }

std::string read_positions_stamp(IndexFile& file) { return read_header_value(file, POSITIONS_STAMP_PREFIX); }

bool read_merged_flag(IndexFile& file) {
    bool merged = false;
    // The "or" keeps an earlier match when later lines differ.
    for_each_header_line(file, [&merged](const std::string& line) { merged = merged || line == MERGED_LINE; });
    return merged;
}

void write_index_mode(std::FILE* out, const IndexMode& mode) {
    if (mode.encoding == DocumentEncoding::Utf8) std::fprintf(out, "%s\n", UTF8_ENCODING_LINE);
    if (mode.accents_ignored) std::fprintf(out, "%s\n", ACCENTS_IGNORED_LINE);
    // An empty string stands for "not set", here and for both stamps, and writes no line.
    if (!mode.stemming_language.empty())
        std::fprintf(out, "%s%s\n", STEMMING_LANGUAGE_PREFIX, mode.stemming_language.c_str());
    if (!mode.update_stamp.empty()) std::fprintf(out, "%s%s\n", UPDATE_STAMP_PREFIX, mode.update_stamp.c_str());
    if (!mode.positions_stamp.empty())
        std::fprintf(out, "%s%s\n", POSITIONS_STAMP_PREFIX, mode.positions_stamp.c_str());
}

std::string describe_index_mode(const IndexMode& mode) {
    std::string text = mode.encoding == DocumentEncoding::Utf8 ? "encoding UTF-8" : "encoding windows-1252";
    if (mode.accents_ignored) text += ", accents ignored";
    if (!mode.stemming_language.empty()) text += ", stemming language " + mode.stemming_language;
    return text;
}

}  // namespace fyndo
