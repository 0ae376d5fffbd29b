#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <utility>

// The items of a container, in order. They may start in storage that lies right after the
// container in its own allocation (a container made whole has one block, not two); an array that
// outgrows that storage moves to the heap and leaves it unused.
template <typename T>
class KVBItemArray {
public:
    KVBItemArray() = default;
    // Empty, with room for `capacity` items at `storage`, which outlives the array.
    KVBItemArray(T* storage, std::size_t capacity) : m_data(storage), m_capacity(checked(capacity)), m_ownStorage(false) {}
    KVBItemArray(KVBItemArray const&) = delete;
    KVBItemArray& operator=(KVBItemArray const&) = delete;
    ~KVBItemArray()
    {
        std::destroy_n(m_data, m_size);
        release();
    }

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    T const* begin() const { return m_data; }
    T const* end() const { return m_data + m_size; }
    T& operator[](std::size_t index) { return m_data[index]; }
    T const& operator[](std::size_t index) const { return m_data[index]; }

    void reserve(std::size_t capacity)
    {
        if (capacity > m_capacity)
            moveTo(capacity);
    }

    template <typename... Args>
    void emplace_back(Args&&... args)
    {
        if (m_size == m_capacity)
            grow();
        ::new (static_cast<void*>(m_data + m_size)) T(std::forward<Args>(args)...);
        ++m_size;
    }

    // Puts `item` before the item at `at` (or at the end), moving the later items up.
    void insert(T const* at, T&& item)
    {
        std::size_t const index = static_cast<std::size_t>(at - m_data);
        emplace_back(std::move(item));
        std::rotate(m_data + index, m_data + m_size - 1, m_data + m_size);
    }

    void erase(T const* at)
    {
        T* const place = m_data + (at - m_data);
        std::move(place + 1, end(), place);
        std::destroy_at(m_data + --m_size);
    }

private:
    static std::uint32_t checked(std::size_t capacity)
    {
        if (capacity > std::numeric_limits<std::uint32_t>::max() / sizeof(T))
            throw std::bad_alloc();
        return static_cast<std::uint32_t>(capacity);
    }

    void grow() { moveTo(m_capacity ? 2 * std::size_t(m_capacity) : 4); }

    void moveTo(std::size_t capacity)
    {
        std::uint32_t const room = checked(capacity);
        T* const storage = static_cast<T*>(::operator new(room * sizeof(T)));
        std::uninitialized_move_n(m_data, m_size, storage);
        std::destroy_n(m_data, m_size);
        release();
        m_data = storage;
        m_capacity = room;
        m_ownStorage = true;
    }

    void release()
    {
        if (m_ownStorage)
            ::operator delete(m_data);
    }

    T* m_data = nullptr;
    std::uint32_t m_size = 0;
    std::uint32_t m_capacity = 0;
    bool m_ownStorage = true;  // m_data, when set, is the array's own heap block
};
