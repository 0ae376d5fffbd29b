// The decoded frame as the windows draw it: a 32-bit bitmap (R, G, B and a zero byte per pixel)
// that the decoder writes rows of 16-bit fixed-point samples into.
#pragma once

#include <QImage>
#include <cstdint>

#include "app/Webcam/PrlVideoMungData.h"

class CDibCocoa {
public:
    virtual ~CDibCocoa();
    virtual void Initialize(Rect bounds);
    virtual void DisposeData();
    virtual int GetWidth() const { return m_bounds.right - m_bounds.left; }
    virtual int GetHeight() const { return m_bounds.bottom - m_bounds.top; }

    // A width × height bitmap; false unless 24 or 32 bits per pixel. The last two are not used.
    bool Create(int width, int height, int bitsPerPixel, int bitsPerSample, int rowBits);
    // The bitmap for display; a window that keeps it holds its own copy, which later rows leave as
    // it is.
    QImage const& GetOffscreenData() const { return m_bitmap; }
    void ResetGetComponent() { m_iGetRow = 0; }
    bool ResetSetComponent();
    void WriteComponent(std::int16_t const* c0, std::int16_t const* c1, std::int16_t const* c2);

private:
    std::uint8_t* m_pData = nullptr;
    QImage m_bitmap;
    int m_iGetRow = 0;
    int m_iSetRow = 0;
    int m_iBytesPerPixel = 0;
    int m_iRowBytes = 0;
    int m_iWidth = 0;
    int m_iBitsPerPixel = 0;
    Rect m_bounds;
};
