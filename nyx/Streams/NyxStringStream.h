#pragma once
// A read stream over a constant text that the caller keeps alive and unchanged: positions,
// seeks and the length of the whole text.

#include "nyx/Streams/NyxStream.h"

class NyxStringStream : public virtual NyxStream {
public:
    explicit NyxStringStream(char const* text);
    NyxStringStream(NyxStringStream const& other);
    NyxStringStream& operator=(NyxStringStream const& other) = default;
    ~NyxStringStream() override;

protected:
    int readPositionImpl(NyxError& error) override;
    void readSeekImpl(NyxOrigin_ origin, int offset, NyxError& error) override;
    // -1 once nothing is left; "SME.readable" follows a read that left text behind.
    int readImpl(void* buffer, unsigned int size, NyxError& error) override;
    int lengthImpl(NyxError& error) override;

private:
    int textLength() const;

    char const* m_text;
};
