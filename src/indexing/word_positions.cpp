// indexing/word_positions.cpp — gathering a run's word positions in sorted runs.
#include "indexing/word_positions.h"

#include <algorithm>

namespace fyndo {

namespace {

// A record's key: the word, a 0 byte (no word holds one), the file number
// in four bytes, most significant first, and the meta number: keys sort
// by word, then file, then meta number.
void make_key(std::string& key, std::string_view word, long file_number, int meta_number) {
    key.assign(word);
    key.push_back('\0');
    const auto n = static_cast<std::uint32_t>(file_number);
    for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>((n >> shift) & 0xFF));
    key.push_back(static_cast<char>(meta_number & 0xFF));
}

// The value: the packed positions (position << 2 | part), ascending, as
// differences.
void make_value(std::string& value, const std::vector<std::uint32_t>& packed) {
    value.clear();
    std::uint32_t last = 0;
    for (std::uint32_t p : packed) {
        append_varint(value, p - last);
        last = p;
    }
}

}  // namespace

PositionRuns::PositionRuns(const std::string& index_file, std::size_t memory) : runs_(index_file, memory) {}

void PositionRuns::add(const GatheredLocation& gathered, int file_number) {
    add_record(gathered.word, file_number, gathered.meta_number, gathered.positions);
}

void PositionRuns::add_record(std::string_view word, long file_number, int meta_number,
                              const std::vector<std::uint32_t>& packed) {
    make_key(key_, word, file_number, meta_number);
    make_value(value_, packed);
    runs_.add(key_, value_);
}

void PositionRuns::each_word(const TakeWord& take) {
    std::string word;
    std::vector<PositionRecord> records;  // positions packed until the word is complete
    auto flush = [&]() {
        for (PositionRecord& record : records) {
            std::vector<std::uint32_t>& packed = record.positions;
            std::sort(packed.begin(), packed.end());
            packed.erase(std::unique(packed.begin(), packed.end(),
                                     [](std::uint32_t a, std::uint32_t b) { return a >> 2 == b >> 2; }),
                         packed.end());
            for (std::uint32_t& p : packed) {
                record.counts[p & 3]++;
                p >>= 2;
            }
        }
        if (!records.empty()) take(word, records);
        records.clear();
    };
    runs_.merge([&](std::string_view key, std::string_view value) {
        if (key.size() < 6) return;
        const std::string_view key_word = key.substr(0, key.size() - 6);
        const auto* tail = reinterpret_cast<const unsigned char*>(key.data()) + key.size() - 5;
        const long file_number = static_cast<long>(static_cast<std::uint32_t>(tail[0]) << 24 | tail[1] << 16 |
                                                   tail[2] << 8 | tail[3]);
        const int meta_number = tail[4];
        if (key_word != word) {
            flush();
            word.assign(key_word);
        }
        if (records.empty() || records.back().file_number != file_number ||
            records.back().meta_number != meta_number) {
            records.emplace_back();
            records.back().file_number = file_number;
            records.back().meta_number = meta_number;
        }
        std::vector<std::uint32_t>& packed = records.back().positions;
        const auto* at = reinterpret_cast<const unsigned char*>(value.data());
        const auto* end = at + value.size();
        std::uint64_t delta = 0;
        std::uint32_t last = 0;
        while (at < end && get_varint(at, end, delta)) {
            last += static_cast<std::uint32_t>(delta);
            packed.push_back(last);
        }
    });
    flush();
}

}  // namespace fyndo
