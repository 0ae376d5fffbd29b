// The codec's byte source over memory: one whole codestream, read sequentially or by seeking.
#pragma once

#include <cstdio>

#include "app/j2k/CDynStr.h"
#include "platform/j2k/J2KKit.h"

class CMemorySrc : public kdu_compressed_source {
public:
    bool SetData(char const* bytes, int length);
    // Reads `length` bytes from the file's current position; false when fewer arrive.
    bool SetData(std::FILE* file, int length);

    bool close() override;
    int get_capabilities() override { return KDU_SOURCE_CAP_SEQUENTIAL | KDU_SOURCE_CAP_SEEKABLE; }
    int read(kdu_byte* buf, int num_bytes) override;
    bool seek(kdu_long offset) override;
    using kdu_compressed_source::get_pos;
    kdu_long get_pos(bool absolute) const { return absolute ? m_position : m_position - m_origin; }
    bool set_seek_origin(kdu_long origin);

    int GetLength() const { return m_buffer.GetLength(); }

private:
    CDynStr m_buffer;
    kdu_long m_origin = 0;
    kdu_long m_position = 0;
};
