#pragma once

#include "kvb/KVBByteSource.h"

#include <string>
#include <string_view>

// A source over a copy of some bytes, read from the front; -1 once they are all read.
class KVBMemorySource : public KVBByteSource {
public:
    explicit KVBMemorySource(std::string_view bytes) : m_bytes(bytes) {}
    ~KVBMemorySource() override = default;
    int read(void* buffer, unsigned length, NyxError& error) override;
    int length(NyxError& error) override;

private:
    std::string m_bytes;
    std::size_t m_position = 0;
};
