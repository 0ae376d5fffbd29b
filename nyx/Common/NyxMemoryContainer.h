#pragma once

// Owns one block from the C allocator for a scope and frees it with free().
class NyxMemoryContainer {
public:
    NyxMemoryContainer() = default;
    explicit NyxMemoryContainer(void const* memory) : m_memory(memory) {}
    NyxMemoryContainer(NyxMemoryContainer const&) = delete;
    NyxMemoryContainer& operator=(NyxMemoryContainer const&) = delete;
    virtual ~NyxMemoryContainer();

    // Frees the block held (so never reset a container to its own block) and takes the new one.
    void const* reset(void const* memory = nullptr);
    void const* memory() const { return m_memory; }
    // Hands the block back unfreed.
    void const* relinquish();

private:
    void const* m_memory = nullptr;
};
