// support/entities.cpp — pass-through until the reference table lands.
#include "support/entities.h"

namespace fyndo {

std::string convert_entities(std::string_view word) { return std::string(word); }
void convert_entities_in_place(std::string&) {}

}  // namespace fyndo
