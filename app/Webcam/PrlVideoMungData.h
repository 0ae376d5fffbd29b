// The camera's frame buffer: an offscreen 24-bit RGB picture of the capture bounds, with the
// mutex that serialises the capture side writing frames and the engine reading them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

struct Rect {
    std::int16_t top = 0;
    std::int16_t left = 0;
    std::int16_t bottom = 0;
    std::int16_t right = 0;
};

// The offscreen picture: rows top to bottom, R, G, B bytes, each row `rowBytes` long (a multiple
// of 4, so it may exceed width × 3).
struct PrlGraphicsWorld {
    int pixelDepth = 24;
    int rowBytes = 0;
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint8_t[]> pixels;
};

class PrlVideoMungData {
public:
    // The answers of `Initialize`.
    static constexpr int kNoError = 0;
    static constexpr int kParamError = -50;
    static constexpr int kMemoryFullError = -108;

    PrlVideoMungData() = default;
    PrlVideoMungData(PrlVideoMungData const&) = delete;
    PrlVideoMungData& operator=(PrlVideoMungData const&) = delete;
    virtual ~PrlVideoMungData();

    // Replaces the picture with a cleared one of the bounds' size; 0, or an error and no picture.
    virtual int Initialize(Rect bounds, unsigned long effectType);
    virtual void DisposeData();
    virtual int GetWidth() const { return m_bounds.right - m_bounds.left; }
    virtual int GetHeight() const { return m_bounds.bottom - m_bounds.top; }

    PrlGraphicsWorld* GetOffscreenData() const { return m_world.get(); }
    void* GetPostProcessData() const { return nullptr; }
    long GetImageSequence() const { return m_imageSequence; }
    void SetImageSequence(long sequence) { m_imageSequence = std::int32_t(sequence); }
    unsigned long GetEffectType() const { return m_effectType; }
    void GetBounds(Rect* bounds) const { *bounds = m_bounds; }
    int PostProcessSequenceFrame() { return 0; }

    std::mutex& mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    std::unique_ptr<PrlGraphicsWorld> m_world;
    std::int32_t m_imageSequence = 0;
    std::uint32_t m_effectType = 0;
    Rect m_bounds;
};
