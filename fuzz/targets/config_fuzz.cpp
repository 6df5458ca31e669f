// Fuzz target: the configuration reader over a whole file, then the stop
// words it names.  The first byte also picks the source whose own
// directives are offered the lines no general directive takes.
#include "harness.h"

#include "config/configuration.h"
#include "config/settings.h"
#include "vocabulary/stop_words.h"
#include "sources/data_source.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratch_directory() + "/fuzz.conf";
    fuzz::write_file(path, data, size);
    fuzz::reset_fyndo_state();
    const fyndo::IndexingDataSource& source = fyndo::data_sources[size && (data[0] & 1) ? 1 : 0];
    fyndo::SourceSettings source_settings;
    const fyndo::SourceDirectives source_directives = [&source, &source_settings](const std::string& line) {
        return source.handle_config_line(source_settings, line) != 0;
    };
    auto body = [&] {
        bool dirs_given = false, index_files_given = false;
        fyndo::RunListener quiet;
        fyndo::read_configuration(fuzz::settings, path, source_directives, dirs_given, index_files_given,
                                  size && (data[0] & 2), quiet);
        fyndo::StopWords::from_settings(fuzz::settings);
    };
    fuzz::run_guarded(body);
    fuzz::reset_fyndo_state();
    return 0;
}
