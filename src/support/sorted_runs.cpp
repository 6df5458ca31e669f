// support/sorted_runs.cpp — sorted runs in one temporary and their k-way merge.
#include "support/sorted_runs.h"

#include "support/error.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <queue>

namespace fyndo {

namespace {

// A record as it stands in memory or in a run: varint key size, varint
// value size, the key, the value.
struct RecordView {
    // Both views point into the buffer the record was read from and own nothing, so a record is
    // good only until that buffer is changed, refilled or freed.
    std::string_view key, value;
};

// Moves `at` past the record only when the whole of it lies before `end`. On false `at` is
// untouched, so RunReader can fetch more bytes and try again from the same place.
bool read_record(const unsigned char*& at, const unsigned char* end, RecordView& record) {
    const unsigned char* p = at;
    std::uint64_t key_size = 0, value_size = 0;
    if (!get_varint(p, end, key_size) || !get_varint(p, end, value_size)) return false;
    if (static_cast<std::uint64_t>(end - p) < key_size + value_size) return false;
    record.key = std::string_view(reinterpret_cast<const char*>(p), key_size);
    record.value = std::string_view(reinterpret_cast<const char*>(p) + key_size, value_size);
    at = p + key_size + value_size;
    return true;
}

// Gives the sign of an unsigned byte comparison. When one key is the start of the other the
// shorter comes first, so "ab" is before "abc". With no bytes in common memcmp is skipped, since
// an empty view may hold a null pointer.
int compare_keys(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    const int c = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
    if (c != 0) return c;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The held record that begins at byte `at` of `held`.
RecordView held_record(const ByteBuffer& held, std::uint64_t at) {
    // `at` has to be a start kept in order_. The result of read_record isn't looked at, because
    // add() wrote a whole record there.
    const auto* base = reinterpret_cast<const unsigned char*>(held.data());
    const unsigned char* p = base + at;
    RecordView record;
    read_record(p, base + held.size(), record);
    return record;
}

// Orders places of held records by their keys, equal keys in the order
// they had.
void sort_by_key(const ByteBuffer& held, std::vector<std::uint64_t>& places) {
    // The places are listed in the order of adding, so a stable sort is what keeps records with
    // equal keys in that order. Only the 8-byte places move; the records stay where they are.
    std::stable_sort(places.begin(), places.end(), [&held](std::uint64_t a, std::uint64_t b) {
        return compare_keys(held_record(held, a).key, held_record(held, b).key) < 0;
    });
}

// Used both as the least size of a read and as the amount gathered before a write, which also sets
// how far apart the marks of a run lie.
constexpr std::size_t READ_BLOCK = 1 << 16;

// `error` is an errno value taken by the caller right after the failing call; 0 is reported as
// EIO, so the message has a reason in it.
[[noreturn]] void temporary_failed(const std::string& path, const char* what, int error) {
    fatal_error("Couldn't " + std::string(what) + " the temporary file \"" + path + "\" (" +
                std::strerror(error ? error : EIO) + ").");
}

// One run being read back, a block at a time.
class RunReader {
public:
    // `start` has to be the first byte of a record, either the run's start or one of its marks,
    // for the sizes are decoded from there on. `path` is kept by reference and must outlive the
    // reader.
    RunReader(int fd, const std::string& path, std::uint64_t start, std::uint64_t end)
        : fd_(fd), path_(path), next_(start), end_(end) {}

    // The next record, false at the end of the run.
    bool next(RecordView& record) {
        // Tries to decode from the bytes at hand and refills when the record is cut off. Once the
        // run's bytes are used up it ends. The views given out last time die at a refill, so the
        // caller must be done with them before calling again.
        for (;;) {
            const auto* first = reinterpret_cast<const unsigned char*>(buffer_.data()) + used_;
            const auto* last = reinterpret_cast<const unsigned char*>(buffer_.data()) + buffer_.size();
            const unsigned char* at = first;
            if (read_record(at, last, record)) {
                used_ += static_cast<std::size_t>(at - first);
                return true;
            }
            // All bytes of the run have been read. Bytes left over here are part of a record whose
            // rest isn't in the run, which is reported as a read failure instead of being dropped.
            if (next_ == end_) {
                if (used_ != buffer_.size()) temporary_failed(path_, "read", EIO);
                return false;
            }
            refill(static_cast<std::size_t>(last - first));
        }
    }

private:
    // Keeps the unread bytes and reads at least one more block (a record
    // longer than a block is read whole).
    void refill(std::size_t unread) {
        // Dropping the used bytes keeps the buffer near the size of a block plus one unfinished
        // record, however long the run is.
        buffer_.erase(0, used_);
        used_ = 0;
        // Asking for twice the unread bytes makes the buffer grow threefold each time, so a long
        // record takes few attempts. With 65536 bytes unread, 131072 more are wanted, giving
        // 196608.
        std::size_t want = std::max(READ_BLOCK, unread * 2);
        // Stops at the run's end, since the next run follows directly in the same file and its
        // bytes must not be taken for this one's.
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, end_ - next_));
        const std::size_t old = buffer_.size();
        buffer_.resize(old + want);
        std::size_t done = 0;
        while (done < want) {
            // pread takes its own offset and leaves the descriptor's position alone, so several
            // readers, and several threads, can share one descriptor.
            const ssize_t got = ::pread(fd_, &buffer_[old + done], want - done, static_cast<off_t>(next_ + done));
            if (got < 0 && errno == EINTR) continue;
            // A result of 0 means the file ends before the run does, and no errno is set for that,
            // so EIO stands in.
            if (got <= 0) temporary_failed(path_, "read", got < 0 ? errno : EIO);
            done += static_cast<std::size_t>(got);
        }
        next_ += want;
    }

