// indexfile/positions_file.cpp — writing and reading the word positions file.
#include "indexfile/positions_file.h"

#include "support/checksum.h"
#include "support/sorted_runs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <cstdio>
#include <ctime>
#include <cerrno>
#include <climits>
#include <cstring>

namespace fyndo {

namespace {

// Writes and reads a binary file of word entries, each with its counts and position lists,
// followed by a table of file lengths, a directory, block checksums and a fixed-size trailer. The
// writer takes the words through add_word in rising byte order, and finish, called once after the
// last word, adds what comes behind the entries. The reader starts at the trailer: open checks it,
// then loads the checksums and the directory. Later calls fetch byte ranges through read, which
// lets out no byte of a block before its checksum has matched. The first damage found stays in
// damage_, and read refuses from then on.
void put_u64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
void put_u32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
// Built from the highest byte down, so the result does not depend on the machine's byte order: the
// bytes 2C 01 and six zeros give 0x012C, which is 300.
std::uint64_t get_u64(const unsigned char* at) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = value << 8 | at[i];
    return value;
}
std::uint32_t get_u32(const unsigned char* at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | at[i];
    return value;
}

// A cursor over bytes read from the file, which knows their offset.
struct Cursor {
    const unsigned char* at;
    const unsigned char* end;
    std::uint64_t base;  // file offset of the first byte
    const unsigned char* first;

    Cursor(std::string_view bytes, std::uint64_t offset)
        : at(reinterpret_cast<const unsigned char*>(bytes.data())),
          end(at + bytes.size()),
          base(offset),
          first(at) {}
    // With base 1000 and 7 bytes taken this gives 1007, the place that fail() then names.
    std::uint64_t offset() const { return base + static_cast<std::uint64_t>(at - first); }
    // Moves `at` past the number. Callers take false as damage, except read_entry_head, which
    // first tries again with more bytes.
    bool number(std::uint64_t& value) {
        if (at < end && *at < 0x80) {  // most numbers take one byte
            value = *at++;
            return true;
        }
        return get_varint(at, end, value);
    }
};

}  // namespace

// ---- writing

PositionsWriter::PositionsWriter(std::FILE* out, const std::string& stamp) : out_(out) {
    // The head goes out directly and not through put, so no block checksum covers it; the blocks
    // are counted from data_start_. Offsets are counted here and never asked of the stream, so
    // they are file offsets only when the stream stands at the start of the file.
    const std::string head = std::string(POSITIONS_FIRST_LINE) + "\n" + stamp + "\n";
    std::fwrite(head.data(), 1, head.size(), out_);
    data_start_ = offset_ = head.size();
}

// The one way out for the bytes between the head and the checksums: it keeps offset_ and the
// running block checksum in step with what is written.
void PositionsWriter::put(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), out_);
    offset_ += bytes.size();
    while (!bytes.empty()) {
        // A piece ends where the block ends. With 10 bytes left in the block, 25 bytes are taken
        // as 10, which close it, and 15, which begin the next.
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), POSITIONS_BLOCK_SIZE - block_fill_));
        block_crc_ = crc32_of(bytes.substr(0, piece), block_crc_);
        block_fill_ += piece;
        bytes.remove_prefix(piece);
        if (block_fill_ == POSITIONS_BLOCK_SIZE) {
            checksums_.push_back(block_crc_);
            block_crc_ = 0;
            block_fill_ = 0;
        }
    }
}

// Encodes each position list and passes the result to the overload below, so both forms of input
// give the same bytes in the file.
void PositionsWriter::add_word(std::string_view word, const std::vector<PositionRecord>& records) {
    std::vector<std::string> encoded(records.size());
    std::vector<EncodedRecord> as_encoded(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        encode_position_list(records[i].positions, encoded[i]);
        as_encoded[i].file_number = records[i].file_number;
        as_encoded[i].meta_number = records[i].meta_number;
        std::copy(std::begin(records[i].counts), std::end(records[i].counts), as_encoded[i].counts);
        as_encoded[i].positions = encoded[i];
    }
    add_word(word, as_encoded);
}

