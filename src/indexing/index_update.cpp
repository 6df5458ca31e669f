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
#include <array>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <sstream>

namespace fyndo {

namespace {

constexpr char RECORD_KIND_LINE[] = "fyndo update record 1\n";
constexpr char RECORD_END_LINE[] = "end\n";

// The fewest bytes a location takes in the record (six numbers), and a file.
constexpr unsigned LOCATION_BYTES = 6;
constexpr unsigned FILE_BYTES = 6;
constexpr unsigned long long COUNT_LIMIT = 1ULL << 31;

// A word's spread as the word table counts it: 1, and 1 more for every
// location after the first that an occurrence of weight 0 made.
std::int32_t spread_of(const std::vector<Location>& locations) {
    std::int32_t spread = 1;
    for (std::size_t n = 1; n < locations.size(); ++n)
        if (locations[n].first_weight_zero) ++spread;
    return spread;
}

}  // namespace

// Numbers and texts gathered in memory and written in large pieces.
class UpdateRecordWriter::Buffer {
public:
    explicit Buffer(std::FILE* out) : out_(out), buffer_(BLOCK + MAX_NUMBER_BYTES) {}
    ~Buffer() { flush(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void number(unsigned long long value) {
        char* at = buffer_.data() + used_;
        while (value >= 0x80) {
            *at++ = static_cast<char>((value & 0x7F) | 0x80);
            value >>= 7;
        }
        *at++ = static_cast<char>(value);
        used_ = static_cast<std::size_t>(at - buffer_.data());
        if (used_ >= BLOCK) flush();
    }
    void text(std::string_view text) {
        number(text.size());
        if (used_ + text.size() > BLOCK) flush();
        if (text.size() >= BLOCK) {
            std::fwrite(text.data(), 1, text.size(), out_);
            return;
        }
        std::memcpy(buffer_.data() + used_, text.data(), text.size());
        used_ += text.size();
    }
    void flush() {
        std::fwrite(buffer_.data(), 1, used_, out_);
        used_ = 0;
    }

private:
    static constexpr std::size_t BLOCK = 1 << 20;
    static constexpr std::size_t MAX_NUMBER_BYTES = 10;
    std::FILE* out_;
    std::vector<char> buffer_;  // BLOCK bytes and room for one number beyond
    std::size_t used_ = 0;
};

// Reads the record from a place in it, throwing on anything that is not
// where it belongs.
class UpdateRecord::Reader {
public:
    Reader(std::FILE* in, const std::string& name, long start) : in_(in), name_(name), consumed_(start) {
        struct stat status;
        size_ = ::fstat(::fileno(in), &status) == 0 ? static_cast<long>(status.st_size) : 0;
        if (std::fseek(in, start, SEEK_SET) != 0) damaged();
    }

    [[noreturn]] void damaged() const {
        fatal_error("The update record \"" + name_ + "\" is damaged; remove it (and run -u again, which reads every "
                    "file) or index without -u.");
    }
    unsigned long long number(unsigned long long limit) {
        if (end_ - at_ >= MAX_NUMBER_BYTES) {
            // The usual case, without a look at the buffer's end per byte.
            const auto* const start = reinterpret_cast<const unsigned char*>(buffer_.data()) + at_;
            const unsigned char* at = start;
            const unsigned long long value = packed(at, limit);
            at_ += static_cast<std::size_t>(at - start);
            return value;
        }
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
    // Reads as many numbers as limits are given, each at most its limit.
    template <unsigned long long... Limits>
    std::array<unsigned long long, sizeof...(Limits)> numbers() {
        constexpr std::size_t N = sizeof...(Limits);
        std::array<unsigned long long, N> values;
        std::size_t n = 0;
        if (end_ - at_ < N * MAX_NUMBER_BYTES) {
            ((values[n++] = number(Limits)), ...);
            return values;
        }
        // The usual case: decoded through a pointer of its own, without a
        // look at the buffer's end per byte.
        const auto* const start = reinterpret_cast<const unsigned char*>(buffer_.data()) + at_;
        const unsigned char* at = start;
        ((values[n++] = packed(at, Limits)), ...);
        at_ += static_cast<std::size_t>(at - start);
        return values;
    }
    void text(std::string& value) {
        // No text of a record is longer than 4 GB.
        std::size_t size = static_cast<std::size_t>(number(1ULL << 32));
        value.clear();
        while (size > 0) {
            if (at_ == end_ && !fill()) damaged();
            const std::size_t n = std::min(size, end_ - at_);
            value.append(buffer_.data() + at_, n);
            at_ += n;
            size -= n;
        }
    }
    std::string text() {
        std::string value;
        text(value);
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
    // Where the next byte lies in the file.
    long offset() const { return consumed_ - static_cast<long>(end_ - at_); }
    // Room to make for `count` things of at least `each` bytes: no more
    // than the rest of the record can hold.
    std::size_t room(unsigned long long count, unsigned each) const {
        const long rest = size_ > offset() ? size_ - offset() : 0;
        return static_cast<std::size_t>(std::min(count, static_cast<unsigned long long>(rest) / each));
    }

private:
    static constexpr std::size_t MAX_NUMBER_BYTES = 10;  // 7 bits each: 64 bits
    // The number at `at`, which has MAX_NUMBER_BYTES bytes at hand.
    unsigned long long packed(const unsigned char*& at, unsigned long long limit) const {
        unsigned long long value = *at & 0x7F;
        if (*at++ & 0x80) {
            for (unsigned shift = 7;; shift += 7) {
                if (shift >= 64) damaged();
                value |= static_cast<unsigned long long>(*at & 0x7F) << shift;
                if (!(*at++ & 0x80)) break;
            }
        }
        if (value > limit) damaged();
        return value;
    }
    int byte() {
        if (at_ == end_ && !fill()) damaged();
        return static_cast<unsigned char>(buffer_[at_++]);
    }
    bool fill() {
        buffer_.resize(1 << 20);
        end_ = std::fread(buffer_.data(), 1, buffer_.size(), in_);
        at_ = 0;
        consumed_ += static_cast<long>(end_);
        return end_ > 0;
    }

    std::FILE* in_;
    const std::string& name_;
    long size_ = 0;
    long consumed_;  // bytes of the file before the buffer's end
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t end_ = 0;
};

namespace {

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

UpdateRecordWriter::UpdateRecordWriter(std::FILE* out, const UpdateStamp& stamp, const FileList& files,
                                       const std::vector<unsigned long long>& locations)
    : out_(out) {
    std::fputs(RECORD_KIND_LINE, out);
    std::fprintf(out, "%s\n", stamp.text().c_str());
    buffer_ = std::make_unique<Buffer>(out);
    Buffer& writer = *buffer_;
    writer.number(static_cast<unsigned long long>(files.count()));
    std::size_t position = 0;
    for (const FileEntry& file : files) {
        writer.text(file.path);
        writer.text(file.title);
        writer.number(static_cast<unsigned long long>(file.size + 1));
        writer.number(static_cast<unsigned long long>(files.word_count(index_to_file_number(static_cast<long>(position)))));
        writer.number(position < locations.size() ? locations[position] : 0);
        ++position;
        writer.number(file.properties.size());
        for (const DocProperty& property : file.properties) {
            writer.number(static_cast<unsigned long long>(property.number));
            writer.text(property.value);
        }
    }
}

UpdateRecordWriter::~UpdateRecordWriter() = default;

void UpdateRecordWriter::begin_words(unsigned long long count) { buffer_->number(count); }

void UpdateRecordWriter::word(const WordEntry& entry) {
    Buffer& writer = *buffer_;
    writer.text(entry.word);
    writer.number(entry.locations.size());
    for (const Location& location : entry.locations) {
        writer.number(static_cast<unsigned long long>(file_number_to_index(location.file_number)));
        writer.number(static_cast<unsigned long long>(location.occurrences));
        writer.number(static_cast<unsigned long long>(location.weight));
        writer.number(location.structure);
        writer.number(location.meta_number);
        writer.number(location.first_weight_zero ? 1 : 0);
    }
}

void UpdateRecordWriter::finish() {
    buffer_->flush();
    std::fputs(RECORD_END_LINE, out_);
}

UpdateRecord::UpdateRecord() : in_(nullptr, std::fclose) {}

UpdateRecord::~UpdateRecord() = default;

void UpdateRecord::read(File in, const std::string& name, const CharacterSet& word_characters,
                        UpdateStamp& stamp) {
    in_ = std::move(in);
    name_ = name;
    word_characters_ = &word_characters;
    Reader reader(in_.get(), name_, 0);
    if (reader.line() + '\n' != RECORD_KIND_LINE) reader.damaged();
    if (!UpdateStamp::parse(reader.line(), stamp)) reader.damaged();
    const auto file_count = reader.number(COUNT_LIMIT);
    files_.reserve(reader.room(file_count, FILE_BYTES));
    for (unsigned long long n = 0; n < file_count; ++n) {
        OldFile file;
        file.entry.path = reader.text();
        file.entry.title = reader.text();
        file.entry.size = static_cast<long>(reader.number(1ULL << 62)) - 1;
        file.word_count = static_cast<long>(reader.number(COUNT_LIMIT));
        reader.number(COUNT_LIMIT);  // its locations, counted for readers that gather them per file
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
    words_start_ = reader.offset();
    new_numbers_.assign(files_.size(), 0);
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

void UpdateRecord::keep(const OldFile& file, int file_number) {
    new_numbers_[static_cast<std::size_t>(&file - files_.data())] = file_number;
}

void UpdateRecord::each_kept_word(const std::function<void(const WordEntry&)>& visit) {
    Reader reader(in_.get(), name_, words_start_);
    const auto word_count = reader.number(COUNT_LIMIT);
    WordEntry entry;
    std::string previous;
    for (unsigned long long w = 0; w < word_count; ++w) {
        reader.text(entry.word);
        if (w > 0 && !word_less(previous, entry.word, *word_characters_)) reader.damaged();
        const auto count = reader.number(COUNT_LIMIT);
        entry.locations.clear();
        entry.locations.reserve(reader.room(count, LOCATION_BYTES));
        bool ordered = true;
        for (unsigned long long l = 0; l < count; ++l) {
            // file position, occurrences, weight, structure, meta number,
            // made by a weight-0 occurrence
            const auto values = reader.numbers<COUNT_LIMIT, INT32_MAX, INT32_MAX, 255, 255, 1>();
            const auto position = static_cast<std::size_t>(values[0]);
            if (position >= new_numbers_.size()) reader.damaged();
            Location location;
            location.file_number = new_numbers_[position];
            if (location.file_number == 0) continue;
            location.occurrences = static_cast<std::int32_t>(values[1]);
            location.weight = static_cast<std::int32_t>(values[2]);
            location.structure = static_cast<std::uint8_t>(values[3]);
            location.meta_number = static_cast<std::uint8_t>(values[4]);
            location.first_weight_zero = values[5] != 0;
            if (!entry.locations.empty() && location.file_number < entry.locations.back().file_number)
                ordered = false;
            entry.locations.push_back(location);
        }
        previous.swap(entry.word);
        if (entry.locations.empty()) continue;
        // Kept files are met in the order of their old numbers unless the
        // walk's order changed; a file's own locations keep their order.
        if (!ordered)
            std::stable_sort(entry.locations.begin(), entry.locations.end(),
                             [](const Location& a, const Location& b) { return a.file_number < b.file_number; });
        entry.spread_count = spread_of(entry.locations);
        entry.word = previous;
        visit(entry);
    }
    if (reader.line() + '\n' != RECORD_END_LINE) reader.damaged();
}

void each_update_word(UpdateRecord& record, const std::vector<const WordEntry*>& table_words,
                      const CharacterSet& word_characters, const std::function<void(const WordEntry&)>& visit) {
    std::size_t next = 0;
    WordEntry merged;
    record.each_kept_word([&](const WordEntry& kept) {
        while (next < table_words.size() && word_less(table_words[next]->word, kept.word, word_characters))
            visit(*table_words[next++]);
        if (next == table_words.size() || table_words[next]->word != kept.word) return visit(kept);
        // Files are either kept or read again: the two lists hold other
        // files, each in file-number order.
        const std::vector<Location>& read = table_words[next++]->locations;
        merged.word = kept.word;
        merged.locations.clear();
        merged.locations.reserve(kept.locations.size() + read.size());
        std::merge(kept.locations.begin(), kept.locations.end(), read.begin(), read.end(),
                   std::back_inserter(merged.locations),
                   [](const Location& a, const Location& b) { return a.file_number < b.file_number; });
        merged.spread_count = spread_of(merged.locations);
        visit(merged);
    });
    while (next < table_words.size()) visit(*table_words[next++]);
}

UpdateSink::UpdateSink(IndexingRun& run, UpdateRecord* record, long long record_start, long long now,
                       bool title_rules)
    : run_(run), record_(record), record_start_(record_start), now_(now), title_rules_(title_rules) {}

int UpdateSink::add_document(DocumentStream& stream, const std::string& path, const std::string& title,
                             bool no_contents) {
    ++counts_.added;
    return run_.add_document(stream, path, title, no_contents);
}

UpdateRecord::OldFile* UpdateSink::keepable(const std::string& path, bool no_contents) const {
    UpdateRecord::OldFile* old = record_ ? record_->find(path) : nullptr;
    if (!old) return nullptr;
    struct stat status;
    const bool kept = !old->taken && !no_contents && record_start_ <= now_ && ::stat(path.c_str(), &status) == 0 &&
                      S_ISREG(status.st_mode) && static_cast<long long>(status.st_size) == old->entry.size &&
                      static_cast<long long>(status.st_mtime) < record_start_ &&
                      ::access(path.c_str(), R_OK) == 0;  // a file made unreadable keeps its time
    return kept ? old : nullptr;
}

void UpdateSink::keep(UpdateRecord::OldFile& old, FileDone done) {
    record_->note_taken(old);
    ++counts_.kept;
    UpdateRecord* record = record_;
    UpdateRecord::OldFile* file = &old;
    run_.queue_known(
        std::move(old.entry), old.word_count,
        [record, file](WordTable&, int file_number) { record->keep(*file, file_number); }, std::move(done));
}

void UpdateSink::queue_file(const std::string& path, const std::string& title, bool no_contents, FileDone done) {
    if (UpdateRecord::OldFile* old = keepable(path, no_contents)) return keep(*old, std::move(done));
    UpdateRecord::OldFile* old = record_ ? record_->find(path) : nullptr;
    if (!old) {
        ++counts_.added;
        return run_.queue_file(path, title, no_contents, std::move(done));
    }
    if (!old->taken) ++counts_.read_again;
    else ++counts_.added;
    record_->note_taken(*old);
    run_.queue_file(path, title, no_contents, std::move(done));
}

// The title of a file read again is read here, on the walk's thread, so
// that a file the title rules refuse is never counted.
void UpdateSink::queue_html_file(const std::string& path, bool no_contents, TitleCheck allowed, FileDone done) {
    if (!title_rules_)
        if (UpdateRecord::OldFile* old = keepable(path, no_contents)) return keep(*old, std::move(done));
    DocumentSink::queue_html_file(path, no_contents, std::move(allowed), std::move(done));
}

void UpdateSink::queue_step(std::function<void()> step) { run_.queue_step(std::move(step)); }

void UpdateSink::finish_queue() { run_.finish_queue(); }

UpdateCounts UpdateSink::counts() const {
    UpdateCounts counts = counts_;
    counts.removed = record_ ? record_->file_count() - record_->taken_count() : 0;
    return counts;
}

}  // namespace fyndo
