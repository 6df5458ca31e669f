// support/byte_buffer.h — bytes gathered in memory, written at the end
// through a pointer: room is made for the most a piece can take, the
// piece is written, and the end moves to where it stopped.  Unlike a
// string's resize, making room writes nothing.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace fyndo {

class ByteBuffer {
public:
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_.get(), size_}; }
    void clear() { size_ = 0; }

    // Where `more` bytes may be written past the end.
    char* room(std::size_t more) {
        if (capacity_ - size_ < more) grow(more);
        return data_.get() + size_;
    }
    // The bytes up to `end` (in the room made last) are now in the buffer.
    void end_at(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void append(std::string_view bytes) {
        char* at = room(bytes.size());
        if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
        size_ += bytes.size();
    }

private:
    void grow(std::size_t more) {
        std::size_t capacity = capacity_ < 4096 ? 4096 : capacity_ * 2;
        while (capacity - size_ < more) capacity *= 2;
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace fyndo