// Words must come in rising byte order and once each: open refuses marks that do not rise, find
// stops at the first greater word, and each_word reports a word out of order as damage. Within a
// word the records come by rising file number.
void PositionsWriter::add_word(std::string_view word, const std::vector<EncodedRecord>& records) {
    // An entry without records must not be written, as read_entry_head takes zero locations for
    // damage.
    if (records.empty()) return;
    // The first word gets a mark whatever its place, so find may take a word below the first mark
    // as absent. After that a mark is set once a full step of bytes has been written since the
    // last one, which bounds how far find has to walk.
    if (!marked_ || offset_ - last_mark_ >= POSITIONS_DIRECTORY_STEP) {
        append_varint(marks_, word.size());
        marks_.append(word);
        // The distance from the mark before, or from the start of the data for the first, which
        // therefore stores 0. Marks at 0, 5000 and 9200 bytes into the data store 0, 5000 and
        // 4200.
        append_varint(marks_, offset_ - (marked_ ? last_mark_ : data_start_));
        last_mark_ = offset_;
        marked_ = true;
        ++mark_count_;
    }
    std::vector<char>& counts = counts_;
    std::vector<char>& positions = positions_;
    long previous_file = 0;
    std::size_t room = 0;
    for (const EncodedRecord& record : records) room += record.positions.size();
    // The most a record can take: file difference, meta number, mask, one count per part and the
    // size of its position list, eight numbers with four parts. The loop below writes through bare
    // pointers without a check, so this bound must grow with any number added to a record.
    const std::size_t counts_room = records.size() * (3 + PART_COUNT + 1) * MAX_VARINT_BYTES;
    // The buffers are kept from word to word and at least double when they grow, so a long run of
    // words causes few allocations.
    if (counts.size() < counts_room) counts.resize(std::max(counts_room, 2 * counts.size()));
    if (positions.size() < room + 1) positions.resize(std::max(room + 1, 2 * positions.size()));
    char* c = counts.data();
    char* p = positions.data();
    for (const EncodedRecord& record : records) {
        // File numbers are stored as differences: records for files 5, 5 and 9 store 5, 0 and 4. A
        // difference of 0 after the first record needs a meta number other than 0, or
        // decode_counts refuses the entry.
        c = put_varint(c, static_cast<std::uint64_t>(record.file_number - previous_file));
        previous_file = record.file_number;
        c = put_varint(c, static_cast<std::uint64_t>(record.meta_number));
        // Only counts above zero are stored, and the mask tells which: counts 3, 0, 1, 0 give mask
        // 1 + 4 = 5, followed by 3 and 1.
        unsigned mask = 0;
        for (int part = 0; part < PART_COUNT; ++part)
            if (record.counts[part]) mask |= 1u << part;
        c = put_varint(c, mask);
        for (int part = 0; part < PART_COUNT; ++part)
            if (record.counts[part]) c = put_varint(c, record.counts[part]);
        c = put_varint(c, record.positions.size());
        if (!record.positions.empty()) std::memcpy(p, record.positions.data(), record.positions.size());
        p += record.positions.size();
    }
    const std::string_view counts_bytes(counts.data(), static_cast<std::size_t>(c - counts.data()));
    const std::string_view positions_bytes(positions.data(), static_cast<std::size_t>(p - positions.data()));
    // The 0 byte ends the word for the reader, so a word must not hold one. Both sizes stand
    // before the lists so that find can step over an entry, or read its counts, without touching
    // the positions.
    entry_.assign(word);
    entry_.push_back('\0');
    append_varint(entry_, records.size());
    append_varint(entry_, counts_bytes.size());
    append_varint(entry_, positions_bytes.size());
    put(entry_);
    put(counts_bytes);
    put(positions_bytes);
    ++word_count_;
}

// Takes the lengths by file index, one element per file, and writes table, directory, checksums
// and trailer in that order, as each later part holds offsets or sums of the earlier ones. The
// stream is left open.
void PositionsWriter::finish(const std::vector<DocumentLengths>& files) {
    const std::uint64_t files_at = offset_;
    std::uint64_t totals[PART_COUNT] = {};
    std::vector<std::pair<int, std::uint64_t>> meta_totals;
    std::string groups;
    std::uint64_t group_count = 0, previous_group = 0;
    std::string table;
    for (std::size_t k = 0; k < files.size(); ++k) {
        if (k % POSITIONS_FILE_GROUP == 0) {
            // Bytes already put and bytes still in `table` are added together, so a group's start
            // comes out the same wherever the table was last flushed. Groups starting 0, 300 and
            // 620 bytes into the table store 0, 300 and 320.
            const std::uint64_t at = offset_ + table.size() - files_at;
            append_varint(groups, at - previous_group);
            previous_group = at;
            ++group_count;
        }
        const DocumentLengths& lengths = files[k];
        for (int p = 0; p < PART_COUNT; ++p) {
            append_varint(table, lengths.parts[p]);
            totals[p] += lengths.parts[p];
        }
        append_varint(table, lengths.metas.size());
        for (const auto& meta : lengths.metas) {
            append_varint(table, static_cast<std::uint64_t>(meta.first));
            append_varint(table, meta.second);
            // A linear search over the distinct meta numbers met so far, done for each meta entry
            // of each file.
            auto found = std::find_if(meta_totals.begin(), meta_totals.end(),
                                      [&meta](const std::pair<int, std::uint64_t>& t) { return t.first == meta.first; });
            if (found == meta_totals.end())
                meta_totals.emplace_back(meta.first, meta.second);
            else
                found->second += meta.second;
        }
        // Flushing at 64 KB keeps memory small however many files there are. It may fall in the
        // middle of a group, since the starts are computed from offset_.
        if (table.size() >= (1 << 16)) {
            put(table);
            table.clear();
        }
    }
    put(table);
    const std::uint64_t directory_at = offset_;
    std::string directory;
    for (int p = 0; p < PART_COUNT; ++p) append_varint(directory, totals[p]);
    std::sort(meta_totals.begin(), meta_totals.end());
    append_varint(directory, meta_totals.size());
    for (const auto& meta : meta_totals) {
        append_varint(directory, static_cast<std::uint64_t>(meta.first));
        append_varint(directory, meta.second);
    }
    append_varint(directory, group_count);
    directory += groups;
    append_varint(directory, mark_count_);
    directory += marks_;
    put(directory);
    // The last block is mostly shorter than the others and closes here. When the data ends exactly
    // on a block boundary, put has already stored its sum, and one more would make open's block
    // count disagree.
    if (block_fill_ > 0) checksums_.push_back(block_crc_);
    const std::uint64_t checksums_at = offset_;
    // The checksums and the trailer bypass put, since the blocks end at checksums_at. The trailer
    // carries a checksum of its own instead.
    std::string tail;
    for (std::uint32_t crc : checksums_) put_u32(tail, crc);
    // The trailer has a fixed layout that open reads by position: 8 bytes of mark, seven 8-byte
    // numbers at 8 to 56, the checksum at 64 and a zero at 68, 72 bytes in all. A field added or
    // moved here must change there too.
    std::string trailer = "FYNDOPOS";
    put_u64(trailer, data_start_);
    put_u64(trailer, files_at);
    put_u64(trailer, directory_at);
    put_u64(trailer, checksums_at);
    put_u64(trailer, files.size());
    put_u64(trailer, word_count_);
    put_u64(trailer, POSITIONS_BLOCK_SIZE);
    // The sum is computed before its own bytes are appended, so it covers exactly the first 64
    // bytes, as open expects.
    put_u32(trailer, crc32_of(trailer));
    put_u32(trailer, 0);
    tail += trailer;
    std::fwrite(tail.data(), 1, tail.size(), out_);
    offset_ += tail.size();
}

