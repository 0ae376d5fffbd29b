/*
 * Takes the size and row layout of the base class's offscreen world once, in Initialize, then
 * hands out its pixels row by row as signed fixed-point samples. The pixel pointer is borrowed
 * from that world, so DisposeData clears it together with the base's data. Initialize leaves the
 * row index alone, so each pass over the picture has to begin with ResetGetComponent.
 */
#include "app/j2k/CDib.h"

int CDib::Initialize(Rect bounds, unsigned long flags)
{
    int const error = PrlVideoMungData::Initialize(bounds, flags);
    if (error != kNoError) {
        DisposeData();
        return error;
    }
    PrlGraphicsWorld* world = GetOffscreenData();
    m_iBitsPerPixel = world->pixelDepth;
    m_iBytesPerPixel = m_iBitsPerPixel / 8;
    m_iWidth = GetWidth();
    m_iRowBytes = world->rowBytes;
    m_pBits = world->pixels.get();
    return kNoError;
}

void CDib::DisposeData()
{
    PrlVideoMungData::DisposeData();
    m_pBits = nullptr;
    m_iBitsPerPixel = m_iBytesPerPixel = m_iRowBytes = m_iWidth = 0;
}

bool CDib::Create(int width, int height, int bitsPerPixel, int, int)
{
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;
    return Initialize(Rect{0, 0, std::int16_t(height), std::int16_t(width)}, 0) == kNoError;
}

void CDib::GetComponent(std::int16_t* red, std::int16_t* green, std::int16_t* blue)
{
    // A 32-bit pixel has its unused byte first, ahead of red.
    int const skip = m_iBitsPerPixel == 32 ? 1 : 0;
    // Only rows inside the picture are read; the index advances whatever the depth.
    if (m_pBits && (m_iBitsPerPixel == 24 || m_iBitsPerPixel == 32) && m_iGetRow >= 0 && m_iGetRow < GetHeight()) {
        std::uint8_t const* pixel = m_pBits + std::size_t(m_iGetRow) * std::size_t(m_iRowBytes);
        for (int x = 0; x < m_iWidth; ++x, pixel += m_iBytesPerPixel) {
            // Centres on zero and scales: 0 gives -4096, 128 gives 0, 255 gives 4064.
            red[x] = std::int16_t((pixel[skip] - 128) * 32);
            green[x] = std::int16_t((pixel[skip + 1] - 128) * 32);
            blue[x] = std::int16_t((pixel[skip + 2] - 128) * 32);
        }
    }
    ++m_iGetRow;
}
