#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "nyx/Common/NyxObject.h"
#include "nyx/Common/NyxSharedPtr.h"

// A growable, heap-held array that always keeps one zero element after its content. Every length,
// position and capacity is in bytes, whatever the element type.
template <typename T>
class NyxBuffer : public virtual NyxObject {
public:
    static constexpr double s_defaultGrowthFactor = 1.5;
    static constexpr std::uint32_t s_defaultGrowthStep = 128;

    NyxBuffer() = default;
    // A growth step of 0 means the default.
    explicit NyxBuffer(std::uint32_t growthStep) : m_growthStep(growthStep ? growthStep : s_defaultGrowthStep) {}
    // Storage is rounded by the copied step, not copied at the other's capacity.
    NyxBuffer(NyxBuffer const& other)
        : NyxObject(other), m_growthStep(other.m_growthStep), m_growthFactor(other.m_growthFactor)
    {
        append(other.m_data, other.m_length);
    }
    NyxBuffer& operator=(NyxBuffer const&) = delete;
    ~NyxBuffer() override { freeStorage(); }

    // The room right after a buffer made by makeShort, which holds its first storage when that
    // fits: the default growth step and one element, whatever the type.
    static constexpr std::uint32_t s_shortStorage = s_defaultGrowthStep + 8;

    // A new buffer for content of about `expected` bytes. When its first storage fits in
    // s_shortStorage bytes, that storage lies in the same allocation as the buffer, so a short
    // text costs one allocation instead of two; it moves to the heap if the content outgrows it.
    // A growth step of 0 means the default.
    static NyxSharedPtr<NyxBuffer> makeShort(std::uint32_t expected, std::uint32_t growthStep = 0)
    {
        if (std::uint64_t(expected) + sizeof(T) > s_shortStorage)
            return NyxSharedPtr<NyxBuffer>(new NyxBuffer(growthStep));
        void* memory = ::operator new(sizeof(NyxBuffer) + s_shortStorage);
        auto* buffer = ::new (memory) NyxBuffer(growthStep);
        buffer->m_spare = s_shortStorage;
        return NyxSharedPtr<NyxBuffer>(buffer);
    }

    // A copy as the copy constructor makes it, made by makeShort.
    static NyxSharedPtr<NyxBuffer> copyOf(NyxBuffer const& other)
    {
        NyxSharedPtr<NyxBuffer> copy = makeShort(other.m_length, other.m_growthStep);
        copy->m_growthFactor = other.m_growthFactor;
        copy->append(other.m_data, other.m_length);
        return copy;
    }

    // Buffers with their storage inside are released whole, whatever size they were made with.
    static void* operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void* memory) { ::operator delete(memory); }

    T* data() const { return m_data; }
    std::uint32_t length() const { return m_length; }
    std::uint32_t maxLength() const { return m_capacity; }

    // Makes room for at least n bytes: the smallest multiple of the growth step above n. Never shrinks.
    void allocate(std::uint32_t n)
    {
        std::uint64_t needed = std::uint64_t(m_growthStep) * ((std::uint64_t(n) + m_growthStep) / m_growthStep);
        if (m_capacity < needed)
            resizeStorage(needed);
    }

    std::uint32_t insert(std::uint32_t position, T const* source, std::uint32_t n)
    {
        if (n == 0)
            return 0;
        std::uint32_t needed = checkedSize(std::uint64_t(m_length) + n + sizeof(T));
        if (overlapsStorage(source, n))
            return insertCopyOf(position, source, n);
        // Storage that must grow grows by half at least (still in whole steps): a buffer filled by
        // many small appends is copied a number of times logarithmic in its size, not once a step.
        allocate(needed > m_capacity ? std::max(needed, checkedSize(std::uint64_t(m_capacity) * 3 / 2)) : needed);
        char* bytes = reinterpret_cast<char*>(m_data);
        if (position < m_length)
            std::memmove(bytes + position + n, bytes + position, m_length - position);
        std::memcpy(bytes + position, source, n);
        m_length += n;
        nullTerminate();
        return n;
    }
    std::uint32_t append(T const* source, std::uint32_t n)
    {
        // Most appends fit in the room left: a copy (the source stays where it is) and no more.
        if (n == 0)
            return 0;
        if (std::uint64_t(m_length) + n + sizeof(T) > m_capacity)
            return insert(m_length, source, n);
        std::memmove(reinterpret_cast<char*>(m_data) + m_length, source, n);
        m_length += n;
        nullTerminate();
        return n;
    }
    std::uint32_t prepend(T const* source, std::uint32_t n) { return insert(0, source, n); }
    std::uint32_t append(NyxSharedPtr<NyxBuffer const> const& other) { return append(other->data(), other->length()); }

    std::uint32_t remove(std::uint32_t position, std::uint32_t n)
    {
        if (position >= m_length || n == 0)
            return 0;
        std::uint32_t removed = std::min(n, m_length - position);
        char* bytes = reinterpret_cast<char*>(m_data);
        std::memmove(bytes + position, bytes + position + removed, m_length - position - removed);
        m_length -= removed;
        nullTerminate();
        return removed;
    }

    // The storage is not touched: n must leave room for the terminator.
    void setLength(std::uint32_t n)
    {
        m_length = n;
        nullTerminate();
    }

    // Enlarges the storage by one growth step and one element, and raises the step by the growth
    // factor. With the flag set the whole storage counts as in use.
    void grow(int wholeStorageInUse)
    {
        std::uint32_t oldCapacity = m_capacity;
        std::uint32_t oldStep = m_growthStep;
        resizeStorage(std::uint64_t(m_capacity) + m_growthStep + sizeof(T));
        double next = std::clamp(m_growthStep * m_growthFactor, 0.0, double(std::numeric_limits<std::uint32_t>::max()));
        m_growthStep = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(next));
        if (wholeStorageInUse)
            setLength(oldCapacity + oldStep);
    }

    void clear()
    {
        if (m_data)
            setLength(0);
    }
    void reclaim() { allocate(checkedSize(std::uint64_t(m_length) + sizeof(T))); }
    void flush()
    {
        clear();
        reclaim();
        freeStorage();
        m_data = nullptr;
        m_capacity = 0;
    }
    void nullTerminate() { std::memset(reinterpret_cast<char*>(m_data) + m_length, 0, sizeof(T)); }

