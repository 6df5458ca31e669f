// Fuzz target: the readable dump of a fuzzed index file, checked for its
// format line first as a dump run does.
#include "harness.h"

#include "config/settings.h"
#include "indexfile/index_file.h"
#include "indexfile/index_reader.h"
#include "indexfile/index_dump.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratch_directory() + "/dump.idx";
    fuzz::write_file(path, data, size);
    fuzz::reset_fyndo_state();
    auto body = [&] {
        fyndo::IndexFile file;
        if (!file.open(path) || !fyndo::is_index_file(file)) return;
        fyndo::IndexReader reader(file);
        fyndo::Dump(fuzz::settings, stdout).run(reader);
    };
    fuzz::run_guarded(body);
    fuzz::reset_fyndo_state();
    return 0;
}
