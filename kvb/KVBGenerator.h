#pragma once

#include "kvb/KVBObject.h"

#include "nyx/Common/NyxBuffer.h"

// Writes a value tree out as bytes.
class KVBGenerator : public virtual NyxObject {
public:
    ~KVBGenerator() override = default;
    // The written form of `value`, or null with `error` set. Does nothing and returns null when
    // `error` already holds an error.
    virtual NyxSharedPtr<NyxBuffer<char>> generate(NyxSharedPtr<KVBObject> const& value, NyxError& error) = 0;
};
