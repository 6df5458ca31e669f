// search/index_loaders.h — loading the small per-index tables a search, a
// dump or a merge needs: section offsets, stop words, file offsets, meta
// names, the file count and single file records.  The word section itself is
// never loaded.
#pragma once

#include <string>

namespace fyndo {

class IndexFile;

// Sets all 135 section_offsets to 0, then reads the offsets line.
void read_section_offsets(IndexFile& file);
// Adds the words of the stop-word line to the stop-word table.
void read_stop_words(IndexFile& file);
// Adds the file-offsets line to file_offset_table under keys 0, 1, 2, ...
void read_file_offsets(IndexFile& file);
// Adds the meta-name line's names to settings.meta_names (add_meta_name)
// and records this file's own numbering (k-th name -> k + 2).
void read_meta_names(IndexFile& file);
// The number of file records (reloads the section offsets).
long count_index_files(IndexFile& file);
// The file's record line (newline kept, at most 1999 bytes); *after receives
// the position just after it when given.
std::string read_file_record(long file_number, IndexFile& file, long* after);

// This index file's own number for a (lower-case) meta name, 0 when its
// meta-name line does not hold the name.
int file_meta_number(const std::string& name);

}  // namespace fyndo
