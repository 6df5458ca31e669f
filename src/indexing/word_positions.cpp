// indexing/word_positions.cpp — gathering a run's word positions in sorted runs.
#include "indexing/word_positions.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace fyndo {

// A word's value is its records back to back, in file order: varint file
// number, varint meta number, varint part mask, a varint count for each
// part in the mask, varint byte length of the positions, then the
// positions as encode_position_list makes them.

void encode_position_list(const std::vector<std::uint32_t>& positions, std::string& out) {
    // The positions must rise strictly: 3, 10, 11 is written as 3, 7, 1, and decode_position_list
    // refuses a step of 0.
    std::uint32_t last = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        append_varint(out, i == 0 ? positions[i] : positions[i] - last);
        last = positions[i];
    }
}

bool decode_position_list(std::string_view bytes, std::uint64_t count, std::vector<std::uint32_t>& positions) {
    positions.clear();
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = at + bytes.size();
    std::uint64_t position = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t value = 0;
        // Only the first number may be 0, as it is a position and not a step.
        if (!get_varint(at, end, value) || (i > 0 && value == 0)) return false;
        position = i == 0 ? value : position + value;
        if (position > MAX_WORD_POSITION) return false;
        positions.push_back(static_cast<std::uint32_t>(position));
    }
    // Bytes left over mean that the count and the list do not belong together, so this fails as
    // well.
    return at == end;
}

namespace {
// A batch is handed over once it has reached 256 KiB, so about 4 MiB can wait in the queue.
constexpr std::size_t BATCH_BYTES = 1 << 18;
constexpr std::size_t BATCHES_WAITING = 16;  // then the walk waits for the holder
}  // namespace

PositionRuns::PositionRuns(const std::string& index_file, std::size_t memory)
    : runs_(index_file, memory), memory_(memory) {
    // The holder thread alone calls hold while it runs, so the tables of held words need no lock;
    // the mutex covers just the queue and ending_. It is started in the body, when the members it
    // uses have been made.
    holder_ = std::thread([this] {
        for (;;) {
            std::string batch;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [this] { return !batches_.empty() || ending_; });
                // Reached with an empty queue only when ending_ is set, so the batches still
                // waiting are held before the thread ends.
                if (batches_.empty()) return;
                batch = std::move(batches_.front());
                batches_.pop_front();
            }
            // Wakes a hand_over that waits for room; the one condition variable serves both sides.
            changed_.notify_all();
            // After a failure the batches are still taken off and dropped. If the thread stopped
            // here, hand_over could wait for ever on a full queue. finish_holding passes the error
            // on.
            if (error_) continue;
            try {
                hold(batch);
            } catch (...) {
                error_ = std::current_exception();
            }
        }
    });
}

// The thread must be joined before the members it works on are destroyed. What is still in batch_
// is not handed over, and an error kept by the holder is not reported here.
PositionRuns::~PositionRuns() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (holder_.joinable()) holder_.join();
}

// Finds the word's number, or gives it the next one. Numbers start at 1 because a ref of 0 means
// not found, so word n stands at index n - 1. The place returned is 0 while the word holds no
// bytes, else its index in held_ plus one. The reference lasts until the next new word, which may
// move places_.
std::uint32_t& PositionRuns::held_place(std::string_view word, std::uint32_t hash) {
    word_index_.reserve_one();
    const auto found = word_index_.probe(hash, [this, word](std::uint32_t ref) { return words_[ref - 1] == word; });
    std::uint32_t number = found.ref;
    if (!number) {
        words_.emplace_back(word);
        number = static_cast<std::uint32_t>(words_.size());
        word_index_.fill(found.slot, hash, number);
        places_.push_back(0);
    }
    return places_[number - 1];
}

std::uint32_t PositionRuns::new_chunk() {
    // Blocks outlive a written run: write_held sets chunks_used_ back to 0, and a new block is
    // made only when those at hand are full.
    if (chunks_used_ == blocks_.size() * CHUNKS_PER_BLOCK)
        blocks_.emplace_back(new char[CHUNKS_PER_BLOCK * CHUNK_BYTES]);
    held_bytes_ += CHUNK_BYTES;
    return chunks_used_++;
}