private:
    // Sizes are 32-bit: a request beyond that is as unsatisfiable as an exhausted heap.
    static std::uint32_t checkedSize(std::uint64_t size)
    {
        if (size > std::numeric_limits<std::uint32_t>::max())
            throw std::bad_alloc();
        return static_cast<std::uint32_t>(size);
    }

    void resizeStorage(std::uint64_t size)
    {
        std::uint32_t capacity = checkedSize(size);
        void* storage;
        if (!m_data && capacity <= m_spare) {
            storage = spareRoom();
        } else if (isSpareRoom(m_data)) {
            storage = std::malloc(capacity);
            if (storage)
                std::memcpy(storage, m_data, std::min(m_capacity, capacity));
        } else {
            storage = std::realloc(m_data, capacity);
        }
        if (!storage)
            throw std::bad_alloc();
        m_data = static_cast<T*>(storage);
        m_capacity = capacity;
    }

    // The room after a buffer made by makeShort, which is the whole object then.
    void* spareRoom() { return reinterpret_cast<char*>(this) + sizeof(NyxBuffer); }
    bool isSpareRoom(T const* data) const { return m_spare && data == const_cast<NyxBuffer*>(this)->spareRoom(); }
    void freeStorage()
    {
        if (!isSpareRoom(m_data))
            std::free(m_data);
    }

    bool overlapsStorage(T const* source, std::uint32_t n) const
    {
        auto* begin = reinterpret_cast<char const*>(m_data);
        auto* from = reinterpret_cast<char const*>(source);
        return m_data && from < begin + m_capacity && from + n > begin;
    }

    // A source inside this buffer would move while the storage grows: insert a copy of it instead.
    std::uint32_t insertCopyOf(std::uint32_t position, T const* source, std::uint32_t n)
    {
        void* copy = std::malloc(n);
        if (!copy)
            throw std::bad_alloc();
        std::memcpy(copy, source, n);
        try {
            insert(position, static_cast<T const*>(copy), n);
        } catch (...) {
            std::free(copy);
            throw;
        }
        std::free(copy);
        return n;
    }

    std::uint32_t m_growthStep = s_defaultGrowthStep;
    double m_growthFactor = s_defaultGrowthFactor;
    std::uint32_t m_length = 0;
    std::uint32_t m_capacity = 0;
    std::uint32_t m_spare = 0;  // bytes of room after the object (makeShort)
    T* m_data = nullptr;
};

// An empty buffer that already holds storage, so that its data is a valid, terminated empty text.
template <typename T>
NyxSharedPtr<NyxBuffer<T>> newEmptyBuffer()
{
    NyxSharedPtr<NyxBuffer<T>> buffer = NyxBuffer<T>::makeShort(0);
    buffer->grow(0);
    buffer->setLength(0);
    return buffer;
}
