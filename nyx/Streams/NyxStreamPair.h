#pragma once
// Two connected in-memory streams: what is written to one end can be read from the other, with
// the readable and writeable events of any stream. Each end keeps the pair alive; once one end is
// gone, the other reads what is left, then -1, and its writes answer -1. The buffers have no
// limit. The two ends may be used from different threads.

#include "nyx/Common/NyxBuffer.h"
#include "nyx/Streams/NyxStream.h"
#include "nyx/Threads/NyxMutex.h"

class NyxStreamPairImpl;

class NyxStreamPair {
public:
    NyxStreamPair() = delete;
    static void pair(NyxSharedPtr<NyxStream>& first, NyxSharedPtr<NyxStream>& second);
};

class NyxStreamPairManager : public virtual NyxEventEmitter {
public:
    NyxStreamPairManager();
    ~NyxStreamPairManager() override;

    virtual int read(NyxSharedPtr<NyxStreamPairImpl> end, void* buffer, unsigned int size, NyxError& error);
    virtual int write(NyxSharedPtr<NyxStreamPairImpl> end, void const* data, unsigned int size, NyxError& error);

private:
    friend class NyxStreamPair;
    friend class NyxStreamPairImpl;

    NyxSharedPtr<NyxStreamPairImpl> otherEnd(NyxStreamPairImpl const* end) const;
    NyxSharedPtr<NyxBuffer<unsigned char>> const& bufferOf(NyxStreamPairImpl const* end) const;
    // An end is going: its peer reads what is left, then -1.
    void imDead(NyxStreamPairImpl* end);

    NyxSharedPtr<NyxMutex> m_mutex;
    NyxWeakPtr<NyxStreamPairImpl> m_first;
    NyxWeakPtr<NyxStreamPairImpl> m_second;
    NyxStreamPairImpl* m_firstEnd = nullptr;  // identities, for the ends' own calls
    NyxSharedPtr<NyxBuffer<unsigned char>> m_toFirst;
    NyxSharedPtr<NyxBuffer<unsigned char>> m_toSecond;
};

class NyxStreamPairImpl : public virtual NyxStream {
public:
    explicit NyxStreamPairImpl(NyxSharedPtr<NyxStreamPairManager> manager);
    ~NyxStreamPairImpl() override;

protected:
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    int writeImpl(void const* data, unsigned int size, NyxError& error) override;

private:
    friend class NyxStreamPairManager;

    int m_readableNotified = 0;
    NyxSharedPtr<NyxStreamPairManager> m_manager;
};