// Adds bytes to the word's chain of chunks. Each chunk has CHUNK_DATA bytes of data, then four
// bytes with the number of the next chunk. The caller passes whole records, so a run written at
// the end of this call never cuts one in two.
void PositionRuns::append(std::string_view word, std::uint32_t hash, std::string_view bytes) {
    std::uint32_t& place = held_place(word, hash);
    if (place == 0) {
        held_.emplace_back();
        // The distance from the start of places_ is the word's index, which write_held needs to
        // find the word again.
        held_.back().word = static_cast<std::uint32_t>(&place - places_.data());
        place = static_cast<std::uint32_t>(held_.size());
        held_bytes_ += sizeof(Held);
    }
    Held& held = held_[place - 1];
    while (!bytes.empty()) {
        if (held.size == 0 || held.tail_fill == CHUNK_DATA) {
            const std::uint32_t n = new_chunk();
            // The first chunk becomes the head; a later one is linked from the full tail before it
            // takes the tail's place.
            if (held.size == 0)
                held.head = n;
            else
                std::memcpy(chunk(held.tail) + CHUNK_DATA, &n, 4);
            held.tail = n;
            held.tail_fill = 0;
        }
        const std::size_t piece = std::min<std::size_t>(bytes.size(), CHUNK_DATA - held.tail_fill);
        std::memcpy(chunk(held.tail) + held.tail_fill, bytes.data(), piece);
        held.tail_fill += static_cast<std::uint32_t>(piece);
        held.size += piece;
        bytes.remove_prefix(piece);
    }
    if (held_bytes_ + places_.capacity() * sizeof(std::uint32_t) >= memory_) write_held();
}

// Sorts the held words by their bytes, joins each one's chunks into one value and writes them all
// as one run. The words keep their numbers for the next run; only their places go back to 0.
void PositionRuns::write_held() {
    if (held_.empty()) return;
    std::sort(held_.begin(), held_.end(),
              [this](const Held& a, const Held& b) { return words_[a.word] < words_[b.word]; });
    runs_.begin_run();
    std::string value;
    for (const Held& held : held_) {
        value.clear();
        std::uint64_t left = held.size;
        std::uint32_t n = held.head;
        while (left > 0) {
            const char* c = chunk(n);
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, CHUNK_DATA));
            value.append(c, piece);
            left -= piece;
            // The link is read only while bytes are left, since that of the last chunk was never
            // set.
            if (left > 0) std::memcpy(&n, c + CHUNK_DATA, 4);
        }
        runs_.add_in_order(words_[held.word], value);
        places_[held.word] = 0;
    }
    runs_.end_run();
    // The swap frees the list's memory, which clear() would keep.
    std::vector<Held>().swap(held_);
    chunks_used_ = 0;
    held_bytes_ = 0;
}

// A batch is a row of entries, each with four bytes of hash, a kind, and the word with its size in
// front. Kind 1, from add_record, brings a finished value; kind 0, from add, brings packed
// positions that are encoded here.
void PositionRuns::hold(const std::string& batch) {
    const auto* at = reinterpret_cast<const unsigned char*>(batch.data());
    const auto* end = at + batch.size();
    std::uint64_t word_size = 0, value_size = 0, file = 0, meta = 0, count = 0;
    while (end - at >= 5) {
        std::uint32_t hash;
        std::memcpy(&hash, at, 4);
        const unsigned kind = at[4];
        at += 5;
        if (!get_varint(at, end, word_size) || static_cast<std::uint64_t>(end - at) < word_size) break;
        const std::string_view word(reinterpret_cast<const char*>(at), word_size);
        at += word_size;
        if (kind == 1) {
            if (!get_varint(at, end, value_size) || static_cast<std::uint64_t>(end - at) < value_size) break;
            append(word, hash, std::string_view(reinterpret_cast<const char*>(at), value_size));
            at += value_size;
            continue;
        }
        if (!get_varint(at, end, file) || !get_varint(at, end, meta) || !get_varint(at, end, count) ||
            static_cast<std::uint64_t>(end - at) < 4 * count)
            break;
        // The record as the positions file stores it.
        const std::size_t room = (4 + PART_COUNT) * MAX_VARINT_BYTES + 5 * static_cast<std::size_t>(count);
        if (positions_.size() < room) positions_.resize(std::max(room, 2 * positions_.size()));
        if (value_.size() < room) value_.resize(std::max(room, 2 * value_.size()));
        std::uint32_t counts[PART_COUNT] = {};
        char* p = positions_.data();
        std::uint32_t last = 0;
        for (std::uint64_t k = 0; k < count; ++k) {
            std::uint32_t packed_position;
            std::memcpy(&packed_position, at + 4 * k, 4);
            // The low two bits are the part and the rest is the position: 41 is position 10 in
            // part 1.
            counts[packed_position & 3]++;
            const std::uint32_t position = packed_position >> 2;
            p = put_varint(p, k == 0 ? position : position - last);
            last = position;
        }
        at += 4 * count;
        const std::size_t size = static_cast<std::size_t>(p - positions_.data());
        char* v = value_.data();
        v = put_varint(v, file);
        v = put_varint(v, meta);
        // Only parts that occur get a count. With positions in parts 0 and 2 the mask is 5 and two
        // counts follow, in part order.
        unsigned mask = 0;
        for (int part = 0; part < PART_COUNT; ++part)
            if (counts[part]) mask |= 1u << part;
        v = put_varint(v, mask);
        for (int part = 0; part < PART_COUNT; ++part)
            if (counts[part]) v = put_varint(v, counts[part]);
        v = put_varint(v, size);
        std::memcpy(v, positions_.data(), size);
        v += size;
        append(word, hash, std::string_view(value_.data(), static_cast<std::size_t>(v - value_.data())));
    }
}