// ---- reading

PositionsFile::~PositionsFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Keeps the first place only, since later failures mostly follow from it. It returns false so that
// a caller can fail and return in one statement; open adds its own result after a comma.
bool PositionsFile::fail(std::uint64_t at) {
    if (damage_.empty()) damage_ = "at byte " + std::to_string(at);
    return false;
}

PositionsFile::Open PositionsFile::open(const std::string& path, const std::string& stamp) {
    path_ = path;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe. The fstat
    // below then turns away whatever is not a regular file.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return Open::missing;
    struct stat status;
    if (::fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return Open::missing;
    }
    size_ = static_cast<std::uint64_t>(status.st_size);
    // The two lines, unchecked text.
    std::string head(std::min<std::uint64_t>(size_, 64), '\0');
    // The first line, the stamp and both line ends must fit in these 64 bytes, or the stamp's end
    // is not found and the file counts as damaged. An empty file reads zero bytes here and fails
    // on the next comparison.
    if (::pread(fd_, head.data(), head.size(), 0) != static_cast<ssize_t>(head.size())) return fail(0), Open::damaged;
    const std::string first = std::string(POSITIONS_FIRST_LINE) + "\n";
    if (head.compare(0, first.size(), first) != 0) return fail(0), Open::damaged;
    const std::size_t stamp_end = head.find('\n', first.size());
    if (stamp_end == std::string::npos) return fail(first.size()), Open::damaged;
    // Tested before the trailer is looked at, so a file with another stamp is reported as such
    // whatever state the rest is in, and damage_ stays empty.
    if (head.substr(first.size(), stamp_end - first.size()) != stamp) return Open::other_run;
    // Without this the subtraction for trailer_at could wrap below zero, or the trailer overlap
    // the head.
    if (size_ < stamp_end + 1 + POSITIONS_TRAILER_SIZE) return fail(size_), Open::damaged;
    unsigned char trailer[POSITIONS_TRAILER_SIZE];
    const std::uint64_t trailer_at = size_ - POSITIONS_TRAILER_SIZE;
    if (::pread(fd_, trailer, sizeof trailer, static_cast<off_t>(trailer_at)) != static_cast<ssize_t>(sizeof trailer))
        return fail(trailer_at), Open::damaged;
    if (std::memcmp(trailer, "FYNDOPOS", 8) != 0 ||
        crc32_of(std::string_view(reinterpret_cast<const char*>(trailer), 64)) != get_u32(trailer + 64) ||
        get_u32(trailer + 68) != 0)
        return fail(trailer_at), Open::damaged;
    data_start_ = get_u64(trailer + 8);
    files_at_ = get_u64(trailer + 16);
    directory_at_ = get_u64(trailer + 24);
    checksums_at_ = get_u64(trailer + 32);
    file_count_ = get_u64(trailer + 40);
    word_count_ = get_u64(trailer + 48);
    const std::uint64_t block_size = get_u64(trailer + 56);
    // Proves data start, file table, directory, checksums and trailer to lie in this order. The
    // unsigned subtractions between these offsets here and in the other methods rely on it.
    if (data_start_ != stamp_end + 1 || block_size != POSITIONS_BLOCK_SIZE || files_at_ < data_start_ ||
        directory_at_ < files_at_ || checksums_at_ < directory_at_ || checksums_at_ > trailer_at)
        return fail(trailer_at), Open::damaged;
    // Rounded up for a short last block: with blocks of 100 bytes, 200 bytes make 2 blocks and 201
    // make 3.
    const std::uint64_t blocks = (checksums_at_ - data_start_ + POSITIONS_BLOCK_SIZE - 1) / POSITIONS_BLOCK_SIZE;
    // Each file and each word takes at least one byte, so a count above the file size cannot be
    // right. This also bounds what decode_group allocates for the files.
    if (trailer_at - checksums_at_ != blocks * 4 || file_count_ > size_ || word_count_ > size_)
        return fail(trailer_at), Open::damaged;
    std::string sums(blocks * 4, '\0');
    if (!sums.empty() && ::pread(fd_, sums.data(), sums.size(), static_cast<off_t>(checksums_at_)) !=
                             static_cast<ssize_t>(sums.size()))
        return fail(checksums_at_), Open::damaged;
    checksums_.resize(blocks);
    for (std::uint64_t b = 0; b < blocks; ++b)
        checksums_[b] = get_u32(reinterpret_cast<const unsigned char*>(sums.data()) + 4 * b);
    // Must be sized before the first call of read, which consults it for each block.
    checked_.assign(blocks, false);

    std::string directory;
    if (!read(directory_at_, checksums_at_ - directory_at_, directory)) return Open::damaged;
    Cursor c(directory, directory_at_);
    std::uint64_t value = 0;
    for (int p = 0; p < PART_COUNT; ++p) {
        if (!c.number(totals_[p])) return fail(c.offset()), Open::damaged;
    }
    std::uint64_t metas = 0;
    // Each item takes at least one byte of the directory, so a greater count is damage; the same
    // bound is set on the marks below.
    if (!c.number(metas) || metas > directory.size()) return fail(c.offset()), Open::damaged;
    for (std::uint64_t i = 0; i < metas; ++i) {
        std::uint64_t number = 0, total = 0;
        if (!c.number(number) || !c.number(total)) return fail(c.offset()), Open::damaged;
        meta_totals_.emplace_back(static_cast<int>(number), total);
    }
    std::uint64_t group_count = 0;
    if (!c.number(group_count) || group_count != (file_count_ + POSITIONS_FILE_GROUP - 1) / POSITIONS_FILE_GROUP)
        return fail(c.offset()), Open::damaged;
    std::uint64_t at = 0;
    for (std::uint64_t g = 0; g < group_count; ++g) {
        // The limit is what is left of the file table after the groups so far, so `at` never
        // passes the directory and the subtraction cannot wrap.
        if (!c.number(value) || value > directory_at_ - files_at_ - at) return fail(c.offset()), Open::damaged;
        at += value;
        groups_.push_back(files_at_ + at);
    }
    std::uint64_t marks = 0;
    if (!c.number(marks) || marks > directory.size()) return fail(c.offset()), Open::damaged;
    std::uint64_t mark_at = data_start_;
    for (std::uint64_t m = 0; m < marks; ++m) {
        std::uint64_t length = 0;
        if (!c.number(length) || length > static_cast<std::uint64_t>(c.end - c.at)) return fail(c.offset()), Open::damaged;
        const std::string_view word(reinterpret_cast<const char*>(c.at), length);
        c.at += length;
        if (!c.number(value) || value > files_at_ - mark_at) return fail(c.offset()), Open::damaged;
        mark_at += value;
        // The previous mark's word is the tail of mark_bytes_, from the last start on. Marks must
        // rise strictly, or the binary search in find would go astray.
        if (!mark_offsets_.empty() && !(std::string_view(mark_bytes_).substr(mark_starts_.back()) < word))
            return fail(c.offset()), Open::damaged;
        mark_starts_.push_back(static_cast<std::uint32_t>(mark_bytes_.size()));
        mark_bytes_.append(word);
        mark_offsets_.push_back(mark_at);
    }
    // One start more than there are marks, so that the last word has an end like the others.
    mark_starts_.push_back(static_cast<std::uint32_t>(mark_bytes_.size()));
    group_loaded_.assign(group_count, false);
    return Open::ok;
}


