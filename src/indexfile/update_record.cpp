// indexfile/update_record.cpp — the update record of a -u run: its format,
// writer and reader.
//
// The record is a text line with its kind, a line with the stamp, then
// numbers in 7-bit groups (low group first, the high bit set on all but
// the last) and byte strings (their length, then the bytes), in pieces
// each followed by the CRC-32 of its bytes (4 bytes, low byte first):
//   files:  the size of the rest of the piece, then the form of the
//           index's entries (a text: what their ranks were made with),
//           the file count, then per file: path, title, size + 1, words
//           counted, property count, per property: meta number, value,
//           then the source's note (a crawled page's validators and
//           links, empty for a file)
//   words:  count (a piece of its own), then chunks until that many words
//           have come, each one piece: its word count (at least 1), the
//           size of its words in bytes, where the index file written with
//           the record holds the entries of those words and their size
//           there, then per word: the word, the size of its index entry
//           (0 when the index has none), location count, per location:
//           the file position (0-based) as a step from the word's previous
//           location (from 0 for the first; 2n for a step of n, 2n - 1 for
//           one of -n), occurrences * 4 + 2 when a weight-0 occurrence made
//           it + 1 when its weight is not 0, structure + 256 * (meta number
//           - 1, 255 for 0), then the weight when it is not 0
//   the line "end".
// A chunk's size lets a reader find every chunk without reading the words,
// so that chunks are read and decoded apart, on several threads; its CRC
// is checked when it is read.  Where the index holds its words' entries
// lets a later update copy the entry of a word no file it reads again
// holds, when the word's files keep their numbers.
#include "indexfile/update_record.h"

#include "config/settings.h"
#include "indexfile/codec.h"
#include "indexfile/index_output.h"
#include "support/checksum.h"
#include "support/error.h"
#include "support/support.h"
#include "support/varint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <sstream>

namespace fyndo {

namespace {

constexpr char RECORD_KIND_LINE[] = "fyndo update record 4\n";
// The forms earlier versions wrote: words not in chunks, no checksums, no
// notes of the source.
constexpr const char* EARLIER_RECORD_KIND_LINES[] = {"fyndo update record 1\n", "fyndo update record 2\n",
                                                      "fyndo update record 3\n"};
constexpr std::size_t CRC_BYTES = 4;

bool earlier_kind(std::string_view kind_line) {
    for (const char* earlier : EARLIER_RECORD_KIND_LINES)
        if (kind_line == earlier) return true;
    return false;
}

void put_crc(std::uint32_t crc, char* at) {
    for (std::size_t i = 0; i < CRC_BYTES; ++i) at[i] = static_cast<char>(crc >> (8 * i) & 0xFF);
}

std::uint32_t get_crc(const char* at) {
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < CRC_BYTES; ++i) crc |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return crc;
}
constexpr char RECORD_END_LINE[] = "end\n";

// The fewest bytes a location takes in the record (three numbers), and a
// file.
constexpr unsigned LOCATION_BYTES = 3;
constexpr unsigned FILE_BYTES = 6;
constexpr unsigned long long COUNT_LIMIT = 1ULL << 31;

// Reads the bytes at `offset` into `bytes`; false when the file ends first.
bool read_at(int fd, long offset, char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<long>(n);
    }
    return true;
}

// The number at `at` if it is at most `limit`, moving past it; false when
// the bytes hold no such number.
inline bool read_number(const unsigned char*& at, const unsigned char* end, unsigned long long limit,
                        unsigned long long& value) {
    std::uint64_t read = 0;
    if (at != end && *at < 0x80) {  // most numbers take one byte
        read = *at++;
    } else if (!get_varint(at, end, read)) {
        return false;
    }
    value = read;
    return read <= limit;
}

// Numbers and texts of the record in memory, every one checked against
// the end of the bytes and its limit; `damaged` is called (and must throw)
// at anything out of place.
template <typename Damaged>
class Bytes {
public:
    Bytes(const char* begin, const char* end, Damaged damaged)
        : at_(reinterpret_cast<const unsigned char*>(begin)),
          end_(reinterpret_cast<const unsigned char*>(end)),
          damaged_(damaged) {}

    unsigned long long number(unsigned long long limit) {
        unsigned long long value = 0;
        if (!read_number(at_, end_, limit, value)) damaged_();
        return value;
    }
    std::string_view text() {
        const auto size = number(static_cast<unsigned long long>(end_ - at_));
        if (size > static_cast<unsigned long long>(end_ - at_)) damaged_();  // past what its length left
        const char* start = reinterpret_cast<const char*>(at_);
        at_ += size;
        return {start, static_cast<std::size_t>(size)};
    }
    std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }
    // For a loop that reads on from here itself (read_number) and then
    // moves on to where it stopped.
    const unsigned char* here() const { return at_; }
    const unsigned char* end() const { return end_; }
    void move_to(const unsigned char* at) { at_ = at; }
    std::size_t used(const char* begin) const {
        return static_cast<std::size_t>(reinterpret_cast<const char*>(at_) - begin);
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
    Damaged damaged_;
};

