/*
 * Checks a received JPEG 2000 frame, holds its bytes and decodes them into a bitmap. ReadInput
 * accepts a frame only after the fixed header and the coding style have passed, and records the
 * size the header gave. Expand then restarts the existing codestream or builds one with Start,
 * compares the real dimensions with that size, and runs one CKdeFlowControl per tile column to
 * write rows into the image. A successful decode keeps the codestream for the next frame; any
 * failure ends it, so that the next one starts from scratch.
 */
#include "app/j2k/CJ2KExpand.h"

#include <cstdio>
#include <memory>
#include <new>

#include "app/j2k/CJ2KCodingCheck.h"
#include "app/j2k/COrvKduError.h"

// ---- header check

unsigned int CJ2KVerify::ReadUnsignedInt(std::uint8_t const*& bytes)
{
    // Puts four bytes together with the highest first, as the codestream stores its numbers, and
    // moves the caller's pointer past them. The caller must make sure four bytes are there.
    unsigned int const word = (unsigned(bytes[0]) << 24) | (unsigned(bytes[1]) << 16) | (unsigned(bytes[2]) << 8) | bytes[3];
    bytes += 4;
    return word;
}

bool CJ2KVerify::Read(char const* bytes, int length)
{
    // The lower bound covers the loop below: 13 words of 4 bytes are exactly the 52 of
    // kHeaderBytes.
    if (!bytes || length < kHeaderBytes || length > kMaxFrameBytes)
        return false;
    auto const* next = reinterpret_cast<std::uint8_t const*>(bytes);
    for (auto& word : m_words)
        word = ReadUnsignedInt(next);
    return true;
}

// Compares the header as 32-bit words, which do not line up with its fields; the last word ends on
// the first byte of the following marker. The image size (words 2 and 3) and the tile size (words
// 6 and 7) are tested independently, so a 320 wide image with 160 wide tiles passes and has two
// tile columns.
bool CJ2KVerify::Verify() const
{
    auto isWidth = [](std::uint32_t v) { return v == 320 || v == 160; };
    auto isHeight = [](std::uint32_t v) { return v == 240 || v == 120; };
    return m_words[0] == 0xFF4FFF51      // SOC, SIZ
           && m_words[1] == 0x002F0000   // Lsiz 47, Rsiz 0
           && isWidth(m_words[2]) && isHeight(m_words[3])
           && m_words[4] == 0 && m_words[5] == 0
           && isWidth(m_words[6]) && isHeight(m_words[7])
           && m_words[8] == 0 && m_words[9] == 0
           && m_words[10] == 0x00030701  // Csiz 3; component 0: 8-bit unsigned,
           && m_words[11] == 0x01070101  // 1 × 1; component 1
           && m_words[12] == 0x070101FF; // component 2; the next marker
}

// ---- line flow

CKdeFlowControl::CKdeFlowControl(CDibCocoa* image, int channels, kdu_codestream codestream, int tileColumn,
                                 bool allowShorts)
    : m_column(codestream, tileColumn), m_allowShorts(allowShorts)
{
    m_channels.resize(std::size_t(channels));
    for (int c = 0; c < channels; ++c) {
        m_channels[std::size_t(c)].source_component = c;
        m_channels[std::size_t(c)].writer = image;
    }
    m_rows.assign(m_channels.size(), nullptr);
    openTile();
}

CKdeFlowControl::~CKdeFlowControl()
{
    closeTile();
}

// Rebuilds the component records from nothing for each tile, so counters, flags and line buffers
// start at their defaults. The channels live on from tile to tile, since they only say which
// component feeds which row.
void CKdeFlowControl::openTile()
{
    m_column.tile = m_column.codestream.open_tile(m_column.tileIndex);
    m_components.clear();
    m_components.resize(std::size_t(m_column.tile.get_num_components()));
    m_column.countDelta = 0;
    for (std::size_t c = 0; c < m_components.size(); ++c) {
        auto& component = m_components[c];
        component.component = m_column.tile.access_component(int(c));
        component.reversible = component.component.get_reversible();
        component.is_signed = component.component.get_signed();
        component.bit_depth = component.component.get_bit_depth();
        component.component.get_dims(component.dims);
        component.width = component.dims.size.x;
        component.remaining_lines = component.dims.size.y;
        if (m_column.countDelta == 0 || component.vert_subsampling < m_column.countDelta)
            m_column.countDelta = component.vert_subsampling;
    }
    // Only components that feed a channel get a line buffer and an engine below; the others are
    // never pulled. This has to be settled before that loop.
    for (auto const& channel : m_channels)
        if (channel.source_component < int(m_components.size()))
            m_components[std::size_t(channel.source_component)].is_in_use = true;
    for (auto& component : m_components) {
        if (!component.is_in_use)
            continue;
        component.allow_shorts = m_allowShorts && component.bit_depth <= 16;
        component.line.create(component.allocator, component.width);
        component.engine = kdu_synthesis(component.component);
    }
    // The colour conversion needs the lines of all three first components, and an unused one has
    // no line to convert.
    m_column.useYcc = m_column.tile.get_ycc() && m_components.size() >= 3 && m_components[0].is_in_use
               && m_components[1].is_in_use && m_components[2].is_in_use;
}