// Gives exactly `size` bytes or false. Only the stretch covered by block checksums may be asked
// for; the size is compared with what is left, so a huge value cannot overflow the sum.
bool PositionsFile::read(std::uint64_t at, std::uint64_t size, std::string& out) {
    if (!damage_.empty()) return false;
    if (at < data_start_ || at > checksums_at_ || size > checksums_at_ - at) return fail(at);
    out.clear();
    // read_checked works out the last block from at + size - 1, which needs at least one byte.
    if (size == 0) return true;
    // The blocks read and checked last serve the reads that fall in them
    // (entries of neighbouring words, file groups).
    if (at >= window_at_ && at + size <= window_at_ + window_.size()) {
        out.assign(window_, at - window_at_, size);
        return true;
    }
    return read_checked(at, size, out);
}

bool PositionsFile::read_checked(std::uint64_t at, std::uint64_t size, std::string& out) {
    // With blocks of 100 bytes, 10 bytes from place 96 of the data touch blocks (96 / 100) = 0 and
    // (105 / 100) = 1. If either is unchecked, bytes 0 to 200 are read, or fewer when the data
    // ends sooner.
    const std::uint64_t first = (at - data_start_) / POSITIONS_BLOCK_SIZE;
    const std::uint64_t last = (at + size - 1 - data_start_) / POSITIONS_BLOCK_SIZE;
    bool all_checked = true;
    for (std::uint64_t b = first; b <= last && all_checked; ++b) all_checked = checked_[b];
    // Blocks checked before: the bytes alone.  Otherwise the whole blocks,
    // in one read, each checked before a byte of it is used.
    const std::uint64_t from = all_checked ? at : data_start_ + first * POSITIONS_BLOCK_SIZE;
    const std::uint64_t to = all_checked ? at + size : std::min(data_start_ + (last + 1) * POSITIONS_BLOCK_SIZE, checksums_at_);
    // Checked blocks are read straight into the caller's string; otherwise the whole blocks go to
    // a buffer first and only the wanted part is copied out.
    std::string& bytes = all_checked ? out : block_bytes_;
    bytes.resize(to - from);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(fd_, &bytes[done], bytes.size() - done, static_cast<off_t>(from + done));
        if (got < 0 && errno == EINTR) continue;
        // A result of 0 means that the file ends before the size open saw, so it counts as damage
        // just as a read error does.
        if (got <= 0) return fail(from + done);
        done += static_cast<std::size_t>(got);
    }
    if (all_checked) return true;
    for (std::uint64_t b = first; b <= last; ++b) {
        if (checked_[b]) continue;
        const std::uint64_t start = data_start_ + b * POSITIONS_BLOCK_SIZE;
        const std::uint64_t end = std::min(start + POSITIONS_BLOCK_SIZE, checksums_at_);
        if (crc32_of(std::string_view(bytes.data() + (start - from), end - start)) != checksums_[b])
            return fail(start);
        // Set only after the sum has matched. A block is checked once, and later reads of it take
        // only the bytes they need.
        checked_[b] = true;
    }
    out.assign(bytes, at - from, size);
    // The swap makes these blocks the window and hands the old window's memory to the next read. A
    // read above 1 MB leaves the window as it was, so that one large read does not pin its memory.
    if (bytes.size() <= (1u << 20)) {
        window_.swap(bytes);
        window_at_ = from;
    }
    return true;
}

