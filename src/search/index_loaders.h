// search/index_loaders.h — loading the small per-index tables a search, a
// dump or a merge needs: section offsets, stop words, file offsets, meta
// names, the file count and single file records; and the two readers of the
// word section that every lookup shares.  The word section itself is never
// loaded.  Every reader stays inside the file whatever its bytes say.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fyndo {

class IndexFile;
class StopWords;

// Sets all 135 section_offsets to 0, then reads the offsets line: header
// lines (beginning with "#", whole lines of any length) are skipped, then up
// to 135 numbers of at most 16 digits each, up to the first non-digit.
void read_section_offsets(IndexFile& file);
// Adds the words of the stop-word line (entry 132) to `stop_words` (the
// shared table when not given): every run of bytes that white space other
// than the newline ends.
void read_stop_words(IndexFile& file, StopWords& stop_words);
void read_stop_words(IndexFile& file);
// Reads the file-offsets line (entry 134).  The positions are this index
// file's own: they replace those of the file read before, so a record is
// never looked up in another file's table.
void read_file_offsets(IndexFile& file);
// Adds the meta-name line's names to settings.meta_names (add_meta_name)
// and records this file's own numbering (k-th name -> k + 2).
void read_meta_names(IndexFile& file);
// The section offsets as loaded describe a whole index file of this size:
// entries 132 <= 133 <= 134 <= 131 inside the file, and every group entry
// 0 to 130 either 0 or inside the word section.
bool section_offsets_sound(const IndexFile& file);
// Every loaded file offset lies inside the file-record section, and there
// is one for each of file_count records.
bool file_offsets_sound(long file_count);
// The number of file records from entry 133 up to entry 134 (reloads the
// section offsets). up to entry 134 (reloads the
// section offsets).
long count_index_files(IndexFile& file);
// The file's record line (newline kept, at most 1999 bytes); *after receives
// the position just after it when given.  A file number that the loaded
// file-offsets line does not cover gives an empty line (and *after = -1).
std::string read_file_record(long file_number, IndexFile& file, long* after);
// How many positions the last read_file_offsets loaded, and the k-th.
long loaded_file_offset_count();
long loaded_file_offset(long k);

// This index file's own number for a (lower-case) meta name, 0 when its
// meta-name line does not hold the name.
int file_meta_number(const std::string& name);

// The path of a record line: the text before its first double quote less
// the one byte in front of the quote; a line without a double quote is the
// path as a whole (less its newline).
std::string record_line_path(std::string_view line);

// End of the word section as loaded: entry 132 when it lies inside the
// file, else the file's size.
long word_section_end(const IndexFile& file);
// Entry positions met while scanning the current file's word section (a
// prefix match, a found word), so that a later lookup of a word in the same
// first-byte group need not scan the group again from its start.  Loading
// the section offsets of a file forgets them.
void note_word_entry(const std::string& word, long position);
// Where a scan for word may start: the noted entry with the same first byte
// and the greatest word not greater than word; -1 when there is none.
long word_scan_start(const std::string& word);

// Reads a word entry's word up to its colon, leaving the file after the
// colon.  False when a 0 byte, the end of the file or `end` comes first.
bool read_entry_word(IndexFile& file, long end, std::string& word);

}  // namespace fyndo
