#pragma once

#include <atomic>
#include <cstddef>

// Storage of values. Every value has a word before it that names the block it shares with other
// values, or none when it has an allocation of its own. A container built whole puts itself and
// the scalars it holds in one block, which goes back to the heap when the last value in it has
// gone, whatever the order and whichever the thread.
class KVBBlock {
public:
    // A block with room for `residents` values whose sizes, each counted by roomFor(), add up to
    // `bytes`. Each of them must be placed before the last one placed may go.
    KVBBlock(std::size_t bytes, std::size_t residents);
    KVBBlock(KVBBlock const&) = delete;
    KVBBlock& operator=(KVBBlock const&) = delete;

    // The room that a value of `size` bytes takes in a block.
    static constexpr std::size_t roomFor(std::size_t size) { return sizeof(Tag) + (size + alignment - 1) / alignment * alignment; }
    // Storage for the next value of the block, of `size` bytes.
    void* place(std::size_t size);

    // Storage for a value of its own, of `size` bytes.
    static void* allocate(std::size_t size);
    // Gives back the storage of a value that allocate() or place() handed out.
    static void release(void* value);

private:
    // What every kind of value needs: pointers, 64-bit integers, doubles.
    static constexpr std::size_t alignment = 8;
    struct Header {
        std::atomic<std::size_t> residents;
    };
    struct Tag {
        Header* block;  // null for a value with an allocation of its own
    };
    static_assert(sizeof(Header) % alignment == 0 && sizeof(Tag) % alignment == 0);

    Header* m_header;
    char* m_next;
    char* m_end;
};