// Meta number 1 selects the total of the given part; for other numbers the part is ignored and the
// meta total is used. The divisor is the count of all files, and the result is at least 1: a total
// of 30 over 4 files gives 7.5, a total of 2 gives 1.
double PositionsFile::average_length(int part, int meta_number) const {
    if (file_count_ == 0) return 1.0;
    std::uint64_t total = 0;
    if (meta_number == 1) {
        total = totals_[part];
    } else {
        for (const auto& meta : meta_totals_)
            if (meta.first == meta_number) total = meta.second;
    }
    return std::max(1.0, static_cast<double>(total) / static_cast<double>(file_count_));
}





bool PositionsFile::load_group(std::uint64_t group) {
    if (group_loaded_[group]) return true;
    // A search that needs the lengths of a few groups will need many: after
    // the third, the rest of the table is read in one read.
    if (++groups_read_ == 3 && groups_.size() > 3) {
        std::string table;
        if (!read(files_at_, directory_at_ - files_at_, table)) return false;
        for (std::uint64_t g = 0; g < groups_.size(); ++g) {
            // Decoding a group again would append its meta lengths to metas_ a second time.
            if (group_loaded_[g]) continue;
            const std::uint64_t start = groups_[g];
            const std::uint64_t end = g + 1 < groups_.size() ? groups_[g + 1] : directory_at_;
            if (end < start) return fail(start);
            if (!decode_group(g, std::string_view(table).substr(start - files_at_, end - start), start)) return false;
        }
        return true;
    }
    const std::uint64_t start = groups_[group];
    const std::uint64_t end = group + 1 < groups_.size() ? groups_[group + 1] : directory_at_;
    if (end < start) return fail(start);
    std::string bytes;
    if (!read(start, end - start, bytes)) return false;
    return decode_group(group, bytes, start);
}

bool PositionsFile::decode_group(std::uint64_t group, std::string_view bytes, std::uint64_t start) {
    Cursor c(bytes, start);
    const std::uint64_t first = group * POSITIONS_FILE_GROUP;
    const std::uint64_t count = std::min<std::uint64_t>(POSITIONS_FILE_GROUP, file_count_ - first);
    // Sized for all files at once and not resized later, so pointers handed out by part_lengths
    // stay valid while further groups are loaded.
    if (parts_.empty()) parts_.resize(file_count_);
    for (std::uint64_t k = first; k < first + count; ++k) {
        std::uint64_t value = 0;
        std::uint32_t* parts = parts_[k].data();
        for (int p = 0; p < PART_COUNT; ++p) {
            // Most lengths take one byte.
            if (c.at < c.end && *c.at < 0x80) {
                parts[p] = *c.at++;
                continue;
            }
            if (!c.number(value) || value > UINT32_MAX) return fail(c.offset());
            parts[p] = static_cast<std::uint32_t>(value);
        }
        std::uint64_t metas = 0;
        // A file without meta lengths stores a single 0 and gets no span; meta_length and
        // file_lengths read a missing span as none.
        if (c.at < c.end && *c.at == 0) {
            ++c.at;
            continue;
        }
        if (!c.number(metas) || metas > bytes.size()) return fail(c.offset());
        // The span is the place in metas_ where this file's pairs will begin, and their number, so
        // it must be taken before they are appended.
        if (metas > 0) meta_spans_[k] = {static_cast<std::uint32_t>(metas_.size()), static_cast<std::uint32_t>(metas)};
        for (std::uint64_t m = 0; m < metas; ++m) {
            std::uint64_t number = 0;
            if (!c.number(number) || !c.number(value) || value > UINT32_MAX || number > 255) return fail(c.offset());
            metas_.emplace_back(static_cast<int>(number), static_cast<std::uint32_t>(value));
        }
    }
    // The group must use up its bytes exactly, which catches a group start that does not agree
    // with the table.
    if (c.at != c.end) return fail(c.offset());
    group_loaded_[group] = true;
    return true;
}