// Waits while the queue is full, which keeps the walk from running ahead of the holder without
// bound.
void PositionRuns::hand_over() {
    if (batch_.empty()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return batches_.size() < BATCHES_WAITING; });
    batches_.push_back(std::move(batch_));
    // A moved-from string may hold anything, so it is emptied before the next record is added.
    batch_.clear();
    lock.unlock();
    changed_.notify_all();
}

// Ends the holder after it has worked off the queue. Nothing may be added afterwards, as no thread
// would take it. A second call does no harm: the batch is empty, the thread is joined and the
// error has been taken out.
void PositionRuns::finish_holding() {
    hand_over();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    changed_.notify_all();
    if (holder_.joinable()) holder_.join();
    // Read without the lock, which is fine after the join.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void PositionRuns::add(const GatheredLocation& gathered, int file_number) {
    // The walk's thread only copies the record; the holder encodes it.
    const PositionList& packed = gathered.positions;
    char head[5 + 4 * MAX_VARINT_BYTES];
    std::memcpy(head, &gathered.hash, 4);
    head[4] = 0;
    char* h = put_varint(head + 5, gathered.word.size());
    batch_.append(head, static_cast<std::size_t>(h - head));
    batch_.append(gathered.word);
    // The first part is in the batch already, so head is used again for the numbers after the
    // word.
    h = put_varint(head, static_cast<std::uint64_t>(file_number));
    h = put_varint(h, static_cast<std::uint64_t>(gathered.meta_number));
    h = put_varint(h, packed.size());
    batch_.append(head, static_cast<std::size_t>(h - head));
    batch_.append(reinterpret_cast<const char*>(packed.begin()), 4 * static_cast<std::size_t>(packed.size()));
    if (batch_.size() >= BATCH_BYTES) hand_over();
}

// For a record whose positions are encoded already. The value is put together here in the same
// layout as hold makes for kind 0, so the two can follow each other in one word's bytes.
void PositionRuns::add_record(std::string_view word, const EncodedRecord& record) {
    std::string value;
    append_varint(value, static_cast<std::uint64_t>(record.file_number));
    append_varint(value, static_cast<std::uint64_t>(record.meta_number));
    unsigned mask = 0;
    for (int part = 0; part < PART_COUNT; ++part)
        if (record.counts[part]) mask |= 1u << part;
    append_varint(value, mask);
    for (int part = 0; part < PART_COUNT; ++part)
        if (record.counts[part]) append_varint(value, record.counts[part]);
    append_varint(value, record.positions.size());
    value.append(record.positions);
    const std::uint32_t hash = hash_bytes(word);
    batch_.append(reinterpret_cast<const char*>(&hash), 4);
    batch_.push_back(1);
    append_varint(batch_, word.size());
    batch_.append(word);
    append_varint(batch_, value.size());
    batch_.append(value);
    if (batch_.size() >= BATCH_BYTES) hand_over();
}

