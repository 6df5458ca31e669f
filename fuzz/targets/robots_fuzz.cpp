// Fuzz target: the robots exclusion reader over a file's bytes.
#include "harness.h"

#include "sources/spider.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (size == 0 || !file) {
        if (file) std::fclose(file);
        return 0;
    }
    fyndo::StringList prefixes = {"/kept-before"};
    fyndo::read_robots_rules(file, prefixes);
    std::fclose(file);
    return 0;
}