// Loads the file's group on first use. A number outside the file gives no_parts_, while a null
// pointer means only that the table could not be read, with the place in damage_.
const std::uint32_t* PositionsFile::part_lengths(long file_number) {
    // decode_counts accepts masks up to 15, and positions and dump_positions name the four counts
    // one by one, so another number of parts needs changes there as well.
    static_assert(PART_COUNT == 4, "four parts");
    const long index = file_number_to_index(file_number);
    if (file_number <= 0 || index < 0 || static_cast<std::uint64_t>(index) >= file_count_) return no_parts_;
    const std::uint64_t group = static_cast<std::uint64_t>(index) / POSITIONS_FILE_GROUP;
    if (!group_loaded_[group] && !load_group(group)) return nullptr;
    return parts_[static_cast<std::size_t>(index)].data();
}

// Gives 0 both when the file has no such meta length and when the table is damaged; damage() tells
// the two apart.
std::uint32_t PositionsFile::meta_length(long file_number, int meta_number) {
    if (!part_lengths(file_number)) return 0;
    auto span = meta_spans_.find(static_cast<std::uint64_t>(file_number_to_index(file_number)));
    if (span == meta_spans_.end()) return 0;
    for (std::uint32_t m = span->second.first; m < span->second.first + span->second.second; ++m)
        if (metas_[m].first == meta_number) return metas_[m].second;
    return 0;
}

bool PositionsFile::file_lengths(long file_number, DocumentLengths& lengths) {
    lengths = DocumentLengths();
    const std::uint32_t* parts = part_lengths(file_number);
    if (!parts) return false;
    std::copy(parts, parts + PART_COUNT, lengths.parts);
    auto span = meta_spans_.find(static_cast<std::uint64_t>(file_number_to_index(file_number)));
    // For a number outside the file part_lengths gave no_parts_, and its index must not be used to
    // pick a span.
    if (parts != no_parts_ && span != meta_spans_.end())
        lengths.metas.assign(metas_.begin() + span->second.first,
                             metas_.begin() + span->second.first + span->second.second);
    return true;
}

bool PositionsFile::read_entry_head(std::uint64_t at, std::string& word, std::uint64_t& locations,
                                    std::uint64_t& counts_size, std::uint64_t& positions_size, std::uint64_t& body_at) {
    // The word and three numbers fit in the first bytes of most entries;
    // a longer word is read on.
    std::uint64_t want = 256;
    for (;;) {
        std::string bytes;
        const std::uint64_t size = std::min(want, files_at_ - at);
        if (!read(at, size, bytes)) return false;
        const std::size_t zero = bytes.find('\0');
        if (zero == std::string::npos) {
            // Fewer bytes than wanted means that the read already reached the end of the entries,
            // so no larger read can help. Otherwise 256 grows to 1024, 4096 and so on.
            if (size < want) return fail(at + size);
            want *= 4;
            continue;
        }
        Cursor c(bytes, at);
        c.at += zero + 1;
        // The numbers may merely be cut off by the end of the bytes read, so a failure is damage
        // only when there was nothing more to read.
        if (!c.number(locations) || !c.number(counts_size) || !c.number(positions_size)) {
            if (size < want) return fail(c.offset());
            want *= 4;
            continue;
        }
        word.assign(bytes, 0, zero);
        body_at = c.offset();
        // Each size is compared with what is left, so no sum can overflow, and the entry ends at
        // or before files_at_. A location takes at least one byte of counts, which bounds the loop
        // in decode_counts.
        if (counts_size > files_at_ - body_at || positions_size > files_at_ - body_at - counts_size ||
            locations == 0 || locations > counts_size)
            return fail(body_at);
        return true;
    }
}

