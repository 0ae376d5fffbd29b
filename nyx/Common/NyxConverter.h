#pragma once

#include "nyx/Common/NyxBuffer.h"

// Abstract base of byte converters: a converter turns one byte buffer into another. Nothing in
// the system derives from it yet; the two operations fix the shape a converter has.
class NyxConverter : public virtual NyxObject {
public:
    NyxConverter() = default;
    NyxConverter(NyxConverter const&) = default;
    NyxConverter& operator=(NyxConverter const&) = default;
    ~NyxConverter() override;

    // Converts the input into the output; false on failure.
    virtual bool convert(NyxSharedPtr<NyxBuffer<char> const> input,
                         NyxSharedPtr<NyxBuffer<char>> output) = 0;
    // Resets any state carried between convert calls.
    virtual void reset() = 0;
};
