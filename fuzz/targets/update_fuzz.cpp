// Fuzz target: a fuzzed update record read as -u reads it.  An input of an
// odd number of bytes has its checksums first made right wherever its
// pieces can be told apart, so that the readers behind them are reached;
// one of an even number is read as it is.  A record that
// reads keeps its files in the reverse of their recorded order (so each
// word's kept locations come back out of order), one file read again adds
// two words, the merged words (walked piece by piece, as -u walks them) are
// written as a new record, in chunks of a few words, and that record must
// read, its words included.
#include "harness.h"

#include "indexfile/update_pieces.h"
#include "indexing/word_table.h"
#include "support/checksum.h"

#include <algorithm>
#include <string>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The numbers of a record piece, read leniently; false past the end.
bool number_at(const std::string& bytes, std::size_t& at, unsigned long long& value) {
    value = 0;
    for (unsigned shift = 0; at < bytes.size() && shift < 64; shift += 7) {
        const unsigned char c = static_cast<unsigned char>(bytes[at++]);
        value |= static_cast<unsigned long long>(c & 0x7F) << shift;
        if (!(c & 0x80)) return true;
    }
    return false;
}

// Sets the CRC after the piece [begin, end), when the bytes hold it.
bool set_crc(std::string& bytes, std::size_t begin, std::size_t end) {
    if (end > bytes.size() || bytes.size() - end < 4) return false;
    const std::uint32_t crc = fyndo::crc32_of(std::string_view(bytes).substr(begin, end - begin));
    for (int i = 0; i < 4; ++i) bytes[end + i] = static_cast<char>(crc >> (8 * i) & 0xFF);
    return true;
}

// The record's pieces after its two lines: the files, the count of
// words, then the chunks, each followed by its CRC.
void fix_checksums(std::string& bytes) {
    std::size_t at = bytes.find('\n');
    if (at == std::string::npos || (at = bytes.find('\n', at + 1)) == std::string::npos) return;
    std::size_t begin = ++at;
    unsigned long long size = 0, words = 0;
    if (!number_at(bytes, at, size) || size > bytes.size() - at || !set_crc(bytes, begin, at + size)) return;
    at += size + 4;
    begin = at;
    if (!number_at(bytes, at, words) || !set_crc(bytes, begin, at)) return;
    at += 4;
    while (words > 0) {
        begin = at;
        unsigned long long count = 0, chunk_size = 0, index_at = 0, index_size = 0;
        if (!number_at(bytes, at, count) || !number_at(bytes, at, chunk_size) || !number_at(bytes, at, index_at) ||
            !number_at(bytes, at, index_size) || count == 0 || chunk_size > bytes.size() - at ||
            !set_crc(bytes, begin, at + chunk_size))
            return;
        at += chunk_size + 4;
        words -= std::min(words, count);
    }
}

bool read_record(fyndo::UpdateRecord& record, const std::string& path) {
    fyndo::UpdateStamp stamp;
    return record.read(fyndo::UpdateRecord::File(std::fopen(path.c_str(), "rb"), std::fclose), path,
                       fuzz::settings.word_characters, stamp) == fyndo::UpdateRecord::Outcome::read;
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
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size % 2) fix_checksums(bytes);
    fuzz::write_file(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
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
            fyndo::UpdateRecordWriter writer(out.get(), fyndo::UpdateStamp{1, "0000000000000000", "fuzz"}, files,
                                             "form");
            std::vector<fyndo::WordEntry> words;
            for (std::size_t piece = 0; piece < pieces.count(); ++piece)
                pieces.each_word(piece, [&](const fyndo::WordEntry& entry) { words.push_back(entry); });
            writer.begin_words(words.size());
            fyndo::EncodedRecordWords encoded;
            for (std::size_t n = 0; n < words.size(); ++n) {
                fyndo::UpdateRecordWriter::encode_word(words[n], 0, 0, encoded);
                if (n % 3 == 2) {
                    writer.write(encoded, 0);
                    encoded.clear();
                }
            }
            writer.write(encoded, 0);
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
