// support/open_index.h — the hash of a byte string, and the open-addressing
// index that the in-memory tables find their entries through.
//
// The index holds no entries: its owner keeps them (in order of creation,
// usually) and files each under its hash and a reference, its position + 1.
// A power-of-two number of slots, linear probing, never more than half
// full; it grows by doubling, refiling every entry from the hash its slot
// keeps.  The order of the slots never reaches anything written: owners
// walk their own entries.  A stamped index also keeps in each slot the
// generation that filled it, so that clear() empties it at once whatever
// its size (tables emptied once per document).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

namespace fyndo {

// FNV-1a over the bytes, 64 bits folded to 32.
inline std::uint32_t hash_bytes(std::string_view bytes) {
    std::uint64_t h = 1469598103934665603ULL;
    for (char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

namespace open_index_slots {
struct Plain {
    std::uint32_t hash = 0;
    std::uint32_t ref = 0;  // 0: empty
};
struct Stamped {
    std::uint32_t hash = 0;
    std::uint32_t ref = 0;
    std::uint32_t stamp = 0;  // taken only in the current generation
};
}  // namespace open_index_slots

template <bool Stamped = false>
class OpenIndex {
public:
    using Slot = std::conditional_t<Stamped, open_index_slots::Stamped, open_index_slots::Plain>;

    // initial_slots: a power of two, the size of the first allocation.
    explicit OpenIndex(std::size_t initial_slots) : initial_slots_(initial_slots) {}

    // Entries filed since the last clear.
    std::size_t size() const { return count_; }

    // Makes room for one more entry; call before probe() when the entry may
    // be filed.
    void reserve_one() {
        if ((count_ + 1) * 2 > slots_.size()) grow();
    }

    // Where the search for hash ended: the reference of the entry for which
    // same(ref) holds, or 0 and the empty slot where such an entry goes.
    struct Probe {
        std::uint32_t ref;
        std::size_t slot;
    };
    // Needs at least one slot (reserve_one()).
    template <class Same>
    Probe probe(std::uint32_t hash, Same same) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (!taken(slot)) return Probe{0, i};
            if (slot.hash == hash && same(slot.ref)) return Probe{slot.ref, i};
        }
    }
    // The reference of the entry for which same(ref) holds, or 0.
    template <class Same>
    std::uint32_t find(std::uint32_t hash, Same same) const {
        return slots_.empty() ? 0 : probe(hash, same).ref;
    }
    // Asks for the slot where a probe for hash starts to be brought into
    // the cache: a caller about to probe for several hashes asks for those
    // ahead.
    void prefetch(std::uint32_t hash) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
    }
    // The reference in that first slot when its hash is this one, else 0: a
    // guess at the entry a probe will find, its entry not compared.
    std::uint32_t first_guess(std::uint32_t hash) const {
        if (slots_.empty()) return 0;
        const Slot& slot = slots_[hash & (slots_.size() - 1)];
        return slot.hash == hash && taken(slot) ? slot.ref : 0;
    }
    // Files ref in the empty slot a probe() ended at (nothing filed or grown
    // since).
    void fill(std::size_t slot, std::uint32_t hash, std::uint32_t ref) {
        put(slots_[slot], hash, ref);
        ++count_;
    }
    // Files ref under hash, known to be absent (after reserve_one()).
    void insert(std::uint32_t hash, std::uint32_t ref) {
        place(hash, ref);
        ++count_;
    }

    // Forgets every entry, keeping the slots.
    void clear() {
        count_ = 0;
        if constexpr (Stamped) {
            if (++stamp_ == 0) {  // the stamps have wrapped: none may look current
                for (Slot& slot : slots_) slot = Slot();
                stamp_ = 1;
            }
        } else {
            for (Slot& slot : slots_) slot = Slot();
        }
    }
    // Forgets every entry and gives back the slots.
    void release() {
        count_ = 0;
        std::vector<Slot>().swap(slots_);
    }

private:
    bool taken(const Slot& slot) const {
        if constexpr (Stamped)
            return slot.stamp == stamp_;
        else
            return slot.ref != 0;
    }
    void put(Slot& slot, std::uint32_t hash, std::uint32_t ref) const {
        slot.hash = hash;
        slot.ref = ref;
        if constexpr (Stamped) slot.stamp = stamp_;
    }
    void place(std::uint32_t hash, std::uint32_t ref) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = hash & mask;
        while (taken(slots_[i])) i = (i + 1) & mask;
        put(slots_[i], hash, ref);
    }
    void grow() {
        std::vector<Slot> old(slots_.empty() ? initial_slots_ : slots_.size() * 2);
        old.swap(slots_);
        for (const Slot& slot : old)
            if (taken(slot)) place(slot.hash, slot.ref);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t initial_slots_;
    std::uint32_t stamp_ = 1;  // new slots carry 0: empty
};

}  // namespace fyndo
