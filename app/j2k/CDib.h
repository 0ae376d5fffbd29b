// The captured frame as the JPEG 2000 encoder reads it: rows of the frame buffer converted to the
// codec's 16-bit fixed-point samples.
#pragma once

#include <cstdint>

#include "app/Webcam/PrlVideoMungData.h"

class CDib : public PrlVideoMungData {
public:
    int Initialize(Rect bounds, unsigned long flags) override;
    void DisposeData() override;

    // A width × height image of 24 or 32 bits per pixel; the last two arguments are not used.
    bool Create(int width, int height, int bitsPerPixel, int, int);
    void ResetGetComponent() { m_iGetRow = 0; }
    void ResetSetComponent() { m_iSetRow = 0; }
    // The next row as red, green and blue samples (s − 128) × 32.
    void GetComponent(std::int16_t* red, std::int16_t* green, std::int16_t* blue);

    int GetRowBytes() const { return m_iRowBytes; }
    int GetBitsPerPixel() const { return m_iBitsPerPixel; }
    std::uint8_t* GetPixels() const { return m_pBits; }

private:
    std::uint8_t* m_pBits = nullptr;
    int m_iGetRow = 0;
    int m_iSetRow = 0;
    int m_iBytesPerPixel = 0;
    int m_iRowBytes = 0;
    int m_iWidth = 0;
    int m_iBitsPerPixel = 0;
};
