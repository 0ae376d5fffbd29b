/*
 * Turns rows of decoded samples into a bitmap for display: Initialize allocates it,
 * ResetSetComponent goes back to the top, and each WriteComponent fills one row and steps to the
 * next. m_pData points straight into the bitmap's buffer, so ResetSetComponent has to come before
 * each new frame.
 */
#include "app/j2k/CDibCocoa.h"

#include <algorithm>

CDibCocoa::~CDibCocoa() = default;

bool CDibCocoa::Create(int width, int height, int bitsPerPixel, int, int)
{
    if (bitsPerPixel != 24 && bitsPerPixel != 32)
        return false;
    Initialize(Rect{0, 0, std::int16_t(height), std::int16_t(width)});
    return true;
}

void CDibCocoa::Initialize(Rect bounds)
{
    m_iBitsPerPixel = 32;
    m_iBytesPerPixel = 4;
    m_iWidth = std::max(bounds.right - bounds.left, 0);
    m_iRowBytes = m_iWidth * 4;
    m_bounds = bounds;
    m_bitmap = QImage(m_iWidth, std::max(bounds.bottom - bounds.top, 0), QImage::Format_RGBX8888);
    m_bitmap.fill(0);
    // An image with no area is null, and the null m_pData then makes WriteComponent drop its rows.
    m_pData = m_bitmap.isNull() ? nullptr : m_bitmap.bits();
    m_iSetRow = m_iGetRow = 0;
}

void CDibCocoa::DisposeData()
{
    m_bitmap = QImage();
    m_pData = nullptr;
    m_iRowBytes = m_iBitsPerPixel = m_iBytesPerPixel = m_iWidth = 0;
}

bool CDibCocoa::ResetSetComponent()
{
    m_iSetRow = 0;
    // Writing starts on a bitmap of our own, not on a copy a window still shows.
    m_pData = m_bitmap.isNull() ? nullptr : m_bitmap.bits();
    return true;
}

void CDibCocoa::WriteComponent(std::int16_t const* c0, std::int16_t const* c1, std::int16_t const* c2)
{
    if (!m_pData || m_iSetRow < 0 || m_iSetRow >= GetHeight() || m_iSetRow >= m_bitmap.height())
        return;
    // Rounds to the nearest step of 32 and clamps: -4096 gives 0, 4064 gives 255, and 4080 would
    // reach 256 but is held at 255.
    auto toByte = [](std::int16_t v) { return std::uint8_t(std::clamp(((v + 16) >> 5) + 128, 0, 255)); };
    std::uint8_t* pixel = m_pData + std::size_t(m_iSetRow) * std::size_t(m_bitmap.bytesPerLine());
    for (int x = 0; x < m_iWidth; ++x, pixel += 4) {
        pixel[0] = toByte(c0[x]);
        pixel[1] = toByte(c1[x]);
        pixel[2] = toByte(c2[x]);
        pixel[3] = 0;
    }
    ++m_iSetRow;
}