    int fd_;
    const std::string& path_;
    std::uint64_t next_, end_;
    std::string buffer_;
    std::size_t used_ = 0;
};

}  // namespace

SortedRuns::SortedRuns(std::string beside, std::size_t memory) : beside_(std::move(beside)), memory_(memory) {}

SortedRuns::~SortedRuns() { clear(); }

// Also leaves the object ready for use again: with fd_ at -1 the next begin_run() opens a new
// temporary, and offsets start at 0 once more. A temp_id_ of 0 means there is no temporary to
// remove.
void SortedRuns::clear() {
    out_.clear();
    held_.clear();
    order_.clear();
    runs_.clear();
    records_ = 0;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temp_id_) remove_temporary(temp_id_);
    temp_id_ = 0;
    temp_size_ = 0;
}

void SortedRuns::add(std::string_view key, std::string_view value) {
    // The start is noted before the record is written, while held_.size() is still the place where
    // it will begin.
    order_.push_back(held_.size());
    // Room is asked for the longest form of both sizes; end_at() below then sets the end to what
    // was really written.
    char* at = held_.room(2 * MAX_VARINT_BYTES + key.size() + value.size());
    at = put_varint(at, key.size());
    at = put_varint(at, value.size());
    if (!key.empty()) std::memcpy(at, key.data(), key.size());
    at += key.size();
    if (!value.empty()) std::memcpy(at, value.data(), value.size());
    held_.end_at(at + value.size());
    ++records_;
    held_sorted_ = false;
    // Checked after the record is in, so what is held can pass the bound by one record, and a
    // single record larger than the bound becomes a run by itself.
    if (memory_held() >= memory_) write_run();
}

void SortedRuns::sort_held() {
    held_sorted_ = true;
    sort_by_key(held_, order_);
}