namespace {

// Reads the counts part of an entry into records; position offsets from
// positions_at.
bool decode_counts(Cursor& c, std::uint64_t locations, std::uint64_t positions_at, std::uint64_t positions_size,
                   int meta_number, std::vector<WordCounts>& found) {
    // `at` follows the position lists, which lie in record order: from 1000, lists of 6 and 4
    // bytes begin at 1000 and 1006, and the whole must end at 1010.
    std::uint64_t file = 0, at = positions_at;
    for (std::uint64_t i = 0; i < locations; ++i) {
        std::uint64_t delta = 0, meta = 0, mask = 0, size = 0;
        if (!c.number(delta) || !c.number(meta) || !c.number(mask) || mask > 15) return false;
        // Two records of one file must differ by a meta number, so a repeat of the file with meta
        // number 0 is refused.
        if (delta == 0 && i > 0 && meta == 0) return false;
        file += delta;
        WordCounts counts;
        counts.file_number = static_cast<long>(file);
        counts.meta_number = static_cast<int>(meta);
        for (int p = 0; p < PART_COUNT; ++p) {
            if (!(mask & (1u << p))) continue;
            std::uint64_t n = 0;
            // The mask promised a count above zero, so a stored 0 contradicts it.
            if (!c.number(n) || n == 0 || n > UINT32_MAX) return false;
            counts.counts[p] = static_cast<std::uint32_t>(n);
        }
        if (!c.number(size) || size > positions_at + positions_size - at || file > LONG_MAX / 2) return false;
        counts.positions_at = at;
        counts.positions_size = static_cast<std::uint32_t>(size);
        at += size;
        // Records of other meta numbers are still decoded, as the offsets and file numbers after
        // them depend on theirs; 0 keeps all records.
        if (static_cast<int>(meta) == meta_number || meta_number == 0) found.push_back(counts);
    }
    // Both lists must come out even, or the sizes in the entry's head do not belong to them.
    return c.at == c.end && at == positions_at + positions_size;
}

}  // namespace

// True with `found` empty means that the word is absent; false means damage. Only the counts are
// read here; the positions are fetched later through the offsets in each WordCounts.
bool PositionsFile::find(const std::string& word, int meta_number, std::vector<WordCounts>& found) {
    found.clear();
    if (!damage_.empty()) return false;
    if (mark_offsets_.empty()) return true;
    // The last mark not above the word.
    std::size_t low = 0, high = mark_offsets_.size();
    // With marks apple, house and tree, the word inn is not below house, so low becomes 2, then is
    // below tree, so high becomes 2. The walk then starts at mark 1, house, and ends before tree.
    while (low < high) {
        const std::size_t mid = (low + high) / 2;
        if (std::string_view(word) < mark_word(mid))
            high = mid;
        else
            low = mid + 1;
    }
    if (low == 0) return true;
    const std::size_t m = low - 1;
    std::uint64_t at = mark_offsets_[m];
    const std::uint64_t stop = m + 1 < mark_offsets_.size() ? mark_offsets_[m + 1] : files_at_;
    std::string entry_word;
    while (at < stop) {
        std::uint64_t locations = 0, counts_size = 0, positions_size = 0, body_at = 0;
        if (!read_entry_head(at, entry_word, locations, counts_size, positions_size, body_at)) return false;
        if (entry_word == word) {
            std::string bytes;
            if (!read(body_at, counts_size, bytes)) return false;
            Cursor c(bytes, body_at);
            if (!decode_counts(c, locations, body_at + counts_size, positions_size, meta_number, found)) {
                // Records decoded before the fault must not reach the caller.
                found.clear();
                return fail(c.offset());
            }
            return true;
        }
        // Entries rise, so the first greater word proves that the wanted one is absent.
        if (word < entry_word) return true;
        at = body_at + counts_size + positions_size;
    }
    return true;
}

bool PositionsFile::positions(const WordCounts& counts, std::vector<std::uint32_t>& out) {
    out.clear();
    // Added in 64 bits, since four 32-bit counts can exceed 32 bits together. The decoder is given
    // this as the number of positions to expect.
    const std::uint64_t expected =
        static_cast<std::uint64_t>(counts.counts[0]) + counts.counts[1] + counts.counts[2] + counts.counts[3];
    for (auto it = read_ahead_.rbegin(); it != read_ahead_.rend(); ++it) {
        if (counts.positions_at < it->first || counts.positions_at + counts.positions_size > it->first + it->second.size())
            continue;
        const std::string_view bytes(it->second.data() + (counts.positions_at - it->first), counts.positions_size);
        if (!decode_position_list(bytes, expected, out)) return fail(counts.positions_at);
        return true;
    }
    std::string bytes;
    if (!read(counts.positions_at, counts.positions_size, bytes)) return false;
    if (!decode_position_list(bytes, expected, out)) return fail(counts.positions_at);
    return true;
}

// Gives the encoded list without decoding it. `bytes` points into a range read ahead or into
// `scratch`, so it must be used before the next read_ahead and before `scratch` changes.
bool PositionsFile::position_bytes(const WordCounts& counts, std::string& scratch, std::string_view& bytes) {
    for (auto it = read_ahead_.rbegin(); it != read_ahead_.rend(); ++it) {
        if (counts.positions_at < it->first || counts.positions_at + counts.positions_size > it->first + it->second.size())
            continue;
        bytes = std::string_view(it->second.data() + (counts.positions_at - it->first), counts.positions_size);
        return true;
    }
    if (!read(counts.positions_at, counts.positions_size, scratch)) return false;
    bytes = scratch;
    return true;
}

