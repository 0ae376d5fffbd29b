// The webcam's JPEG 2000 decoder: one received frame, a raw codestream of the one header shape the
// webcam service uses, into a displayable bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "app/j2k/CDibCocoa.h"
#include "app/j2k/CMemorySrc.h"
#include "app/j2k/J2KLineFlow.h"
#include "platform/j2k/J2KKit.h"

// The check of a frame's first 52 bytes: SOC, then a SIZ segment for a 320 or 160 × 240 or 120
// image in one tile of three 8-bit unsigned components without subsampling.
class CJ2KVerify {
public:
    static constexpr int kHeaderBytes = 52;
    static constexpr int kMaxFrameBytes = 20480;

    bool Read(char const* bytes, int length);
    bool Verify() const;
    static unsigned int ReadUnsignedInt(std::uint8_t const*& bytes);

    int Width() const { return int(m_words[2]); }
    int Height() const { return int(m_words[3]); }

private:
    std::uint32_t m_words[13] = {};
};

// The decoder's line flow over the tiles of one tile column.
class CKdeFlowControl {
public:
    CKdeFlowControl(CDibCocoa* image, int channels, kdu_codestream codestream, int tileColumn, bool allowShorts);
    ~CKdeFlowControl();
    CKdeFlowControl(CKdeFlowControl const&) = delete;
    CKdeFlowControl& operator=(CKdeFlowControl const&) = delete;

    bool advance_components();
    void process_components();
    bool advance_tile();
    kdu_line_buf* access_decompressed_line(int channel);

private:
    struct kde_component_flow_control {
        bool reversible = false;
        bool is_signed = false;
        int bit_depth = 0;
        bool is_in_use = false;
        bool palette_bits = false;
        kdu_tile_comp component;
        kdu_dims dims;
        int width = 0;
        int vert_subsampling = 1;
        int ratio_counter = 0;
        int remaining_lines = 0;
        bool allow_shorts = true;
        kdu_line_buf line;
        kdu_sample_allocator allocator;
        kdu_synthesis engine;
        bool produced = false;
    };
    struct kde_channel {
        int source_component = 0;
        kdu_line_buf palette_line;
        CDibCocoa* writer = nullptr;
    };

    void openTile();
    void closeTile();

    J2KTileColumn m_column;
    bool m_allowShorts;
    std::vector<kde_component_flow_control> m_components;
    std::vector<kde_channel> m_channels;
    std::vector<kdu_int16*> m_rows;
};

class CJ2KExpand {
public:
    CJ2KExpand() = default;
    ~CJ2KExpand();
    CJ2KExpand(CJ2KExpand const&) = delete;
    CJ2KExpand& operator=(CJ2KExpand const&) = delete;

    // A frame of the accepted header and coding shape (CJ2KCodingCheck); false (and the previous
    // frame kept) otherwise.
    bool ReadInput(char const* bytes, int length);
    // A whole file, without the header check.
    bool ReadInput(char const* path);
    bool IsValid() const { return m_codestream.exists() && m_iTileColumns > 0; }
    bool Start();
    // Decodes the held frame into the image; false on any failure, after which the codec state is
    // built afresh for the next frame.
    bool Expand(CDibCocoa* image);
    void End();

private:
    bool InternalExpand(CDibCocoa* image);

    CMemorySrc m_source;
    kdu_codestream m_codestream;
    int m_iTileColumns = 0;
    // The size the header check accepted for the held frame; 0 for a frame from a file.
    int m_iExpectedWidth = 0;
    int m_iExpectedHeight = 0;
};
