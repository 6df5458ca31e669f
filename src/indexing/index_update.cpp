// indexing/index_update.cpp — the update record of a -u run and the sink
// that keeps unchanged files from it.
//
// The record is a text line with its kind, a line with the stamp, then
// numbers in 7-bit groups (low group first, the high bit set on all but
// the last) and byte strings (their length, then the bytes):
//   files:  count, then per file: path, title, size + 1, words counted,
//           location count, property count, per property: meta number,
//           value
//   words:  count, then per word: the word, location count, per location:
//           file position (0-based), occurrences, weight, structure,
//           meta number, 1 when a weight-0 occurrence made it
//   the line "end".
#include "indexing/index_update.h"

#include "config/settings.h"
#include "indexing/indexing_run.h"
#include "support/error.h"
#include "support/support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <sstream>

namespace fyndo {

namespace {

constexpr char RECORD_KIND_LINE[] = "fyndo update record 1\n";
constexpr char RECORD_END_LINE[] = "end\n";

// Numbers and texts gathered in memory and written in large pieces.
class RecordWriter {
public:
    explicit RecordWriter(std::FILE* out) : out_(out) { buffer_.reserve(BLOCK + 64); }
    ~RecordWriter() { flush(); }
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;

    void number(unsigned long long value) {
        while (value >= 0x80) {
            buffer_ += static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        buffer_ += static_cast<char>(value);
        if (buffer_.size() >= BLOCK) flush();
    }
    void text(std::string_view text) {
        number(text.size());
        buffer_.append(text.data(), text.size());
        if (buffer_.size() >= BLOCK) flush();
    }
    void flush() {
        std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t BLOCK = 1 << 20;
    std::FILE* out_;
    std::string buffer_;
};

// Reads the record, throwing on anything that is not where it belongs.
class RecordReader {
public:
    RecordReader(std::FILE* in, const std::string& name) : in_(in), name_(name) {}

    [[noreturn]] void damaged() const {
        fatal_error("The update record \"" + name_ + "\" is damaged; remove it (and run -u again, which reads every "
                    "file) or index without -u.");
    }
    unsigned long long number(unsigned long long limit) {
        unsigned long long value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const int c = byte();
            value |= static_cast<unsigned long long>(c & 0x7F) << shift;
            if (!(c & 0x80)) {
                if (value > limit) damaged();
                return value;
            }
        }
        damaged();
    }
    std::string text() {
        // No text of a record is longer than 4 GB.
        std::size_t size = static_cast<std::size_t>(number(1ULL << 32));
        std::string value;
        while (size > 0) {
            if (at_ == end_ && !fill()) damaged();
            const std::size_t n = std::min(size, end_ - at_);
            value.append(buffer_.data() + at_, n);
            at_ += n;
            size -= n;
        }
        return value;
    }
    std::string line() {
        std::string value;
        for (int c; (c = byte()) != '\n';) {
            value += static_cast<char>(c);
            if (value.size() > 200) damaged();
        }
        return value;
    }

private:
    int byte() {
        if (at_ == end_ && !fill()) damaged();
        return static_cast<unsigned char>(buffer_[at_++]);
    }
    bool fill() {
        buffer_.resize(1 << 20);
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
        at_ = 0;
        return end_ > 0;
    }

    std::FILE* in_;
    const std::string& name_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

std::uint64_t fnv_add(std::uint64_t hash, std::string_view bytes) {
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    // Each piece ends with a byte no piece can hold in this place.
    hash ^= 0x100;
    hash *= 1099511628211ULL;
    return hash;
}

}  // namespace

std::string word_settings_digest(const Settings& settings) {
    std::uint64_t hash = 14695981039346656037ULL;
    auto add = [&hash](std::string_view piece) { hash = fnv_add(hash, piece); };
    add(settings.word_characters.chars);
    add(settings.begin_characters.chars);
    add(settings.end_characters.chars);
    add(settings.ignore_last_char.chars);
    add(settings.ignore_first_char.chars);
    add(std::to_string(settings.min_word_limit));
    add(std::to_string(settings.max_word_limit));
    add(std::to_string(settings.index_comments));
    add(settings.use_stemming ? "stemming" : "no stemming");
    add(settings.document_encoding == DocumentEncoding::Utf8 ? "utf-8" : "windows-1252");
    add(settings.ignore_accents ? "accents ignored" : "accents kept");
    add("stemming language " + settings.stemming_language);
    add("file filters");
    for (const FileFilter& filter : settings.file_filters) {
        add(filter.suffix);
        add(filter.program);
        for (const std::string& argument : filter.arguments) add(argument);
    }
    add(settings.binary_files_name_only ? "binary files by name" : "binary files indexed");
    for (const MetaNameEntry& meta : settings.meta_names)
        add(meta.name + ' ' + std::to_string(meta.number) + (meta.is_property ? " property" : "") +
            (meta.property_only ? " only" : ""));
    add("ignore words");
    for (const std::string& word : settings.ignore_words) add(word);
    add("no contents");
    for (const std::string& suffix : settings.no_contents_suffixes) add(suffix);
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

std::string UpdateStamp::text() const { return std::to_string(start) + ' ' + digest + ' ' + id; }

bool UpdateStamp::parse(const std::string& text, UpdateStamp& stamp) {
    std::istringstream in(text);
    UpdateStamp read;
    if (!(in >> read.start >> read.digest >> read.id)) return false;
    std::string more;
    if (in >> more) return false;
    stamp = read;
    return true;
}

void write_update_record(std::FILE* out, const UpdateStamp& stamp, const std::vector<const WordEntry*>& words,
                         const FileList& files) {
    std::fputs(RECORD_KIND_LINE, out);
    std::fprintf(out, "%s\n", stamp.text().c_str());
    // Each file's count of locations, for the reader to make room.
    std::vector<unsigned long long> locations(static_cast<std::size_t>(files.count()), 0);
    for (const WordEntry* entry : words)
        for (const Location& location : entry->locations) {
            const auto position = static_cast<std::size_t>(file_number_to_index(location.file_number));
            if (position < locations.size()) ++locations[position];
        }
    RecordWriter writer(out);
    writer.number(static_cast<unsigned long long>(files.count()));
    std::size_t position = 0;
    for (const FileEntry& file : files) {
        writer.text(file.path);
        writer.text(file.title);
        writer.number(static_cast<unsigned long long>(file.size + 1));
        writer.number(static_cast<unsigned long long>(files.word_count(index_to_file_number(static_cast<long>(position)))));
        writer.number(locations[position++]);
        writer.number(file.properties.size());
        for (const DocProperty& property : file.properties) {
            writer.number(static_cast<unsigned long long>(property.number));
            writer.text(property.value);
        }
    }
    writer.number(words.size());
    for (const WordEntry* entry : words) {
        writer.text(entry->word);
        writer.number(entry->locations.size());
        for (const Location& location : entry->locations) {
            writer.number(static_cast<unsigned long long>(file_number_to_index(location.file_number)));
            writer.number(static_cast<unsigned long long>(location.occurrences));
            writer.number(static_cast<unsigned long long>(location.weight));
            writer.number(location.structure);
            writer.number(location.meta_number);
            writer.number(location.first_weight_zero ? 1 : 0);
        }
    }
    writer.flush();
    std::fputs(RECORD_END_LINE, out);
}

void UpdateRecord::read(std::FILE* in, const std::string& name, UpdateStamp& stamp) {
    RecordReader reader(in, name);
    if (reader.line() + '\n' != RECORD_KIND_LINE) reader.damaged();
    if (!UpdateStamp::parse(reader.line(), stamp)) reader.damaged();
    constexpr unsigned long long COUNT_LIMIT = 1ULL << 31;
    const auto file_count = static_cast<std::size_t>(reader.number(COUNT_LIMIT));
    for (std::size_t n = 0; n < file_count; ++n) {
        OldFile file;
        file.entry.path = reader.text();
        file.entry.title = reader.text();
        file.entry.size = static_cast<long>(reader.number(1ULL << 62)) - 1;
        file.word_count = static_cast<long>(reader.number(COUNT_LIMIT));
        file.locations.reserve(static_cast<std::size_t>(std::min(reader.number(COUNT_LIMIT), 1ULL << 22)));
        const auto properties = reader.number(COUNT_LIMIT);
        for (unsigned long long p = 0; p < properties; ++p) {
            DocProperty property;
            property.number = static_cast<int>(reader.number(255));
            property.value = reader.text();
            file.entry.properties.push_back(std::move(property));
        }
        by_path_.emplace(file.entry.path, files_.size());
        files_.push_back(std::move(file));
    }
    const auto word_count = static_cast<std::size_t>(reader.number(COUNT_LIMIT));
    words_.reserve(word_count);
    hashes_.reserve(word_count);
    for (std::size_t w = 0; w < word_count; ++w) {
        words_.push_back(reader.text());
        hashes_.push_back(hash_bytes(words_.back()));
        const auto locations = reader.number(COUNT_LIMIT);
        for (unsigned long long l = 0; l < locations; ++l) {
            const auto position = static_cast<std::size_t>(reader.number(COUNT_LIMIT));
            if (position >= files_.size()) reader.damaged();
            KeptLocation location;
            location.word = static_cast<std::uint32_t>(w);
            location.occurrences = static_cast<std::int32_t>(reader.number(INT32_MAX));
            location.weight = static_cast<std::int32_t>(reader.number(INT32_MAX));
            location.structure = static_cast<std::uint8_t>(reader.number(255));
            location.meta_number = static_cast<std::uint8_t>(reader.number(255));
            location.first_weight_zero = reader.number(1) != 0;
            files_[position].locations.push_back(location);
        }
    }
    if (reader.line() + '\n' != RECORD_END_LINE) reader.damaged();
}

UpdateRecord::OldFile* UpdateRecord::find(const std::string& path) {
    auto found = by_path_.find(path);
    return found == by_path_.end() ? nullptr : &files_[found->second];
}

void UpdateRecord::note_taken(OldFile& file) {
    if (file.taken) return;
    file.taken = true;
    ++taken_;
}

void UpdateRecord::add_locations(OldFile& file, WordTable& table, int file_number) {
    if (table_refs_.size() != words_.size()) table_refs_.assign(words_.size(), 0);
    for (const KeptLocation& kept : file.locations) {
        std::uint32_t& ref = table_refs_[kept.word];
        if (!ref) ref = table.entry_ref(words_[kept.word], hashes_[kept.word]);
        Location location;
        location.file_number = file_number;
        location.occurrences = kept.occurrences;
        location.weight = kept.weight;
        location.structure = kept.structure;
        location.meta_number = kept.meta_number;
        location.first_weight_zero = kept.first_weight_zero;
        table.add_location(ref, location);
    }
    std::vector<KeptLocation>().swap(file.locations);
}

UpdateSink::UpdateSink(IndexingRun& run, UpdateRecord* record, long long record_start, long long now)
    : run_(run), record_(record), record_start_(record_start), now_(now) {}

int UpdateSink::add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                             bool no_contents) {
    ++counts_.added;
    return run_.add_document(stream, path, title, no_contents);
}

void UpdateSink::queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done) {
    UpdateRecord::OldFile* old = record_ ? record_->find(path) : nullptr;
    if (!old) {
        ++counts_.added;
        return run_.queue_file(path, title, no_contents, std::move(done));
    }
    struct stat status;
    const bool kept = !old->taken && !no_contents && record_start_ <= now_ && ::stat(path.c_str(), &status) == 0 &&
                      S_ISREG(status.st_mode) && static_cast<long long>(status.st_size) == old->entry.size &&
                      static_cast<long long>(status.st_mtime) < record_start_ &&
                      ::access(path.c_str(), R_OK) == 0;  // a file made unreadable keeps its time
    if (!kept) {
        if (!old->taken) ++counts_.read_again;
        else ++counts_.added;
        record_->note_taken(*old);
        return run_.queue_file(path, title, no_contents, std::move(done));
    }
    record_->note_taken(*old);
    ++counts_.kept;
    UpdateRecord* record = record_;
    run_.queue_known(
        old->entry, old->word_count,
        [record, old](WordTable& table, int file_number) { record->add_locations(*old, table, file_number); },
        std::move(done));
}

void UpdateSink::queue_step(std::function<void()> step) { run_.queue_step(std::move(step)); }

void UpdateSink::finish_queue() { run_.finish_queue(); }

UpdateCounts UpdateSink::counts() const {
    UpdateCounts counts = counts_;
    counts.removed = record_ ? record_->file_count() - record_->taken_count() : 0;
    return counts;
}

}  // namespace fyndo