// A number of bytes read_number has checked already.
inline unsigned long long checked_number(const unsigned char*& at) {
    unsigned long long value = *at++;
    if (value < 0x80) return value;
    value &= 0x7F;
    for (int shift = 7;; shift += 7) {
        const unsigned byte = *at++;
        value |= static_cast<unsigned long long>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return value;
    }
}

// The file position a location's step leads to from `position`.
inline long long stepped(long long position, unsigned long long step) {
    return position + (step % 2 ? -static_cast<long long>((step + 1) / 2) : static_cast<long long>(step / 2));
}

// A location as read_chunk has checked it: its step, then its numbers.
struct LocationNumbers {
    unsigned long long step = 0, occurrences = 0, structure_and_meta = 0, weight = 0;
    void read(const unsigned char*& at) {
        step = checked_number(at);
        occurrences = checked_number(at);
        structure_and_meta = checked_number(at);
        weight = occurrences % 2 ? checked_number(at) : 0;
    }
    Location location(int file_number) const {
        Location location;
        location.file_number = file_number;
        location.occurrences = static_cast<std::int32_t>(occurrences / 4);
        location.first_weight_zero = occurrences / 2 % 2 != 0;
        location.weight = static_cast<std::int32_t>(weight);
        location.structure = static_cast<std::uint8_t>(structure_and_meta % 256);
        location.meta_number = static_cast<std::uint8_t>((structure_and_meta / 256 + 1) % 256);
        return location;
    }
};

// Moves `at` past a location's four packed numbers in an index entry when
// they read as its: the record tells its file number, structure and meta
// number, so their sizes and last digits are known; of the rank, only that
// it is not 0.
inline bool pass_location(const char*& at, const char* end, unsigned long file_number, unsigned long structure,
                          unsigned long meta_number) {
    return pass_packed_number(at, end, file_number) && pass_packed_number(at, end) &&
           pass_packed_number(at, end, structure) && pass_packed_number(at, end, meta_number);
}

}  // namespace

