/*
 * Frees the held block on replacement or destruction, unless relinquish gave it up first.
 */
#include "nyx/Common/NyxMemoryContainer.h"

#include <cstdlib>

NyxMemoryContainer::~NyxMemoryContainer()
{
    reset();
}

void const* NyxMemoryContainer::reset(void const* memory)
{
    std::free(const_cast<void*>(m_memory));
    m_memory = memory;
    return m_memory;
}

void const* NyxMemoryContainer::relinquish()
{
    void const* memory = m_memory;
    // Without this, the destructor's reset would free the caller's block.
    m_memory = nullptr;
    return memory;
}