void SortedRuns::open_temporary() {
    // "out/index" gives the folder "out" and a name starting "out/.index.runs."; a bare "index"
    // gives "./.index.runs."; "/index" keeps "/" as its folder with no second slash.
    const std::size_t slash = beside_.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : beside_.substr(0, slash);
    const std::string base = slash == std::string::npos ? beside_ : beside_.substr(slash + 1);
    // Locked while the run lives, as the index's temporary is: a later run
    // removes it only when no run holds it (one killed outright cannot).
    bool locked = false;
    fd_ = make_marked_temporary(folder + (folder == "/" ? "" : "/") + "." + base + ".runs.", temp_path_, temp_id_,
                                locked);
    if (fd_ >= 0) return;
    // An errno of 0 means the failure has no system reason to give, so the second message leaves
    // it out.
    const int error = errno;
    if (error) fatal_error("Couldn't create a temporary file in \"" + folder + "\" (" + std::strerror(error) + ").");
    fatal_error("Couldn't create a temporary file in \"" + folder + "\".");
}

void SortedRuns::flush_out() {
    std::size_t done = 0;
    // A write may take fewer bytes than asked for, so it goes on from `done`. temp_size_ moves
    // only after the whole block is written, which keeps the offsets right throughout the loop.
    while (done < out_.size()) {
        const ssize_t put =
            ::pwrite(fd_, out_.data() + done, out_.size() - done, static_cast<off_t>(temp_size_ + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) temporary_failed(temp_path_, "write", put < 0 ? errno : ENOSPC);
        done += static_cast<std::size_t>(put);
    }
    temp_size_ += out_.size();
    out_.clear();
    // The next record will be the first after this block, so it gets a mark.
    mark_next_ = true;
}

void SortedRuns::put_record(const char* record, std::size_t size, std::string_view key) {
    if (mark_next_) {
        // The offset counts what is in the file plus what waits in out_. The key is copied because
        // the mark outlives the record's buffer.
        runs_.back().marks.emplace_back(std::string(key), temp_size_ + out_.size());
        mark_next_ = false;
    }
    out_.append(record, size);
    if (out_.size() >= READ_BLOCK) flush_out();
}

void SortedRuns::begin_run() {
    // The temporary is made with the first run, so records that fit in memory never touch the
    // disk.
    if (fd_ < 0) open_temporary();
    runs_.emplace_back();
    runs_.back().start = temp_size_;
    mark_next_ = true;
}

void SortedRuns::add_in_order(std::string_view key, std::string_view value) {
    char head[2 * MAX_VARINT_BYTES];
    // The inner call writes the key size and the outer one the value size after it, the same
    // layout as add() makes, so one reader serves both kinds of run.
    char* at = put_varint(put_varint(head, key.size()), value.size());
    if (mark_next_) {
        runs_.back().marks.emplace_back(std::string(key), temp_size_ + out_.size());
        mark_next_ = false;
    }
    out_.append(head, static_cast<std::size_t>(at - head));
    out_.append(key);
    out_.append(value);
    ++records_;
    if (out_.size() >= READ_BLOCK) flush_out();
}

void SortedRuns::end_run() {
    // The end can be set only after the flush, when temp_size_ takes in the last part of the run.
    // A run without records has equal start and end, and reads as empty.
    flush_out();
    runs_.back().end = temp_size_;
}

void SortedRuns::write_run() {
    if (order_.empty()) return;
    sort_held();
    begin_run();
    const auto* base = reinterpret_cast<const unsigned char*>(held_.data());
    const auto* end = base + held_.size();
    // Records are copied as they were encoded: read_record moves `p` to the record's end, and the
    // bytes between are its full length.
    for (std::uint64_t at : order_) {
        const unsigned char* p = base + at;
        const unsigned char* record_start = p;
        RecordView record;
        read_record(p, end, record);
        put_record(reinterpret_cast<const char*>(record_start), static_cast<std::size_t>(p - record_start),
                   record.key);
    }
    end_run();
    held_.clear();
    // Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
    std::vector<std::uint64_t>().swap(order_);
}

void SortedRuns::merge_range(std::string_view from, std::string_view before, const Take& take) const {
    // Each run from its last mark at or before `from`.
    std::vector<RunReader> readers;
    readers.reserve(runs_.size());
    for (const Run& run : runs_) {
        std::uint64_t start = run.start;
        const auto after = std::upper_bound(run.marks.begin(), run.marks.end(), from,
                                            [](std::string_view key, const std::pair<std::string, std::uint64_t>& mark) {
                                                return compare_keys(key, mark.first) < 0;
                                            });
        if (after != run.marks.begin()) start = std::prev(after)->second;
        readers.emplace_back(fd_, temp_path_, start, run.end);
    }
    // The held records, in order, after the runs (sorted here unless
    // sort_held() has just sorted them).
    std::vector<std::uint64_t> sorted_copy;
    // This method is const and may run on several threads, so it can't sort order_ itself. Each
    // call sorts a copy of its own, which merge() avoids by calling sort_held() first.
    if (!held_sorted_) {
        sorted_copy = order_;
        sort_by_key(held_, sorted_copy);
    }
    const std::vector<std::uint64_t>& held = held_sorted_ ? order_ : sorted_copy;
    std::size_t held_next = 0;
    // The held records count as one more source, numbered after the runs because they were added
    // later than the runs add() wrote.
    const std::size_t held_source = runs_.size();
    auto in_range = [&](const RecordView& record) { return before.empty() || compare_keys(record.key, before) < 0; };
    auto next_of = [&](std::size_t source, RecordView& record) {
        for (;;) {
            if (source < held_source) {
                if (!readers[source].next(record)) return false;
            } else {
                if (held_next == held.size()) return false;
                record = held_record(held_, held[held_next++]);
            }
            // A reader may start at a record before the range, so smaller keys are passed over.
            // The first key at or past `before` ends the source, as all later ones are at least as
            // large.
            if (compare_keys(record.key, from) < 0) continue;
            return in_range(record);
        }
    };
    struct Head {
        RecordView record;
        std::size_t source;
    };
    auto later = [](const Head& a, const Head& b) {
        const int c = compare_keys(a.record.key, b.record.key);
        // priority_queue gives out the greatest element, so the comparison is turned round to get
        // the smallest key. Of equal keys the lower source goes first, which is the older run.
        return c != 0 ? c > 0 : a.source > b.source;
    };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    for (std::size_t source = 0; source <= held_source; ++source) {
        Head head{{}, source};
        if (next_of(source, head.record)) heads.push(head);
    }
    while (!heads.empty()) {
        Head head = heads.top();
        heads.pop();
        // The views point into the source's buffer, so take() has to be called before next_of()
        // moves that source on. A callback that wants to keep the bytes must copy them.
        take(head.record.key, head.record.value);
        if (next_of(head.source, head.record)) heads.push(head);
    }
}

std::vector<std::string> SortedRuns::split_keys(std::size_t pieces) const {
    std::vector<std::string_view> marks;
    for (const Run& run : runs_)
        for (const auto& mark : run.marks) marks.push_back(mark.first);
    // Marks lie about one block apart in each run, so evenly spaced places in their sorted list
    // cut the data into about equal parts.
    std::sort(marks.begin(), marks.end(), [](std::string_view a, std::string_view b) { return compare_keys(a, b) < 0; });
    std::vector<std::string> keys;
    if (pieces < 2 || marks.empty()) return keys;
    for (std::size_t n = 1; n < pieces; ++n) {
        // With 10 marks and 4 pieces the places taken are 2, 5 and 7. Repeated keys would give an
        // empty range, and an empty key would mean "no end" to merge_range, so both are skipped.
        const std::string_view key = marks[marks.size() * n / pieces];
        if (key.empty() || (!keys.empty() && compare_keys(keys.back(), key) >= 0)) continue;
        keys.emplace_back(key);
    }
    return keys;
}

void SortedRuns::merge(const Take& take) {
    sort_held();
    merge_range(std::string_view(), std::string_view(), take);
}

}  // namespace fyndo
