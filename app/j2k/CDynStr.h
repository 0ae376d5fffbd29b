// A growable byte buffer that always keeps a zero byte after its contents. It grows in fixed
// steps and never beyond 20 MiB, so that no input can make it take unbounded memory.
#pragma once

#include <atomic>

class CDynStr {
public:
    static constexpr int kMaxCapacity = 0x1400000;
    // Data blocks alive, over all buffers.
    static std::atomic<int> m_iInstanceCount;

    explicit CDynStr(char const* text = nullptr, int length = 0, int initialAlloc = 16, int growBy = 16);
    CDynStr(CDynStr const&) = delete;
    CDynStr& operator=(CDynStr const&) = delete;
    virtual ~CDynStr();
    virtual void erase();

    bool assign(char const* bytes, int length, int offset);
    bool append(char const* bytes, int length) { return assign(bytes, length, m_iLength); }
    bool EnsureLen(int length, bool keep);
    void Release(int length);
    void Delete();
    void SetAlloc(int initialAlloc, int growBy);
    void NullTerminate();

    char* GetData() const { return m_pData; }
    int GetLength() const { return m_iLength; }
    int GetCapacity() const { return m_iCapacity; }

private:
    char* m_pData = nullptr;
    int m_iCapacity = 0;
    int m_iLength = 0;
    int m_iInitAlloc = 16;
    int m_iGrowBy = 16;
};
