// The codec's byte sink over memory: the codestream written so far.
#pragma once

#include "app/j2k/CDynStr.h"
#include "platform/j2k/J2KKit.h"

class CMemoryTarget : public kdu_compressed_target {
public:
    bool close() override;
    bool write(kdu_byte const* buf, int num_bytes) override;
    // The bytes, valid until the next write or close; their count through `length` when given.
    char const* GetOutput(int* length) const;

private:
    CDynStr m_buffer;
};
