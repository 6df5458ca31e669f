// merge/merge.h — combining two index files into a third.
#pragma once

#include <string>

namespace fyndo {

// Writes the merged index; every failure ends the process.
void merge_indexes(const std::string& first, const std::string& second, const std::string& output);

}  // namespace fyndo
