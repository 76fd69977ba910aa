#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <utility>

namespace quillmark {

// A growable byte buffer on the C heap that can hand its memory over without a copy (to a
// toolkit buffer that frees it with free()). Unlike std::string or std::vector, growing it does
// not zero the new room, so a decoder can write straight into it.
class Bytes {
  public:
    Bytes() = default;
    explicit Bytes(std::string_view text) {
        reserve(text.size());
        append(text);
    }
    Bytes(Bytes&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)) {}
    Bytes& operator=(Bytes&& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { std::free(m_data); }

    void reserve(size_t capacity) {
        if (capacity <= m_capacity) return;
        void* grown = std::realloc(m_data, capacity);
        if (!grown) throw std::bad_alloc();
        m_data = static_cast<uint8_t*>(grown);
        m_capacity = capacity;
    }
    // Room for at least `count` more bytes after the current end; gives where they start.
    uint8_t* room(size_t count) {
        if (m_capacity - m_size < count) reserve(std::max(m_capacity * 2, m_size + count));
        return m_data + m_size;
    }
    void commit(size_t count) { m_size += count; }
    void append(std::string_view text) {
        if (text.empty()) return;
        std::copy(text.begin(), text.end(), room(text.size()));
        commit(text.size());
    }

    const uint8_t* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::string_view view() const { return {reinterpret_cast<const char*>(m_data), m_size}; }

    // Hands the memory over; the caller frees it with std::free.
    uint8_t* release() {
        m_size = m_capacity = 0;
        return std::exchange(m_data, nullptr);
    }

  private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace quillmark
