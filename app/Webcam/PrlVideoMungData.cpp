/*
 * Holds one picture at a time: Initialize drops the old one before it checks the new size, and
 * installs the new one once its memory is allocated and cleared.
 */
#include "app/Webcam/PrlVideoMungData.h"

#include <cstring>
#include <new>

PrlVideoMungData::~PrlVideoMungData() = default;

int PrlVideoMungData::Initialize(Rect bounds, unsigned long effectType)
{
    DisposeData();
    int const width = bounds.right - bounds.left;
    int const height = bounds.bottom - bounds.top;
    if (width < 1 || height < 1)
        return kParamError;
    auto world = std::make_unique<PrlGraphicsWorld>();
    world->width = width;
    world->height = height;
    // Rounds up to a multiple of 4: width 5 needs 15 bytes and gets 16.
    world->rowBytes = (width * 3 + 3) & ~3;
    std::size_t const size = std::size_t(world->rowBytes) * std::size_t(height);
    world->pixels.reset(new (std::nothrow) std::uint8_t[size]);
    if (!world->pixels)
        return kMemoryFullError;
    std::memset(world->pixels.get(), 0, size);
    m_world = std::move(world);
    m_bounds = bounds;
    m_effectType = std::uint32_t(effectType);
    return kNoError;
}

void PrlVideoMungData::DisposeData()
{
    m_world.reset();
}
