#pragma once

#include "kvb/KVBJSONGenerator.h"

#include <cstdint>

// Writes a value as one frame: the 16-byte header, then the value's JSON text.
class KVBBinGenerator : public KVBJSONGenerator {
public:
    ~KVBBinGenerator() override = default;
    // The application-data word of the frames written from now on.
    void setAppData(std::uint32_t value) { m_appData = value; }
    NyxSharedPtr<NyxBuffer<char>> generate(NyxSharedPtr<KVBObject> const& value, NyxError& error) override;

private:
    std::uint32_t m_appData = 0;
};
