// indexfile/index_reader.cpp — reading the per-index tables back from an
// index file.  Positions found in the file are trusted only after the bounds
// tests below; every read is bounded by the file itself.
#include "indexfile/index_reader.h"

#include "indexfile/codec.h"
#include "indexfile/index_file.h"
#include "indexfile/property_records.h"
#include "vocabulary/stop_words.h"
#include "vocabulary/word_records.h"
#include "support/support.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace fyndo {

namespace {

constexpr std::size_t RECORD_LINE_CAPACITY = MAX_LINE_LENGTH + 1;  // 1999 bytes and the end
constexpr std::size_t HEADER_LINE_CAPACITY = MAX_LINE_LENGTH + 1;
// Kept tables note every GROUP_ENTRY_STRIDE-th entry of a group where a
// scan may begin: a lookup then reads fewer than that many entries.
constexpr std::size_t GROUP_ENTRY_STRIDE = 8;

// The header after the format line, each "#" line whole, in pieces.
template <typename Take>
void read_header_pieces(IndexFile& file, Take take) {
    file.seek(0);
    std::string line;
    // The format line, whole.
    while (file.read_line(line, HEADER_LINE_CAPACITY) && line.back() != '\n') {
    }
    HeaderPieces header(file, HEADER_LINE_CAPACITY, LongHeaderLines::whole);
    while (header.next(line)) take(line);
    file.seek(0);
}

// The words of the stop-word line at `position` as load_stop_words adds them.
template <typename Take>
void read_stop_words(IndexFile& file, long position, Take take) {
    read_line_tokens(file, position, [&take](const std::string& word) {
        std::string_view text = until_zero(word);
        if (!text.empty()) take(text);
    });
}

// Reads up to `limit` fields of at most 16 digits each, back to back,
// starting with byte c; stops at the first byte that is not a digit.
template <typename Store>
void read_offset_fields(IndexFile& file, int c, long limit, Store store) {
    long count = 0;
    while (count < limit && is_digit(static_cast<unsigned char>(c < 0 ? 0 : c))) {
        long value = 0;
        int digits = 0;
        while (digits < OFFSET_FIELD_WIDTH && c >= 0 && is_digit(static_cast<unsigned char>(c))) {
            value = value * 10 + (c - '0');
            ++digits;
            c = file.get();
        }
        store(count++, value);
    }
}

static_assert(OFFSET_FIELD_WIDTH == 16, "sixteen_digits reads one whole field");

// Reads eight decimal digits, the first the most significant, as one word:
// false when a byte is not a digit.
bool eight_digits(const char* text, std::uint64_t& value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t word;
    std::memcpy(&word, text, 8);
    // A byte below '0' borrows into its top bit, one above '9' carries into it.
    if ((((word + 0x4646464646464646ULL) | (word - 0x3030303030303030ULL)) & 0x8080808080808080ULL) != 0) return false;
    word -= 0x3030303030303030ULL;
    word = word * 10 + (word >> 8);  // pairs of digits in every other byte
    value = (((word & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
             (((word >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >> 32;
    return true;
#else
    value = 0;
    for (int i = 0; i < 8; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return true;
#endif
}

// Reads sixteen decimal digits: false when a byte is not a digit.
bool sixteen_digits(const char* text, long& value) {
    std::uint64_t high = 0, low = 0;
    if (!eight_digits(text, high) || !eight_digits(text + 8, low)) return false;
    value = static_cast<long>(high * 100000000ULL + low);
    return true;
}

// The fields of the file-offsets line at `position`, as many as there are.
void read_file_offsets(IndexFile& file, long position, std::vector<long>& file_offsets) {
    file_offsets.clear();
    if (position <= 0 || position >= file.size()) return;
    file.seek(position);
    // The fields of read_offset_fields, as many as there are, taken block by
    // block: a line of ten thousand offsets is a sixth of a megabyte.  A
    // field ends after its sixteenth digit; where sixteen digits stand whole
    // in the block at a field's start they are read eight at a time.
    long value = 0;
    int digits = 0;
    for (bool ended = false; !ended;) {
        std::string_view block = file.buffered();
        if (block.empty()) break;
        std::size_t taken = 0;
        while (taken < block.size()) {
            if (digits == 0 && block.size() - taken >= 16) {
                long whole = 0;
                if (sixteen_digits(block.data() + taken, whole)) {
                    file_offsets.push_back(whole);
                    taken += 16;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(block[taken]);
            if (!is_digit(c)) {
                ended = true;
                break;
            }
            value = value * 10 + (c - '0');
            ++taken;
            if (++digits == OFFSET_FIELD_WIDTH) {
                file_offsets.push_back(value);
                value = 0;
                digits = 0;
            }
        }
        file.consume(taken);
    }
    if (digits > 0) file_offsets.push_back(value);
}

// Every file offset lies inside the file-record section.
bool offsets_inside_records(const std::vector<long>& file_offsets, const SectionOffsets& offsets) {
    for (long position : file_offsets)
        if (position < offsets[FILE_RECORDS_ENTRY] || position >= offsets[FILE_OFFSETS_ENTRY]) return false;
    return true;
}

}  // namespace

IndexReader::IndexReader(IndexFile& file, std::shared_ptr<const KeptTables> kept)
    : file_(file), kept_(std::move(kept)) {}

IndexReader::~IndexReader() = default;

bool IndexReader::offsets_kept() const { return kept_ && offsets_ == kept_->offsets_; }

bool IndexReader::is_index_file() { return kept_ ? kept_->index_file_ : fyndo::is_index_file(file_); }

int IndexReader::stemming_flag() { return kept_ ? kept_->stemming_flag_ : read_stemming_flag(file_); }

IndexMode IndexReader::mode() { return kept_ ? kept_->mode_ : read_index_mode(file_); }

std::string IndexReader::positions_stamp() { return kept_ ? kept_->positions_stamp_ : read_positions_stamp(file_); }

void IndexReader::copy_header(const std::function<void(const std::string& piece)>& take) {
    if (!kept_) return read_header_pieces(file_, take);
    for (const std::string& piece : kept_->header_pieces_) take(piece);
}

void IndexReader::load_offsets() {
    if (kept_) {
        offsets_ = kept_->offsets_;
        offsets_line_end_ = kept_->offsets_line_end_;
        return;
    }
    offsets_.fill(0);
    offsets_line_end_ = 0;
    HeaderEnd header = skip_header(file_);
    if (!header.ended) return;
    read_offset_fields(file_, header.next_byte, SECTION_OFFSET_COUNT, [this](long i, long value) { offsets_[static_cast<std::size_t>(i)] = value; });
    offsets_line_end_ = file_.tell();
}

bool IndexReader::sections_sound() const {
    long size = file_.size();
    long stop_line = offsets_[STOP_WORD_LINE_ENTRY];
    long records = offsets_[FILE_RECORDS_ENTRY];
    long file_offsets = offsets_[FILE_OFFSETS_ENTRY];
    long meta_line = offsets_[META_NAME_LINE_ENTRY];
    if (offsets_line_end_ <= 0 || stop_line < offsets_line_end_) return false;
    if (!(stop_line <= records && records <= file_offsets && file_offsets <= meta_line && meta_line <= size)) return false;
    for (int i = 0; i < INDEX_CHARACTER_COUNT; ++i) {
        long entry = offsets_[static_cast<std::size_t>(i)];
        if (entry != 0 && (entry < offsets_line_end_ || entry >= stop_line)) return false;
    }
    return true;
}

long IndexReader::word_section_end() const {
    long end = offsets_[STOP_WORD_LINE_ENTRY];
    return end > 0 && end <= file_.size() ? end : file_.size();
}

void IndexReader::load_stop_words(StopWords& into) {
    if (offsets_kept()) {
        for (const std::string& word : kept_->stop_words_) into.add(word);
        return;
    }
    read_stop_words(file_, offsets_[STOP_WORD_LINE_ENTRY], [&into](std::string_view word) { into.add(word); });
}

void IndexReader::load_file_offsets() {
    if (offsets_kept()) {
        file_offsets_ = &kept_->file_offsets_;
        return;
    }
    file_offsets_ = &own_file_offsets_;
    read_file_offsets(file_, offsets_[FILE_OFFSETS_ENTRY], own_file_offsets_);
}

bool IndexReader::file_offsets_sound(long file_count) const {
    return file_offset_count() == file_count && file_offsets_inside_records();
}

bool IndexReader::file_offsets_inside_records() const {
    // Kept tables know it for their own offsets.
    if (offsets_kept() && file_offsets_ == &kept_->file_offsets_)
        return kept_->file_offsets_inside_records_;
    return offsets_inside_records(*file_offsets_, offsets_);
}



long IndexReader::file_offset(long k) const {
    if (k < 0 || k >= file_offset_count()) return 0;
    return (*file_offsets_)[static_cast<std::size_t>(k)];
}

long IndexReader::record_offset(long file_number) const {
    return file_number > 0 ? file_offset(file_number_to_index(file_number)) : 0;
}

void IndexReader::load_meta_names(const DeclareMetaName& declare) {
    meta_names_.clear();
    const auto take = [&](const MetaNameToken& token) {
        if (token.meta) declare(token.name, false);
        if (token.property) declare(token.name, true);
        // Every token holds a place in this file's numbering, whatever its kind.
        meta_names_.push_back(token.name);
    };
    if (offsets_kept()) {
        for (const MetaNameToken& token : kept_->meta_tokens_) take(token);
        return;
    }
    for (const MetaNameToken& token : read_meta_name_line(file_, offsets_[META_NAME_LINE_ENTRY], MetaKinds::signed_0_to_2))
        take(token);
}

int IndexReader::file_meta_number(const std::string& name) const {
    for (std::size_t k = 0; k < meta_names_.size(); ++k)
        if (meta_names_[k] == name) return static_cast<int>(k) + 2;
    return 0;
}

long IndexReader::count_files() {
    load_offsets();
    long start = offsets_[FILE_RECORDS_ENTRY];
    long end = offsets_[FILE_OFFSETS_ENTRY];
    if (start <= 0 || end > file_.size()) return 0;
    file_.seek(start);
    long count = 0;
    std::string line;
    while (file_.tell() < end) {
        long before = file_.tell();
        if (!file_.read_line(line, RECORD_LINE_CAPACITY)) break;
        read_file_properties(nullptr, file_);
        ++count;
        if (file_.tell() <= before) break;
    }
    return count;
}

std::string IndexReader::file_record(long file_number, long* after) {
    long k = file_number_to_index(file_number);
    std::string line;
    if (file_number <= 0 || k < 0 || k >= file_offset_count()) {
        if (after) *after = -1;
        return line;
    }
    file_.seek((*file_offsets_)[static_cast<std::size_t>(k)]);
    file_.read_line(line, RECORD_LINE_CAPACITY);
    if (after) *after = file_.tell();
    return line;
}

// The entries of one group where a scan may begin: entries each greater
// than every entry before it, by word.
struct KeptTables::GroupEntries {
    std::vector<std::pair<std::string, long>> entries;
};

long IndexReader::scan_start(const std::string& word, long group_start) {
    if (!kept_ || group_start <= 0) return group_start;
    const std::shared_ptr<const KeptTables::GroupEntries> group =
        kept_->group_entries(file_, group_start, word_section_end());
    const auto& entries = group->entries;
    // The last entry whose word is not greater than `word`.
    auto after = std::upper_bound(entries.begin(), entries.end(), word,
                                  [](const std::string& w, const std::pair<std::string, long>& e) { return w < e.first; });
    return after == entries.begin() ? group_start : std::prev(after)->second;
}

KeptTables::KeptTables(IndexFile& file) : version_(file.version()) {
    IndexReader reader(file);
    index_file_ = reader.is_index_file();
    stemming_flag_ = reader.stemming_flag();
    mode_ = reader.mode();
    positions_stamp_ = reader.positions_stamp();
    reader.copy_header([this](const std::string& piece) { header_pieces_.push_back(piece); });
    reader.load_offsets();
    offsets_ = reader.offsets();
    offsets_line_end_ = reader.offsets_line_end();
    read_stop_words(file, offsets_[STOP_WORD_LINE_ENTRY], [this](std::string_view word) { stop_words_.emplace_back(word); });
    meta_tokens_ = read_meta_name_line(file, offsets_[META_NAME_LINE_ENTRY], MetaKinds::signed_0_to_2);
    read_file_offsets(file, offsets_[FILE_OFFSETS_ENTRY], file_offsets_);
    file_offsets_inside_records_ = offsets_inside_records(file_offsets_, offsets_);
    file.seek(0);
}

std::shared_ptr<const KeptTables::GroupEntries> KeptTables::group_entries(IndexFile& file, long group_start,
                                                                          long end) const {
    {
        std::lock_guard<std::mutex> lock(groups_mutex_);
        const auto found = groups_.find(group_start);
        if (found != groups_.end()) return found->second;
    }
    // The scan of a word lookup from the group's start, to the group's end:
    // an entry noted is reached by every scan that passes the entries before
    // it, and each of those is smaller than it.  The group ends at the first
    // entry of another first byte, an empty word, or anything that ends a
    // lookup's scan (the end of the section, a damaged entry).
    auto group = std::make_shared<GroupEntries>();
    file.seek(group_start);
    std::string word, greatest;
    std::size_t rising = 0;
    while (file.tell() < end) {
        const long entry = file.tell();
        if (!read_entry_word(file, end, word) || word.empty()) break;
        if (entry != group_start && word[0] != greatest[0]) break;
        if (entry == group_start || word > greatest) {
            if (rising++ % GROUP_ENTRY_STRIDE == 0) group->entries.emplace_back(word, entry);
            greatest = word;
        }
        if (!file.skip_past(0)) break;
    }
    std::lock_guard<std::mutex> lock(groups_mutex_);
    return groups_.emplace(group_start, std::move(group)).first->second;
}

std::shared_ptr<const KeptTables> KeptIndexes::tables_of(IndexFile& file) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = kept_.find(file.name());
        if (found != kept_.end() && found->second->version() == file.version()) return found->second;
    }
    // Read outside the lock: searches of other files go on meanwhile.
    auto tables = std::make_shared<const KeptTables>(file);
    std::lock_guard<std::mutex> lock(mutex_);
    ++reads_;
    kept_[file.name()] = tables;
    return tables;
}

std::size_t KeptIndexes::reads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reads_;
}

std::string record_line_path(std::string_view line) {
    std::size_t quote = line.find('"');
    if (quote == std::string_view::npos) {
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        return std::string(line);
    }
    return std::string(line.substr(0, quote == 0 ? 0 : quote - 1));
}

bool read_entry_word(IndexFile& file, long end, std::string& word) {
    word.clear();
    while (file.tell() < end) {
        int c = file.get();
        if (c <= 0) return false;
        if (c == ':') return true;
        word.push_back(static_cast<char>(c));
    }
    return false;
}

}  // namespace fyndo