// Writes out what is held and then frees the blocks, which write_held alone keeps for the next
// run.
void PositionRuns::hold_nothing() {
    finish_holding();
    write_held();
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
}

void PositionRuns::each_word(const TakeWord& take) {
    finish_holding();
    write_held();
    std::string word, data;  // the word and its value, its pieces joined
    // Tells no word yet from an empty word, since word starts out empty.
    bool have_word = false;
    std::vector<EncodedRecord> records;
    std::vector<std::string> joined;  // the positions of joined records
    std::vector<std::uint32_t> a, b;
    auto decode = [&]() {
        records.clear();
        joined.clear();
        // The records hold views into these strings, so the vector must not grow: a move would
        // break the views of short strings, whose bytes lie in the string object. Once the room is
        // used up, a record is kept apart and not joined.
        joined.reserve(16);
        const auto* at = reinterpret_cast<const unsigned char*>(data.data());
        const auto* end = at + data.size();
        for (;;) {
            std::uint64_t file = 0, meta = 0, mask = 0, size = 0;
            if (at == end || !get_varint(at, end, file) || !get_varint(at, end, meta) || !get_varint(at, end, mask))
                break;
            EncodedRecord record;
            record.file_number = static_cast<long>(file);
            record.meta_number = static_cast<int>(meta);
            for (int part = 0; part < PART_COUNT; ++part) {
                std::uint64_t n = 0;
                if ((mask & (1u << part)) && get_varint(at, end, n)) record.counts[part] = static_cast<std::uint32_t>(n);
            }
            if (!get_varint(at, end, size) || size > static_cast<std::uint64_t>(end - at)) break;
            record.positions = std::string_view(reinterpret_cast<const char*>(at), size);
            at += size;
            EncodedRecord* same = nullptr;
            // Looks back only over the records at the end of the list that have the same file
            // number.
            for (std::size_t i = records.size(); i-- > 0 && records[i].file_number == record.file_number;)
                if (records[i].meta_number == record.meta_number) same = &records[i];
            if (!same || joined.size() == joined.capacity()) {
                records.push_back(record);
                continue;
            }
            // Records of one (file, meta number) given twice are joined.
            decode_position_list(same->positions, same->counts[0] + same->counts[1] + same->counts[2] + same->counts[3], a);
            decode_position_list(record.positions, record.counts[0] + record.counts[1] + record.counts[2] + record.counts[3], b);
            a.insert(a.end(), b.begin(), b.end());
            std::sort(a.begin(), a.end());
            const std::size_t all = a.size();
            a.erase(std::unique(a.begin(), a.end()), a.end());
            for (int part = 0; part < PART_COUNT; ++part) same->counts[part] += record.counts[part];
            // Positions in both records are kept once, and the counts must drop by as many, or
            // they would no longer match the list. Joining 3, 10 with 10, 12 gives four positions,
            // three of them different, so one is taken off, from the highest part that has any.
            std::uint32_t twice = static_cast<std::uint32_t>(all - a.size());
            for (int part = PART_COUNT - 1; part >= 0 && twice > 0; --part) {
                const std::uint32_t off = std::min(same->counts[part], twice);
                same->counts[part] -= off;
                twice -= off;
            }
            joined.emplace_back();
            encode_position_list(a, joined.back());
            same->positions = joined.back();
        }
        // A word kept by an update and read again holds records from two
        // sources: in file order, as a run that read every file has them.
        if (!std::is_sorted(records.begin(), records.end(), [](const EncodedRecord& x, const EncodedRecord& y) {
                return x.file_number < y.file_number;
            }))
            std::stable_sort(records.begin(), records.end(), [](const EncodedRecord& x, const EncodedRecord& y) {
                return x.file_number < y.file_number;
            });
        // The records point into data and joined, which the next word overwrites, so take must use
        // or copy them before it returns.
        if (!records.empty()) take(word, records);
    };
    runs_.merge([&](std::string_view key, std::string_view piece) {
        // The pieces of a word from several runs come one after another and are joined until the
        // key changes; the last word is decoded after the merge.
        if (!have_word || key != word) {
            if (have_word) decode();
            word.assign(key);
            data.clear();
            have_word = true;
        }
        data.append(piece);
    });
    if (have_word) decode();
}

}  // namespace fyndo
