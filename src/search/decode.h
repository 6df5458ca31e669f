// search/decode.h — the readable dump of an index file (-D).
#pragma once

namespace fyndo {

class IndexFile;
// Writes the dump of one open index file to standard output.
void decode_index(IndexFile& file);

}  // namespace fyndo
