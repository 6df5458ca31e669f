// Fuzz target: a fuzzed update record read as -u reads it.  A record that
// reads keeps its files in the reverse of their recorded order (so each
// word's kept locations come back out of order), one file read again adds
// two words, the merged words are written as a new record, and that record
// must read.
#include "harness.h"

#include "indexing/index_update.h"
#include "indexing/word_table.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void read_record(fyndo::UpdateRecord& record, const std::string& path) {
    fyndo::UpdateStamp stamp;
    record.read(fyndo::UpdateRecord::File(std::fopen(path.c_str(), "rb"), std::fclose), path,
                fuzz::settings.word_characters, stamp);
}

fyndo::WordEntry read_again(const char* word, int file_number) {
    fyndo::WordEntry entry;
    entry.word = word;
    fyndo::Location location;
    location.file_number = file_number;
    location.occurrences = 1;
    entry.locations.push_back(location);
    return entry;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::discard_standard_output();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = fuzz::scratch_directory() + "/fuzzed.update";
    static const std::string again = fuzz::scratch_directory() + "/again.update";
    fuzz::write_file(path, data, size);
    fuzz::reset_fyndo_state();
    bool merged = false;
    auto body = [&] {
        fyndo::UpdateRecord record;
        read_record(record, path);
        fyndo::FileList files;
        for (long n = record.file_count() - 1; n >= 0; --n) {
            fyndo::UpdateRecord::OldFile& old = record.file_at(n);
            record.keep(old, static_cast<int>(fyndo::index_to_file_number(files.count())));
            files.add(fyndo::FileEntry(old.entry));
        }
        const int last = static_cast<int>(fyndo::index_to_file_number(files.count()));
        files.add("read again", "", 1);
        const fyndo::WordEntry first = read_again("a", last), second = read_again("zz", last);
        std::vector<unsigned long long> locations(static_cast<std::size_t>(files.count()), 0);
        std::vector<fyndo::WordEntry> words;
        fyndo::each_update_word(record, {&first, &second}, fuzz::settings.word_characters,
                                [&](const fyndo::WordEntry& entry) {
                                    for (const fyndo::Location& location : entry.locations)
                                        ++locations[static_cast<std::size_t>(
                                            fyndo::file_number_to_index(location.file_number))];
                                    words.push_back(entry);
                                });
        {
            fyndo::UpdateRecord::File out(std::fopen(again.c_str(), "wb"), std::fclose);
            fyndo::UpdateRecordWriter writer(out.get(), fyndo::UpdateStamp{1, "0000000000000000", "fuzz"}, files,
                                             locations);
            writer.begin_words(words.size());
            for (const fyndo::WordEntry& entry : words) writer.word(entry);
            writer.finish();
        }
        merged = true;
        fyndo::UpdateRecord written;
        read_record(written, again);
    };
    const int status = fuzz::run_guarded(body);
    // What a sound record becomes is sound.
    if (merged && status != -1) std::abort();
    fuzz::reset_fyndo_state();
    return 0;
}
