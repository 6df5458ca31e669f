// search/decode.cpp — placeholder until the dump lands.
#include "search/decode.h"

#include "support/support.h"

namespace fyndo {

void decode_index(IndexFile&) { fatal_error("Decoding is not built yet."); }

}  // namespace fyndo