// An aid to speed only: when it declines, it still returns true, and positions and position_bytes
// read each list by itself. The records must be in file order, as find gives them, because the
// range runs from the first one's list to the end of the last one's.
bool PositionsFile::read_ahead(const std::vector<WordCounts>& counts, std::size_t wanted) {
    if (counts.empty() || wanted == 0) return damage_.empty();
    const std::uint64_t start = counts.front().positions_at;
    const std::uint64_t end = counts.back().positions_at + counts.back().positions_size;
    if (end < start) return fail(start);
    constexpr std::uint64_t READ_COST = 8192;      // what one more read costs, in bytes read
    constexpr std::uint64_t MOST = 64u << 20;
    // Reading the whole range pays only if it is no longer than the separate reads would cost: for
    // 10 wanted lists, up to 81920 bytes.
    if (end - start > MOST || end - start > wanted * READ_COST) return true;
    for (const auto& range : read_ahead_)
        if (range.first == start && range.second.size() == end - start) return true;
    std::string bytes;
    if (!read(start, end - start, bytes)) return false;
    constexpr std::size_t KEPT = 8;
    // At most eight ranges are held, and the oldest goes first.
    if (read_ahead_.size() == KEPT) read_ahead_.erase(read_ahead_.begin());
    read_ahead_.emplace_back(start, std::move(bytes));
    return true;
}

// `at` must be the start of an entry, either the start of the data or what the last call left. It
// moves only on success. False comes both at the end and on damage, so each_word tests for the end
// itself.
bool PositionsFile::next_word(std::uint64_t& at, std::string& word, std::vector<PositionRecord>& records) {
    records.clear();
    if (!damage_.empty() || at >= files_at_) return false;
    std::uint64_t locations = 0, counts_size = 0, positions_size = 0, body_at = 0;
    if (!read_entry_head(at, word, locations, counts_size, positions_size, body_at)) return false;
    std::string bytes;
    if (!read(body_at, counts_size, bytes)) return false;
    Cursor c(bytes, body_at);
    std::vector<WordCounts> counts;
    if (!decode_counts(c, locations, body_at + counts_size, positions_size, 0, counts)) return fail(c.offset());
    if (!read_ahead(counts, counts.size())) return false;
    for (const WordCounts& wc : counts) {
        PositionRecord record;
        record.file_number = wc.file_number;
        record.meta_number = wc.meta_number;
        std::copy(std::begin(wc.counts), std::end(wc.counts), record.counts);
        if (!positions(wc, record.positions)) return false;
        records.push_back(std::move(record));
    }
    at = body_at + counts_size + positions_size;
    return true;
}

// Returns false only on damage. The order of the words is checked along the way, but their number
// only after the last one, so a `take` that stops early ends the walk with true and without that
// check.
bool PositionsFile::each_word(const std::function<bool(const std::string&, std::vector<PositionRecord>&)>& take) {
    std::uint64_t at = data_start_;
    std::string word, previous;
    std::vector<PositionRecord> records;
    std::uint64_t words = 0;
    while (at < files_at_) {
        const std::uint64_t entry = at;
        if (!next_word(at, word, records)) return false;
        if (words > 0 && !(previous < word)) return fail(entry);
        ++words;
        previous = word;
        if (!take(word, records)) return true;
    }
    if (words != word_count_) return fail(files_at_);
    return true;
}

std::string dump_positions(PositionsFile& file, std::FILE* out) {
    std::fprintf(out, "# Word positions: %s, %ld files, %llu words\n", file.path().c_str(), file.file_count(),
                 static_cast<unsigned long long>(file.word_count()));
    file.each_word([out](const std::string& word, std::vector<PositionRecord>& records) {
        std::fprintf(out, "%s:", word.c_str());
        for (const PositionRecord& r : records) {
            std::fprintf(out, " %ld %d %u %u %u %u (", r.file_number, r.meta_number, r.counts[0], r.counts[1],
                         r.counts[2], r.counts[3]);
            for (std::size_t i = 0; i < r.positions.size(); ++i) std::fprintf(out, i ? " %u" : "%u", r.positions[i]);
            std::fputs(")", out);
        }
        std::fputs("\n", out);
        return true;
    });
    // Damage among the words ends the dump before the lengths. What was printed up to then stays
    // in the output, and the returned text tells the caller that it is incomplete.
    if (!file.damage().empty()) return file.damage();
    std::fputs("# Lengths:\n", out);
    DocumentLengths lengths;
    for (long k = 0; k < file.file_count(); ++k) {
        const long number = index_to_file_number(k);
        if (!file.file_lengths(number, lengths)) break;
        std::fprintf(out, "%ld: %u %u %u %u", number, lengths.parts[0], lengths.parts[1], lengths.parts[2],
                     lengths.parts[3]);
        for (const auto& meta : lengths.metas) std::fprintf(out, " %d=%u", meta.first, meta.second);
        std::fputs("\n", out);
    }
    return file.damage();
}

// Makes 16 hex digits that tell one run's file from another's, as open compares them. The text
// holds no line end and is short enough for the 64 bytes in which open looks for it.
std::string new_positions_stamp() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::random_device device;
    // Seconds, nanoseconds, process number and a random value are mixed, so that runs begun in the
    // same second, or by the same process, still get different stamps in practice.
    const unsigned long long mixed = (static_cast<unsigned long long>(now.tv_sec) * 1000000007ULL) ^
                                     (static_cast<unsigned long long>(now.tv_nsec) << 20) ^
                                     (static_cast<unsigned long long>(::getpid()) << 4) ^
                                     (static_cast<unsigned long long>(device()) << 32);
    // Sixteen digits hold any 64-bit value, and the last place is for the closing 0 byte.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", mixed);
    return text;
}

}  // namespace fyndo
