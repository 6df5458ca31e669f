// Fuzz target: a fuzzed update record read as -u reads it.  A record that
// reads keeps its files in the reverse of their recorded order (so each
// word's kept locations come back out of order), one file read again adds
// two words, the merged words (walked piece by piece, as -u walks them) are
// written as a new record, in chunks of a few words, and that record must
// read, its words included.
#include "harness.h"

#include "indexfile/update_pieces.h"
#include "indexing/word_table.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool read_record(fyndo::UpdateRecord& record, const std::string& path) {
    fyndo::UpdateStamp stamp;
    return record.read(fyndo::UpdateRecord::File(std::fopen(path.c_str(), "rb"), std::fclose), path,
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
        if (!read_record(record, path)) return;  // an earlier version's form: not read
        fyndo::FileList files;
        for (long n = record.file_count() - 1; n >= 0; --n) {
            fyndo::UpdateRecord::OldFile& old = record.file_at(n);
            record.keep(old, static_cast<int>(fyndo::index_to_file_number(files.count())));
            files.add(fyndo::FileEntry(old.entry));
        }
        const int last = static_cast<int>(fyndo::index_to_file_number(files.count()));
        files.add("read again", "", 1);
        const fyndo::WordEntry first = read_again("a", last), second = read_again("zz", last);
        const std::vector<const fyndo::WordEntry*> table{&first, &second};
        fyndo::UpdatePieces pieces(record, table, fuzz::settings.word_characters);
        {
            fyndo::UpdateRecord::File out(std::fopen(again.c_str(), "wb"), std::fclose);
            fyndo::UpdateRecordWriter writer(out.get(), fyndo::UpdateStamp{1, "0000000000000000", "fuzz"}, files);
            std::vector<fyndo::WordEntry> words;
            for (std::size_t piece = 0; piece < pieces.count(); ++piece)
                pieces.each_word(piece, [&](const fyndo::WordEntry& entry) { words.push_back(entry); });
            writer.begin_words(words.size());
            fyndo::EncodedRecordWords encoded;
            for (std::size_t n = 0; n < words.size(); ++n) {
                fyndo::UpdateRecordWriter::encode_word(words[n], encoded);
                if (n % 3 == 2) {
                    writer.write(encoded);
                    encoded.clear();
                }
            }
            writer.write(encoded);
            writer.finish();
        }
        merged = true;
        fyndo::UpdateRecord written;
        if (!read_record(written, again)) std::abort();
        written.each_kept_word([](const fyndo::WordEntry&) {});
    };
    const int status = fuzz::run_guarded(body);
    // What a sound record becomes is sound.
    if (merged && status != -1) std::abort();
    fuzz::reset_fyndo_state();
    return 0;
}