void CKdeFlowControl::closeTile()
{
    // Lets the destructor run after advance_tile has already closed the last tile.
    if (!m_column.tile.exists())
        return;
    for (auto& component : m_components)
        component.engine.destroy();
    for (auto& channel : m_channels)
        channel.palette_line.destroy();
    m_column.tile.close();
}

// Pulls the next line of every component that has one due, then converts the colours. A counter
// starts at 0, drops to -1 here, which makes the line due, and is put back to 0 by
// process_components. The result is false when no used component has lines left in this tile.
bool CKdeFlowControl::advance_components()
{
    bool produced = false;
    while (!produced) {
        bool anyLeft = false;
        for (auto& component : m_components) {
            // Cleared even for components that are finished or unused, so process_components
            // cannot take an old line for a new one.
            component.produced = false;
            if (!component.is_in_use || component.remaining_lines <= 0)
                continue;
            anyLeft = true;
            component.ratio_counter -= m_column.countDelta;
            if (component.ratio_counter < 0) {
                component.engine.pull(component.line);
                component.produced = produced = true;
            }
        }
        if (!anyLeft)
            return false;
    }
    // Testing the first component is enough: with equal subsampling and the equal sizes
    // InternalExpand insists on, the three produce their lines together.
    if (m_column.useYcc && m_components[0].produced)
        kdu_convert_ycc_to_rgb(m_components[0].line, m_components[1].line, m_components[2].line,
                               m_components[0].reversible);
    return true;
}

// Hands the lines just pulled to the image as one row, then counts them off. Indexing by
// source_component relies on InternalExpand having refused a codestream with fewer than three
// components.
void CKdeFlowControl::process_components()
{
    for (std::size_t c = 0; c < m_channels.size(); ++c) {
        auto& component = m_components[std::size_t(m_channels[c].source_component)];
        if (component.produced)
            m_rows[c] = access_decompressed_line(int(c))->get_buf16();
    }
    if (m_channels.size() >= 3 && m_components[std::size_t(m_channels[0].source_component)].produced)
        m_channels[0].writer->WriteComponent(m_rows[0], m_rows[1], m_rows[2]);
    // The counters move per component rather than per channel, so a component is counted once
    // however many channels it feeds.
    for (auto& component : m_components)
        if (component.produced) {
            --component.remaining_lines;
            component.ratio_counter += component.vert_subsampling;
        }
}

// Closes the finished tile before moving down the column; openTile then reads the new index. On
// false no tile is open.
bool CKdeFlowControl::advance_tile()
{
    if (!m_column.tile.exists())
        return false;
    closeTile();
    if (!m_column.stepDown())
        return false;
    openTile();
    return true;
}

// A channel's palette line, where there is one, takes the place of its component's own line.
kdu_line_buf* CKdeFlowControl::access_decompressed_line(int channel)
{
    auto& record = m_channels[std::size_t(channel)];
    return record.palette_line.exists() ? &record.palette_line
                                        : &m_components[std::size_t(record.source_component)].line;
}

// ---- decoder

CJ2KExpand::~CJ2KExpand()
{
    End();
}

bool CJ2KExpand::ReadInput(char const* bytes, int length)
{
    CJ2KVerify header;
    // All the checks come before the source is closed, so a refused frame leaves the held one and
    // its expected size untouched. Their order matters too: Verify looks at the words that Read
    // has stored.
    if (!header.Read(bytes, length) || !header.Verify()
        || !CJ2KCodingCheck::Accepts(reinterpret_cast<std::uint8_t const*>(bytes), length))
        return false;
    m_source.close();
    if (!m_source.SetData(bytes, length))
        return false;
    m_iExpectedWidth = header.Width();
    m_iExpectedHeight = header.Height();
    return true;
}

