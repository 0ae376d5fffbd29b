#include "kvb/KVBBlock.h"

#include <cassert>
#include <new>

KVBBlock::KVBBlock(std::size_t bytes, std::size_t residents)
{
    void* const memory = ::operator new(sizeof(Header) + bytes);
    ::new (memory) Header{residents};
    m_next = static_cast<char*>(memory) + sizeof(Header);
    m_end = m_next + bytes;
    m_header = static_cast<Header*>(memory);
}

void* KVBBlock::place(std::size_t size)
{
    assert(std::size_t(m_end - m_next) >= roomFor(size));
    auto* const tag = ::new (m_next) Tag{m_header};
    m_next += roomFor(size);
    return tag + 1;
}

void* KVBBlock::allocate(std::size_t size)
{
    auto* const tag = ::new (::operator new(sizeof(Tag) + size)) Tag{nullptr};
    return tag + 1;
}

void KVBBlock::release(void* value)
{
    Tag* const tag = static_cast<Tag*>(value) - 1;
    Header* const block = tag->block;
    if (!block) {
        ::operator delete(tag);
        return;
    }
    // The last value to go frees the block; the others' use of it happens before.
    if (block->residents.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Header();
        ::operator delete(block);
    }
}
