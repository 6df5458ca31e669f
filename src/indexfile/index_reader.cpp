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

#include <cstdint>
#include <cstring>

namespace fyndo {

namespace {

constexpr std::size_t RECORD_LINE_CAPACITY = MAX_LINE_LENGTH + 1;  // 1999 bytes and the end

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

}  // namespace

void IndexReader::load_offsets() {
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
    read_line_tokens(file_, offsets_[STOP_WORD_LINE_ENTRY], [&into](const std::string& word) {
        std::string_view text = until_zero(word);
        if (!text.empty()) into.add(text);
    });
}

void IndexReader::load_file_offsets() {
    file_offsets_.clear();
    long position = offsets_[FILE_OFFSETS_ENTRY];
    if (position <= 0 || position >= file_.size()) return;
    file_.seek(position);
    // The fields of read_offset_fields, as many as there are, taken block by
    // block: a line of ten thousand offsets is a sixth of a megabyte.  A
    // field ends after its sixteenth digit; where sixteen digits stand whole
    // in the block at a field's start they are read eight at a time.
    long value = 0;
    int digits = 0;
    for (bool ended = false; !ended;) {
        std::string_view block = file_.buffered();
        if (block.empty()) break;
        std::size_t taken = 0;
        while (taken < block.size()) {
            if (digits == 0 && block.size() - taken >= 16) {
                long whole = 0;
                if (sixteen_digits(block.data() + taken, whole)) {
                    file_offsets_.push_back(whole);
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
                file_offsets_.push_back(value);
                value = 0;
                digits = 0;
            }
        }
        file_.consume(taken);
    }
    if (digits > 0) file_offsets_.push_back(value);
}

bool IndexReader::file_offsets_sound(long file_count) const {
    return file_offset_count() == file_count && file_offsets_inside_records();
}

bool IndexReader::file_offsets_inside_records() const {
    for (long position : file_offsets_)
        if (position < offsets_[FILE_RECORDS_ENTRY] || position >= offsets_[FILE_OFFSETS_ENTRY]) return false;
    return true;
}

long IndexReader::file_offset(long k) const {
    if (k < 0 || k >= file_offset_count()) return 0;
    return file_offsets_[static_cast<std::size_t>(k)];
}

long IndexReader::record_offset(long file_number) const {
    return file_number > 0 ? file_offset(file_number_to_index(file_number)) : 0;
}

void IndexReader::load_meta_names(const DeclareMetaName& declare) {
    meta_names_.clear();
    for (MetaNameToken& token : read_meta_name_line(file_, offsets_[META_NAME_LINE_ENTRY], MetaKinds::signed_0_to_2)) {
        if (token.meta) declare(token.name, false);
        if (token.property) declare(token.name, true);
        // Every token holds a place in this file's numbering, whatever its kind.
        meta_names_.push_back(std::move(token.name));
    }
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
    file_.seek(file_offsets_[static_cast<std::size_t>(k)]);
    file_.read_line(line, RECORD_LINE_CAPACITY);
    if (after) *after = file_.tell();
    return line;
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
