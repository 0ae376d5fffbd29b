#pragma once

#include "nyx/Streams/NyxStream.h"
#include "kvb/KVBObject.h"

#include "nyx/Common/NyxString.h"

#include <string>

// Reads a value tree from a byte stream. The text a parser takes in is bounded by a limit that
// callers can change; longer input is refused with FND.0211 rather than held in memory.
class KVBParser : public virtual NyxObject {
public:
    static constexpr unsigned defaultMaxTextLength = 16u << 20;

    ~KVBParser() override = default;
    // The tree read from `stream`, or null with `error` set. `text` belongs to the interface and
    // is left as it is. Does nothing and returns null when `error` already holds an error.
    virtual NyxSharedPtr<KVBObject> parse(NyxSharedPtr<NyxStream> const& stream, NyxSharedPtr<NyxString>& text,
                                          NyxError& error) = 0;

    void setMaxTextLength(unsigned bytes) { m_maxTextLength = bytes; }
    unsigned maxTextLength() const { return m_maxTextLength; }

protected:
    // False when `error` already holds an error, or (setting FND.0002) when there is no stream.
    static bool canRead(NyxSharedPtr<NyxStream> const& stream, NyxError& error);
    // Appends what `stream` yields to `into` until `wanted` bytes are there or a read gives
    // nothing; returns the last read's result.
    static int readUpTo(NyxStream& stream, std::string& into, std::size_t wanted, NyxError& error);
    // The error for input that stopped short: KVB.0102 when the stream ended (last read -1) with
    // nothing read, KVB.0103 when it stopped inside the input or has nothing yet.
    static NyxError shortInput(std::string const& read, int lastRead);

private:
    unsigned m_maxTextLength = defaultMaxTextLength;
};