// Numbers and texts gathered in memory and written in large pieces.
class UpdateRecordWriter::Buffer {
public:
    explicit Buffer(std::FILE* out) : out_(out), buffer_(BLOCK + MAX_VARINT_BYTES) {}
    ~Buffer() { flush(); }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    void number(unsigned long long value) {
        used_ = static_cast<std::size_t>(put_varint(buffer_.data() + used_, value) - buffer_.data());
        if (used_ >= BLOCK) flush();
    }
    void bytes(std::string_view bytes) {
        if (used_ + bytes.size() > BLOCK) flush();
        // Large pieces go straight to the stream, not through the buffer.
        if (bytes.size() >= BLOCK / 16) {
            flush();
            std::fwrite(bytes.data(), 1, bytes.size(), out_);
            return;
        }
        if (!bytes.empty()) std::memcpy(buffer_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    void text(std::string_view text) {
        number(text.size());
        bytes(text);
    }
    // A piece (its parts one after another) and its CRC.
    void piece(std::initializer_list<std::string_view> parts) {
        std::uint32_t crc = 0;
        for (std::string_view part : parts) {
            bytes(part);
            crc = crc32_of(part, crc);
        }
        char tail[CRC_BYTES];
        put_crc(crc, tail);
        bytes(std::string_view(tail, CRC_BYTES));
    }
    void flush() {
        std::fwrite(buffer_.data(), 1, used_, out_);
        used_ = 0;
    }

private:
    static constexpr std::size_t BLOCK = 1 << 20;
    std::FILE* out_;
    std::vector<char> buffer_;  // BLOCK bytes and room for one number beyond
    std::size_t used_ = 0;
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
    // Since accents come off after the stemmer, not before it, the words of
    // such a run are others than an earlier record's; so are those of
    // every UTF-8 run since text written without spaces is cut in pairs and
    // the word limits count the document's characters.
    if (settings.document_encoding == DocumentEncoding::Utf8) {
        add("unspaced text in pairs");
        if (settings.ignore_accents && !settings.stemming_language.empty()) add("accents off after stemming");
    }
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

namespace {

// The numbers given, as the record holds them.
std::string numbers_text(std::initializer_list<unsigned long long> values) {
    std::string text;
    char at[MAX_VARINT_BYTES];
    for (unsigned long long value : values) text.append(at, static_cast<std::size_t>(put_varint(at, value) - at));
    return text;
}

}  // namespace

UpdateRecordWriter::UpdateRecordWriter(std::FILE* out, const UpdateStamp& stamp, const FileList& files,
                                       const std::string& entry_form)
    : out_(out) {
    std::fputs(RECORD_KIND_LINE, out);
    std::fprintf(out, "%s\n", stamp.text().c_str());
    // The files, gathered first: their size comes before them.
    ByteBuffer section;
    auto number = [&section](unsigned long long value) {
        section.end_at(put_varint(section.room(MAX_VARINT_BYTES), value));
    };
    auto text = [&](std::string_view bytes) {
        number(bytes.size());
        section.append(bytes);
    };
    text(entry_form);
    number(static_cast<unsigned long long>(files.count()));
    long position = 0;
    for (const FileList::File file : files) {
        text(file.path);
        text(file.title);
        number(static_cast<unsigned long long>(file.size + 1));
        number(static_cast<unsigned long long>(files.word_count(index_to_file_number(position++))));
        number(file.properties.size());
        for (const DocProperty& property : file.properties) {
            number(static_cast<unsigned long long>(property.number));
            text(property.value);
        }
        text(file.source_note);
    }
    buffer_ = std::make_unique<Buffer>(out);
    buffer_->piece({numbers_text({section.size()}), section.view()});
}

UpdateRecordWriter::~UpdateRecordWriter() = default;

void UpdateRecordWriter::begin_words(unsigned long long count) { buffer_->piece({numbers_text({count})}); }

void EncodedRecordWords::clear() {
    if (chunks.size() > 1) chunks.resize(1);
    if (chunks.empty()) return;
    ByteBuffer bytes = std::move(chunks.front().bytes);
    bytes.clear();
    chunks.front() = Chunk();
    chunks.front().bytes = std::move(bytes);
}

EncodedRecordWords::Chunk& EncodedRecordWords::chunk_for(std::size_t index_at, std::size_t index_size,
                                                         std::size_t location_count) {
    if (chunks.empty() || chunks.back().locations >= PIECE_LOCATIONS) chunks.emplace_back();
    if (chunks.back().words == 0) chunks.back().index_at = index_at;
    Chunk& chunk = chunks.back();
    chunk.words++;
    chunk.locations += location_count;
    chunk.index_size += index_size;
    return chunk;
}

void UpdateRecordWriter::copy_word(std::string_view bytes, std::size_t location_count, std::size_t index_at,
                                   std::size_t index_size, EncodedRecordWords& out) {
    out.chunk_for(index_at, index_size, location_count).bytes.append(bytes);
}

char* UpdateRecordWriter::put_step(char* at, long long previous, long long position) {
    const long long step = position - previous;
    return put_varint(at, step >= 0 ? static_cast<unsigned long long>(step) * 2
                                    : static_cast<unsigned long long>(-step) * 2 - 1);
}

char* UpdateRecordWriter::put_location(char* at, const Location& location, long long previous) {
    at = put_step(at, previous, file_number_to_index(location.file_number));
    // Most locations have the weight 0 and are of plain text (meta number
    // 1).
    at = put_varint(at, static_cast<unsigned long long>(location.occurrences) * 4 +
                            (location.first_weight_zero ? 2 : 0) + (location.weight != 0 ? 1 : 0));
    at = put_varint(at, location.structure + 256ULL * ((location.meta_number + 255U) % 256U));
    if (location.weight != 0) at = put_varint(at, static_cast<unsigned long long>(location.weight));
    return at;
}

namespace {

// The word, the size of its index entry and its count of locations.
char* put_word_head(char* at, std::string_view word, std::size_t index_size, std::size_t location_count) {
    at = put_varint(at, word.size());
    if (!word.empty()) std::memcpy(at, word.data(), word.size());
    at += word.size();
    at = put_varint(at, index_size);
    return put_varint(at, location_count);
}

}  // namespace

void UpdateRecordWriter::add_word(std::string_view word, std::string_view location_bytes,
                                  std::size_t location_count, std::size_t index_at, std::size_t index_size,
                                  EncodedRecordWords& out) {
    EncodedRecordWords::Chunk& chunk = out.chunk_for(index_at, index_size, location_count);
    char* at = chunk.bytes.room(word.size() + 3 * MAX_VARINT_BYTES + location_bytes.size());
    at = put_word_head(at, word, index_size, location_count);
    if (!location_bytes.empty()) std::memcpy(at, location_bytes.data(), location_bytes.size());
    chunk.bytes.end_at(at + location_bytes.size());
}

void UpdateRecordWriter::encode_word(const WordEntry& entry, std::size_t index_at, std::size_t index_size,
                                     EncodedRecordWords& out) {
    EncodedRecordWords::Chunk& chunk = out.chunk_for(index_at, index_size, entry.locations.size());
    char* at = chunk.bytes.room(entry.word.size() + 3 * MAX_VARINT_BYTES + entry.locations.size() * LOCATION_ROOM);
    at = put_word_head(at, entry.word, index_size, entry.locations.size());
    long long previous = 0;
    for (const Location& location : entry.locations) {
        at = put_location(at, location, previous);
        previous = file_number_to_index(location.file_number);
    }
    chunk.bytes.end_at(at);
}

void EncodedRecordWords::seal() {
    for (Chunk& chunk : chunks)
        if (!chunk.sealed && chunk.words > 0) {
            chunk.crc = crc32_of(chunk.bytes.view());
            chunk.sealed = true;
        }
}

void UpdateRecordWriter::write(const EncodedRecordWords& words, long index_at) {
    for (const EncodedRecordWords::Chunk& chunk : words.chunks) {
        if (chunk.words == 0) continue;
        const std::string numbers = numbers_text({chunk.words, chunk.bytes.size(),
                                                  static_cast<unsigned long long>(index_at) + chunk.index_at,
                                                  chunk.index_size});
        if (!chunk.sealed) {
            buffer_->piece({numbers, chunk.bytes.view()});
            continue;
        }
        buffer_->bytes(numbers);
        buffer_->bytes(chunk.bytes.view());
        char tail[CRC_BYTES];
        put_crc(crc32_joined(crc32_of(numbers), chunk.crc, chunk.bytes.size()), tail);
        buffer_->bytes(std::string_view(tail, CRC_BYTES));
    }
    start_writeback(out_, written_back_);
}

void UpdateRecordWriter::finish() {
    buffer_->flush();
    std::fputs(RECORD_END_LINE, out_);
}

UpdateRecord::UpdateRecord() : in_(nullptr, std::fclose) {}

void UpdateRecord::damaged() const {
    fatal_error("The update record \"" + name_ + "\" is damaged; remove it (and run -u again, which reads every "
                "file) or index without -u.");
}

bool UpdateRecord::of_earlier_form(std::FILE* in) {
    char head[sizeof RECORD_KIND_LINE + 8];
    const ssize_t got = ::pread(::fileno(in), head, sizeof head, 0);
    if (got <= 0) return false;
    const std::string_view start(head, static_cast<std::size_t>(got));
    const std::size_t kind_end = start.find('\n');
    return kind_end != std::string_view::npos && earlier_kind(start.substr(0, kind_end + 1));
}

UpdateRecord::Outcome UpdateRecord::read(File in, const std::string& name, const CharacterSet& word_characters,
                                         UpdateStamp& stamp) {
    name_ = name;
    word_characters_ = &word_characters;
    const int fd = ::fileno(in.get());
    struct stat status;
    if (::fstat(fd, &status) != 0) damaged();
    const long size = static_cast<long>(status.st_size);
    auto fail = [this] { damaged(); };

    // The kind line, the stamp line and the size of the files.
    std::vector<char> head(static_cast<std::size_t>(std::min(size, 4096L)));
    if (!read_at(fd, 0, head.data(), head.size())) damaged();
    const std::string_view start(head.data(), head.size());
    const std::size_t kind_end = start.find('\n');
    if (kind_end == std::string_view::npos) damaged();
    if (earlier_kind(start.substr(0, kind_end + 1))) return Outcome::earlier_form;
    const std::string_view kind = start.substr(0, kind_end + 1);
    if (kind != RECORD_KIND_LINE) damaged();
    const std::size_t stamp_end = start.find('\n', kind_end + 1);
    if (stamp_end == std::string_view::npos || stamp_end - kind_end > 201) damaged();
    if (!UpdateStamp::parse(std::string(start.substr(kind_end + 1, stamp_end - kind_end - 1)), stamp)) damaged();
    const long piece_at = static_cast<long>(stamp_end + 1);
    Bytes head_numbers(head.data() + piece_at, head.data() + head.size(), fail);
    const auto files_size = head_numbers.number(static_cast<unsigned long long>(size));
    const long files_at = piece_at + static_cast<long>(head_numbers.used(head.data() + piece_at));
    if (files_size + CRC_BYTES > static_cast<unsigned long long>(size - files_at)) damaged();

    // The files, with their CRC.
    std::vector<char> section(static_cast<std::size_t>(files_at - piece_at) + static_cast<std::size_t>(files_size) +
                              CRC_BYTES);
    if (!read_at(fd, piece_at, section.data(), section.size())) damaged();
    const std::string_view files_piece(section.data(), section.size() - CRC_BYTES);
    if (crc32_of(files_piece) != get_crc(section.data() + files_piece.size())) return Outcome::unsound;
    Bytes in_files(section.data() + (files_at - piece_at), section.data() + files_piece.size(), fail);
    entry_form_ = std::string(in_files.text());
    const auto file_count = in_files.number(COUNT_LIMIT);
    files_.reserve(static_cast<std::size_t>(std::min<unsigned long long>(file_count, in_files.left() / FILE_BYTES)));
    for (unsigned long long n = 0; n < file_count; ++n) {
        OldFile file;
        file.entry.path = in_files.text();
        file.entry.title = in_files.text();
        file.entry.size = static_cast<long>(in_files.number(1ULL << 62)) - 1;
        file.word_count = static_cast<long>(in_files.number(COUNT_LIMIT));
        const auto properties = in_files.number(COUNT_LIMIT);
        for (unsigned long long p = 0; p < properties; ++p) {
            DocProperty property;
            property.number = static_cast<int>(in_files.number(255));
            property.value = std::string(in_files.text());
            file.entry.properties.push_back(std::move(property));
        }
        file.entry.source_note = std::string(in_files.text());
        files_.push_back(std::move(file));
    }
    if (in_files.left() != 0) damaged();
    // A path recorded twice is the first one's.
    for (std::size_t n = 0; n < files_.size(); ++n) {
        const std::string& path = files_[n].entry.path;
        const std::uint32_t hash = hash_bytes(path);
        by_path_.reserve_one();
        const auto probe = by_path_.probe(hash, [&](std::uint32_t ref) { return files_[ref - 1].entry.path == path; });
        if (probe.ref == 0) by_path_.fill(probe.slot, hash, static_cast<std::uint32_t>(n + 1));
        else files_[n].shadowed = true;
    }
    new_numbers_.assign(files_.size(), 0);
    in_ = std::move(in);

    // Where the chunks of words lie; damage among them is the words'.
    try {
        if (!read_chunks(piece_at + static_cast<long>(section.size()), size)) return Outcome::unsound;
    } catch (const Error&) {
        words_damaged_ = true;
        chunks_.clear();
    }
    return Outcome::read;
}

bool UpdateRecord::read_chunks(long at, long size) {
    const int fd = ::fileno(in_.get());
    auto fail = [this] { damaged(); };
    char head[4 * MAX_VARINT_BYTES];
    // The numbers at `at`, as many as fit before the record's end.
    auto numbers_at = [&](long offset) {
        if (offset > size) damaged();
        const std::size_t n = static_cast<std::size_t>(std::min<long>(sizeof head, size - offset));
        if (!read_at(fd, offset, head, n)) damaged();
        return Bytes(head, head + n, fail);
    };
    Bytes count_bytes = numbers_at(at);
    unsigned long long left = count_bytes.number(COUNT_LIMIT);
    const std::size_t count_size = count_bytes.used(head);
    if (count_size + CRC_BYTES > static_cast<std::size_t>(size - at)) damaged();
    char count_piece[MAX_VARINT_BYTES + CRC_BYTES];
    if (!read_at(fd, at, count_piece, count_size + CRC_BYTES)) damaged();
    if (crc32_of(std::string_view(count_piece, count_size)) != get_crc(count_piece + count_size)) return false;
    at += static_cast<long>(count_size + CRC_BYTES);
    while (left > 0) {
        Bytes header = numbers_at(at);
        Chunk chunk;
        chunk.header_at = at;
        chunk.words = header.number(left);
        if (chunk.words == 0) damaged();
        chunk.size = static_cast<std::size_t>(header.number(static_cast<unsigned long long>(size)));
        chunk.index_at = static_cast<long>(header.number(1ULL << 62));
        chunk.index_size = static_cast<std::size_t>(header.number(1ULL << 62));
        chunk.start = at + static_cast<long>(header.used(head));
        if (chunk.size + CRC_BYTES > static_cast<std::size_t>(size - chunk.start)) damaged();
        // Its first word, which tells the table's words of its range.
        Bytes length = numbers_at(chunk.start);
        const auto word_size = length.number(chunk.size);
        const std::size_t word_at = length.used(head);
        if (word_at + word_size > chunk.size) damaged();
        chunk.first_word.resize(static_cast<std::size_t>(word_size));
        if (!read_at(fd, chunk.start + static_cast<long>(word_at), chunk.first_word.data(), chunk.first_word.size()))
            damaged();
        left -= chunk.words;
        at = chunk.start + static_cast<long>(chunk.size + CRC_BYTES);
        chunks_.push_back(std::move(chunk));
    }
    char end[sizeof RECORD_END_LINE - 1];
    if (size - at < static_cast<long>(sizeof end) || !read_at(fd, at, end, sizeof end) ||
        std::string_view(end, sizeof end) != RECORD_END_LINE)
        damaged();
    return true;
}

bool UpdateRecord::copy_from(const std::string& index_file) {
    index_fd_ = open_regular_file(index_file);
    return index_fd_ >= 0;
}

void UpdateRecord::forget_cached_pages() const {
#ifdef POSIX_FADV_DONTNEED
    if (in_) ::posix_fadvise(::fileno(in_.get()), 0, 0, POSIX_FADV_DONTNEED);
    if (index_fd_ >= 0) ::posix_fadvise(index_fd_, 0, 0, POSIX_FADV_DONTNEED);
#endif
}

UpdateRecord::~UpdateRecord() {
    if (index_fd_ >= 0) ::close(index_fd_);
}

void UpdateRecord::check_words() const {
    if (words_damaged_) damaged();
}

UpdateRecord::OldFile* UpdateRecord::find(const std::string& path) {
    // A taken file's entry is the run's now: its path is not compared.
    const auto free_at = [&](std::size_t n) {
        return !files_[n].taken && !files_[n].shadowed && files_[n].entry.path == path;
    };
    std::size_t found = next_found_;
    if (found >= files_.size() || !free_at(found)) {
        const std::uint32_t ref =
            by_path_.find(hash_bytes(path), [&](std::uint32_t at) { return free_at(at - 1); });
        if (ref == 0) return nullptr;
        found = ref - 1;
    }
    next_found_ = found + 1;
    return &files_[found];
}

void UpdateRecord::note_taken(OldFile& file) {
    if (file.taken) return;
    file.taken = true;
    ++taken_;
}

void UpdateRecord::keep(const OldFile& file, int file_number) {
    new_numbers_[static_cast<std::size_t>(&file - files_.data())] = file_number;
}

// Storage for a chunk's bytes, taken from the record's spares and given
// back: a chunk is larger than the allocator keeps at hand, and fresh
// memory costs a fault a page.
struct UpdateRecord::Scratch {
    explicit Scratch(const UpdateRecord& record) : record_(record) {
        std::lock_guard<std::mutex> lock(record_.spare_mutex_);
        if (!record_.spare_bytes_.empty()) {
            bytes = std::move(record_.spare_bytes_.back());
            record_.spare_bytes_.pop_back();
        }
    }
    ~Scratch() {
        std::lock_guard<std::mutex> lock(record_.spare_mutex_);
        record_.spare_bytes_.push_back(std::move(bytes));
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    std::vector<char> bytes;

private:
    const UpdateRecord& record_;
};

template <typename Begin, typename Take, typename End>
void UpdateRecord::read_chunk(std::size_t chunk_number, Begin begin, Take take, End end) const {
    check_words();
    const Chunk& chunk = chunks_[chunk_number];
    const std::size_t header_size = static_cast<std::size_t>(chunk.start - chunk.header_at);
    Scratch held(*this);
    std::vector<char>& piece = held.bytes;
    piece.resize(header_size + chunk.size + CRC_BYTES);
    if (!read_at(::fileno(in_.get()), chunk.header_at, piece.data(), piece.size())) damaged();
    if (crc32_of(std::string_view(piece.data(), piece.size() - CRC_BYTES)) !=
        get_crc(piece.data() + piece.size() - CRC_BYTES))
        damaged();
    const char* const bytes = piece.data() + header_size;
    Bytes in(bytes, bytes + chunk.size, [this] { damaged(); });
    const long long files = static_cast<long long>(new_numbers_.size());
    std::string_view previous;
    for (unsigned long long w = 0; w < chunk.words; ++w) {
        const char* const word_start = bytes + (chunk.size - in.left());
        const std::string_view word = in.text();
        if (w > 0 && !word_less(previous, word, *word_characters_)) damaged();
        const auto index_size = static_cast<std::size_t>(in.number(chunk.index_size));
        const auto count = in.number(in.left() / LOCATION_BYTES);
        const unsigned char* at = in.here();
        const unsigned char* const bytes_end = in.end();
        begin(word, static_cast<std::size_t>(count), index_size,
              static_cast<std::size_t>(reinterpret_cast<const char*>(at) - word_start));
        long long position = 0;
        for (unsigned long long l = 0; l < count; ++l) {
            // step to the file position, occurrences and the weight-0 mark,
            // weight, structure and meta number
            unsigned long long step = 0, occurrences = 0, structure_and_meta = 0, weight = 0;
            if (!read_number(at, bytes_end, 2 * COUNT_LIMIT, step)) damaged();
            position = stepped(position, step);
            if (position < 0 || position >= files || !read_number(at, bytes_end, 4ULL * INT32_MAX + 3, occurrences) ||
                !read_number(at, bytes_end, 256 * 256 - 1, structure_and_meta) ||
                (occurrences % 2 && !read_number(at, bytes_end, INT32_MAX, weight)))
                damaged();
            Location location;
            location.file_number = new_numbers_[static_cast<std::size_t>(position)];
            location.occurrences = static_cast<std::int32_t>(occurrences / 4);
            location.first_weight_zero = occurrences / 2 % 2 != 0;
            location.weight = static_cast<std::int32_t>(weight);
            location.structure = static_cast<std::uint8_t>(structure_and_meta % 256);
            location.meta_number = static_cast<std::uint8_t>((structure_and_meta / 256 + 1) % 256);
            take(location, static_cast<std::size_t>(position));
        }
        in.move_to(at);
        end(word,
            std::string_view(word_start, static_cast<std::size_t>(reinterpret_cast<const char*>(at) - word_start)));
        previous = word;
    }
    if (in.left() != 0) damaged();
    if (chunk_number + 1 < chunks_.size() &&
        !word_less(previous, chunks_[chunk_number + 1].first_word, *word_characters_))
        damaged();
}

void UpdateRecord::each_kept_word(std::size_t chunk_number, const KeptVisit& visit) const {
    // The entries of the chunk's words in the index written with the
    // record, when they may be copied.
    Scratch index_scratch(*this);
    std::vector<char>& index_bytes = index_scratch.bytes;
    bool copies = index_fd_ >= 0;
    if (copies) {
        const Chunk& chunk = chunks_[chunk_number];
        index_bytes.resize(chunk.index_size);
        copies = read_at(index_fd_, chunk.index_at, index_bytes.data(), index_bytes.size());
    }
    std::size_t index_at = 0;
    KeptWord kept;
    bool ordered = true, same_numbers = true;
    int last_kept = 0;
    read_chunk(
        chunk_number,
        [&](std::string_view word, std::size_t count, std::size_t index_size, std::size_t head_size) {
            kept = KeptWord();
            kept.word = word;
            kept.count = count;
            kept.head_size = head_size;
            kept.unchanged = ordered = same_numbers = true;
            last_kept = 0;
            // A sound entry is the word, a colon, the locations' numbers
            // (read through when it is spliced) and a closing 0 byte.
            if (copies && index_size > word.size() + 1 && index_at + index_size <= index_bytes.size()) {
                const std::string_view entry(index_bytes.data() + index_at, index_size);
                if (entry.compare(0, word.size(), word) == 0 && entry[word.size()] == ':' && entry.back() == '\0')
                    kept.index_entry = entry;
            }
            index_at += index_size;
        },
        [&](const Location& location, std::size_t position) {
            // 1, and 1 for every later location a weight-0 occurrence made
            if (kept.spread == 0) kept.spread = 1;
            else if (location.first_weight_zero) ++kept.spread;
            const bool same = location.file_number == index_to_file_number(static_cast<long>(position));
            if (!same) kept.unchanged = false;
            if (location.file_number == 0) return;  // not kept
            if (!same) same_numbers = false;
            if (location.file_number < last_kept) ordered = false;
            last_kept = location.file_number;
            if (kept.kept++ == 0) kept.first_kept = location;
            kept.kept_marks += location.first_weight_zero;
        },
        [&](std::string_view, std::string_view record_bytes) {
            if (kept.kept == 0) return;
            kept.record_bytes = record_bytes;
            kept.in_place = same_numbers && ordered;
            visit(kept);
        });
}

void UpdateRecord::kept_entry(const KeptWord& word, WordEntry& entry) const {
    entry.word.assign(word.word);
    entry.locations.clear();
    entry.locations.reserve(word.kept);
    const unsigned char* at = reinterpret_cast<const unsigned char*>(word.record_bytes.data()) + word.head_size;
    long long position = 0;
    bool ordered = true;
    LocationNumbers numbers;
    for (std::size_t n = 0; n < word.count; ++n) {
        numbers.read(at);
        position = stepped(position, numbers.step);
        const int number = new_numbers_[static_cast<std::size_t>(position)];
        if (number == 0) continue;
        if (!entry.locations.empty() && number < entry.locations.back().file_number) ordered = false;
        entry.locations.push_back(numbers.location(number));
    }
    // Kept files are met in the order of their old numbers unless the
    // walk's order changed; a file's own locations keep their order.
    if (!ordered)
        std::stable_sort(entry.locations.begin(), entry.locations.end(),
                         [](const Location& a, const Location& b) { return a.file_number < b.file_number; });
    entry.spread_count = spread_of(entry.locations);
}

namespace {

// Bytes copied in runs: a range that follows the last one joins it (with
// no buffer to copy to, nothing is copied).
class RunCopy {
public:
    explicit RunCopy(ByteBuffer* to) : to_(to) {}
    ~RunCopy() { flush(); }
    RunCopy(const RunCopy&) = delete;
    RunCopy& operator=(const RunCopy&) = delete;
    void add(const char* begin, const char* end) {
        if (begin != end_) {
            flush();
            begin_ = begin;
        }
        end_ = end;
    }
    void flush() {
        if (to_ && end_ != begin_) to_->append(std::string_view(begin_, static_cast<std::size_t>(end_ - begin_)));
        begin_ = end_ = nullptr;
    }

private:
    ByteBuffer* to_;
    const char* begin_ = nullptr;
    const char* end_ = nullptr;
};

}  // namespace

bool UpdateRecord::splice(const KeptWord& word, const std::vector<Location>& read, const EncodeLocations& encode,
                          ByteBuffer* entry, ByteBuffer& locations) const {
    const char* const record = word.record_bytes.data();
    const unsigned char* at = reinterpret_cast<const unsigned char*>(record) + word.head_size;
    // The held entry's numbers, four a location.
    const char* held = entry ? word.index_entry.data() + word.word.size() + 1 : nullptr;
    const char* const held_end = entry ? word.index_entry.data() + word.index_entry.size() - 1 : nullptr;
    if (entry) entry->append(word.index_entry.substr(0, word.word.size() + 1));
    RunCopy entry_copy(entry);
    RunCopy location_copy(&locations);
    long long position = 0, previous = 0, written = 0;  // written: of the last location put
    std::size_t next_read = 0;
    // The read locations before file number `before` (all: 0), where they go.
    const auto put_read = [&](int before) {
        const std::size_t first = next_read;
        while (next_read < read.size() && (before == 0 || read[next_read].file_number < before)) ++next_read;
        if (next_read == first) return;
        entry_copy.flush();
        location_copy.flush();
        if (entry) encode(read.data() + first, read.data() + next_read, *entry);
        for (std::size_t n = first; n < next_read; ++n) {
            char* put = locations.room(UpdateRecordWriter::LOCATION_ROOM);
            locations.end_at(UpdateRecordWriter::put_location(put, read[n], written));
            written = file_number_to_index(read[n].file_number);
        }
    };
    LocationNumbers numbers;
    for (std::size_t n = 0; n < word.count; ++n) {
        const unsigned char* const begin = at;
        numbers.read(at);
        position = stepped(position, numbers.step);
        // Its numbers in the held entry.
        const char* const held_begin = held;
        const int file_number = static_cast<int>(index_to_file_number(static_cast<long>(position)));
        if (entry && !pass_location(held, held_end, static_cast<unsigned long>(file_number),
                                    numbers.structure_and_meta % 256, (numbers.structure_and_meta / 256 + 1) % 256))
            return false;
        const long long step_from = previous;
        previous = position;
        if (new_numbers_[static_cast<std::size_t>(position)] == 0) continue;  // not kept
        if (next_read < read.size() && read[next_read].file_number < file_number) put_read(file_number);
        entry_copy.add(held_begin, held);
        const char* const location_begin = reinterpret_cast<const char*>(begin);
        const char* const location_end = reinterpret_cast<const char*>(at);
        if (written == step_from) {
            location_copy.add(location_begin, location_end);
        } else {
            // After another location than before: its step changes.
            location_copy.flush();
            char* put = locations.room(MAX_VARINT_BYTES);
            locations.end_at(UpdateRecordWriter::put_step(put, written, position));
            const unsigned char* past_step = begin;
            checked_number(past_step);
            location_copy.add(reinterpret_cast<const char*>(past_step), location_end);
        }
        written = position;
    }
    put_read(0);
    entry_copy.flush();
    location_copy.flush();
    if (!entry) return true;
    if (held != held_end) return false;
    entry->append(std::string_view("\0", 1));
    return true;
}

void UpdateRecord::each_kept_word(std::size_t chunk, const WordVisit& visit) const {
    WordEntry entry;
    each_kept_word(chunk, KeptVisit([&](const KeptWord& kept) {
        kept_entry(kept, entry);
        visit(entry);
    }));
}

void UpdateRecord::each_kept_word(const WordVisit& visit) const {
    check_words();
    for (std::size_t chunk = 0; chunk < chunks_.size(); ++chunk) each_kept_word(chunk, visit);
}

void UpdateRecord::each_kept_count(std::size_t chunk, const CountVisit& visit) const {
    std::size_t kept = 0;
    read_chunk(
        chunk, [&](std::string_view, std::size_t, std::size_t, std::size_t) { kept = 0; },
        [&](const Location& location, std::size_t) {
            if (location.file_number != 0) ++kept;
        },
        [&](std::string_view word, std::string_view) {
            if (kept) visit(word, kept);
        });
}

}  // namespace fyndo