bool CJ2KExpand::ReadInput(char const* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        return false;
    // Stays -1 when seeking fails, and ftell also reports failure as -1, so one test below covers
    // both.
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    bool loaded = false;
    // The upper bound is checked before the length is narrowed to int.
    if (length >= 0 && length <= CDynStr::kMaxCapacity && std::fseek(file, 0, SEEK_SET) == 0) {
        m_source.close();
        loaded = m_source.SetData(file, int(length));
    }
    std::fclose(file);
    // Zero switches off the size comparison in InternalExpand, as no header check has vouched for
    // a size here.
    m_iExpectedWidth = m_iExpectedHeight = 0;
    return loaded;
}

// Drops the codec state only. The bytes in m_source stay, so a later Start can read them again.
void CJ2KExpand::End()
{
    if (m_codestream.exists())
        m_codestream.destroy();
    m_iTileColumns = 0;
}

// Builds a codestream from the held bytes, beginning at offset 0 because an earlier decode may
// have left the source elsewhere. Errors from reading the header are caught here and give false;
// those from the calls after the try block go on to the caller.
bool CJ2KExpand::Start()
{
    COrvKduError::Install();
    End();
    try {
        m_source.seek(0);
        m_codestream.create(&m_source);
        // Allows InternalExpand to use restart on this codestream for the following frames.
        m_codestream.enable_restart();
    } catch (kdu_exception const&) {
        End();
        return false;
    }
    m_codestream.set_fast();
    kdu_dims tiles;
    m_codestream.get_valid_tiles(tiles);
    m_iTileColumns = tiles.size.x;
    return m_iTileColumns > 0;
}

// Decodes the held frame, letting codec and allocation exceptions pass up to Expand. The image is
// created only after the dimensions have been checked, so a frame refused for its size or
// component count leaves the bitmap as it was.
bool CJ2KExpand::InternalExpand(CDibCocoa* image)
{
    if (IsValid()) {
        m_source.seek(0);
        m_codestream.restart(&m_source);
    } else if (!Start()) {
        return false;
    }
    // The rows feed channels 0 to 2: a codestream with fewer components is not a picture here.
    int const components = m_codestream.get_num_components();
    if (components < 3)
        return false;
    kdu_dims dims;
    m_codestream.get_dims(0, dims);
    if (dims.size.x < 1 || dims.size.y < 1)
        return false;
    // The size the codec arrived at must be the one the header check accepted; an expected width
    // of 0 means there is none to compare.
    if (m_iExpectedWidth > 0 && (dims.size.x != m_iExpectedWidth || dims.size.y != m_iExpectedHeight))
        return false;
    // The line flow steps all components together and writes their lines as one row, so every
    // component must have the size of the first.
    for (int c = 1; c < components; ++c) {
        kdu_dims other;
        m_codestream.get_dims(c, other);
        if (other.size.x != dims.size.x || other.size.y != dims.size.y)
            return false;
    }
    // Three components of 8 bits give 24 bits per pixel, and a 320 pixel row is then 24 × 320 =
    // 7680 bits.
    int const bits = m_codestream.get_bit_depth(0) * components;
    if (!image->Create(dims.size.x, dims.size.y, bits, 8, bits * dims.size.x))
        return false;
    std::vector<std::unique_ptr<CKdeFlowControl>> flows;
    for (int c = 0; c < m_iTileColumns; ++c)
        flows.push_back(std::make_unique<CKdeFlowControl>(image, 3, m_codestream, c, true));
    // Comes before any row is written, so that the image takes this frame's rows from the start.
    image->ResetSetComponent();
    RunLineFlows(flows);
    return true;
}

// Turns every failure, including a null image, into false and then ends the codec state. IsValid
// is false after that, which sends the next InternalExpand through Start instead of restart.
bool CJ2KExpand::Expand(CDibCocoa* image)
{
    bool expanded = false;
    if (image) {
        try {
            expanded = InternalExpand(image);
        } catch (kdu_exception const&) {
            // Already in the log.
        } catch (std::bad_alloc const&) {
        }
    }
    // The codec may not be reusable after a failure: the next frame builds it afresh.
    if (!expanded)
        End();
    return expanded;
}
