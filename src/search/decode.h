// search/decode.h — the readable dump of an index file (-D).
// The text parts are copied as they stand, every word entry becomes one line
// of decimal numbers (or, at verbosity 4, of file paths and ranks), and each
// file's property records become one line each.
#pragma once

#include <string>

namespace fyndo {

class IndexFile;
// Writes the dump of one open index file to standard output; reads it from
// its start and leaves it at its end.  A damaged file is dumped as far as
// it can be read, the dump ended with a newline; the result then says where
// the damage was first met ("at byte N, in the word section"), and is empty
// for a sound file.
std::string decode_index(IndexFile& file);

}  // namespace fyndo
