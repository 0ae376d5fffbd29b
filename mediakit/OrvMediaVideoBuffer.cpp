/*
 * Takes planar video frames from a render thread, packs them into recycled buffers and passes the
 * newest on at the pace of a timer thread. setSize() has to succeed first: it makes the pool that
 * addFrame() draws from and, the first time, starts the timer. addFrame() and the timer's callback
 * meet at the newest buffer and its dirty flag, both guarded by the image lock. Frames that arrive
 * faster than the timer ticks replace one another, so the delegate may miss some but gets the
 * latest.
 */
#include "mediakit/OrvMediaVideoBuffer.h"

#include "nyx/Log/NyxLog.h"
#include "platform/appframe/MainThread.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Rounds up, so an odd last column or row still has a chroma sample: a side of 5 gives 3.
int chromaSide(int side)
{
    return (side + 1) / 2;
}

// The pixel pairs of one row from `pair` on, one at a time; an odd last column repeats its luma.
void packPairs(int pair, uint8_t const* luma, uint8_t const* cb, uint8_t const* cr, uint8_t* out, int width)
{
    for (; pair < chromaSide(width); ++pair) {
        int const column = 2 * pair;
        // At width 5 the last pair is 2 and its column is 4. Column 5 would already be the next
        // row's first luma byte, or lie past the plane in the last row, so column 4 is used twice.
        int const next = column + 1 < width ? column + 1 : column;
        uint8_t* const pixels = out + 4 * pair;
        pixels[0] = cb[pair], pixels[1] = luma[column], pixels[2] = cr[pair], pixels[3] = luma[next];
    }
}

#if defined(__x86_64__)
// Sixteen pairs at a time. Within a 256-bit register the interleaving stays in each half, so the
// halves are put back in order.
__attribute__((target("avx2"))) void packRowAvx2(uint8_t const* luma, uint8_t const* cb, uint8_t const* cr,
                                                  uint8_t* out, int width)
{
    int pair = 0;
    // width / 2 rounds down, so a round reads only whole pairs of this row. At width 71 there are
    // 35 whole pairs: two rounds take pairs 0 to 31 and packPairs() does 32 to 35, the last with
    // the repeated column.
    for (; pair + 16 <= width / 2; pair += 16) {
        __m128i const u = _mm_loadu_si128(reinterpret_cast<__m128i const*>(cb + pair));
        __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(cr + pair));
        __m256i const uv = _mm256_set_m128i(_mm_unpackhi_epi8(u, v), _mm_unpacklo_epi8(u, v));
        __m256i const y = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(luma + 2 * pair));
        // low now holds pairs 0-3 and 8-11, high holds 4-7 and 12-15. Selector 0x20 joins the two
        // lower halves into pairs 0-7, and 0x31 the upper halves into 8-15.
        __m256i const low = _mm256_unpacklo_epi8(uv, y), high = _mm256_unpackhi_epi8(uv, y);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * pair), _mm256_permute2x128_si256(low, high, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * pair + 32), _mm256_permute2x128_si256(low, high, 0x31));
    }
    packPairs(pair, luma, cb, cr, out, width);
}
#endif

// One destination row from its luma row and chroma row. Row by row, the chroma row is still in
// the cache for the second luma row that shares it.
void packRow(uint8_t const* luma, uint8_t const* cb, uint8_t const* cr, uint8_t* out, int width)
{
    int pair = 0;
#if defined(__x86_64__)
    // The processor is asked once, on the first row packed, and the answer is kept for later rows.
    static bool const avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
        return packRowAvx2(luma, cb, cr, out, width);
    // SSE2 belongs to every x86-64 processor, so this path needs no check. The chroma loads take
    // just 8 bytes, one for each pair of the round, and so stay inside the row.
    for (; pair + 8 <= width / 2; pair += 8) {
        __m128i const uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(cb + pair)),
                                             _mm_loadl_epi64(reinterpret_cast<__m128i const*>(cr + pair)));
        __m128i const y = _mm_loadu_si128(reinterpret_cast<__m128i const*>(luma + 2 * pair));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * pair), _mm_unpacklo_epi8(uv, y));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * pair + 16), _mm_unpackhi_epi8(uv, y));
    }
#endif
    packPairs(pair, luma, cb, cr, out, width);
}

void logError(char const* format, auto... arguments)
{
    NyxLog::rootLogger()->logFormat(NyxLogLevel::Error, format, arguments...);
}

} // namespace

// A width of 5 makes 3 pairs and 12 bytes per row. m_bytes is sized from m_bytesPerRow and must
// stay declared after it.
OrvPixelBuffer::OrvPixelBuffer(int width, int height)
    : m_width(width), m_height(height), m_bytesPerRow(4 * chromaSide(width)), m_bytes(size_t(m_bytesPerRow) * height)
{
}

std::shared_ptr<OrvPixelBufferPool> OrvPixelBufferPool::create(int width, int height)
{
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
        return nullptr;
    return std::shared_ptr<OrvPixelBufferPool>(new OrvPixelBufferPool(width, height));
}

OrvPixelBufferRef OrvPixelBufferPool::pixelBuffer()
{
    std::unique_ptr<OrvPixelBuffer> buffer;
    {
        std::lock_guard lock(m_mutex);
        // The buffer is counted under the lock before it exists, so concurrent callers cannot
        // exceed the limit together. A new one is allocated only after the lock is released.
        if (m_out >= kMaximumBuffers)
            return nullptr;
        ++m_out;
        if (!m_free.empty()) {
            buffer = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!buffer)
        buffer = std::make_unique<OrvPixelBuffer>(m_width, m_height);
    std::weak_ptr<OrvPixelBufferPool> const pool = weak_from_this();
    // The deleter holds the pool weakly because a buffer may outlive it, for instance after a size
    // change; the buffer is then simply freed. Otherwise it goes back to the free list with its
    // old pixels still in it.
    return OrvPixelBufferRef(buffer.release(), [pool](OrvPixelBuffer* returned) {
        std::unique_ptr<OrvPixelBuffer> owned(returned);
        if (std::shared_ptr<OrvPixelBufferPool> const home = pool.lock()) {
            std::lock_guard lock(home->m_mutex);
            --home->m_out;
            home->m_free.push_back(std::move(owned));
        }
    });
}

double OrvDisplayLink::refreshRate()
{
    // A reported rate of 1 or less counts as unknown, which also keeps the constructor's division
    // away from zero.
    if (qGuiApp != nullptr && appframe::isMainThread())
        if (QScreen const* screen = QGuiApplication::primaryScreen(); screen && screen->refreshRate() > 1.0)
            return screen->refreshRate();
    return 60.0;
}

// The thread starts running here, so m_thread must stay the last member declared: run() uses the
// others at once.
OrvDisplayLink::OrvDisplayLink(Output output, void* context, double rate)
    : m_output(output), m_context(context), m_interval(std::chrono::nanoseconds(int64_t(1e9 / rate))),
      m_thread([this] { run(); })
{
}

OrvDisplayLink::~OrvDisplayLink()
{
    {
        // Set under the mutex so that run() cannot check the flag, miss the wake-up and then sleep
        // on. The join waits for an output call in progress, so the link must not be destroyed
        // from its own output.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void OrvDisplayLink::run()
{
    auto next = std::chrono::steady_clock::now() + m_interval;
    std::unique_lock lock(m_mutex);
    // A timeout returns false and enters the body; a stop returns true and ends the loop. The
    // output runs unlocked, so the destructor can set the flag meanwhile.
    while (!m_wake.wait_until(lock, next, [this] { return m_stopping; })) {
        lock.unlock();
        m_output(m_context);
        lock.lock();
        next += m_interval;
        // With a 16 ms interval, a tick due at 100 ms whose output lasts until 140 ms is followed
        // by one at 156 ms, not by a burst for 116 and 132.
        if (auto const now = std::chrono::steady_clock::now(); next < now)
            next = now + m_interval;  // a late refresh is not made up for
    }
}

OrvMediaVideoBuffer::OrvMediaVideoBuffer() : m_refreshRate(OrvDisplayLink::refreshRate()) {}

OrvMediaVideoBuffer::~OrvMediaVideoBuffer()
{
    // Later ticks find no delegate, but one that has already loaded the pointer still uses it, so
    // the delegate must live until the join below is done.
    m_delegate = nullptr;
    m_displayLink.reset();  // joins the link's thread before the rest goes
}

QSizeF OrvMediaVideoBuffer::size() const
{
    std::lock_guard lock(m_imageLock);
    return m_imageSize;
}

qsizetype OrvMediaVideoBuffer::frameLength(int width, int height)
{
    return qsizetype(width) * height + 2 * qsizetype(chromaSide(width)) * chromaSide(height);
}

bool OrvMediaVideoBuffer::setSize(QSizeF size)
{
    {
        std::lock_guard lock(m_imageLock);
        // Repeating a size neither retries a refused pool nor tells the delegate again; it only
        // reports whether a pool exists.
        if (size == m_imageSize)
            return m_pixelBufferPool != nullptr;
        m_imageSize = size;
    }
    std::shared_ptr<OrvPixelBufferPool> pool = OrvPixelBufferPool::create(int(size.width()), int(size.height()));
    if (!pool) {
        logError("Unable to create Pixel Buffer Pool (%dx%d)", int(size.width()), int(size.height()));
        setPixelBufferPool(nullptr);
        return false;
    }
    setPixelBufferPool(std::move(pool));
    if (OrvMediaVideoBufferDelegate* const delegate = m_delegate.load())
        delegate->videoBufferChangedFrameSizeTo(*this, size);
    return true;
}

void OrvMediaVideoBuffer::setPixelBufferPool(std::shared_ptr<OrvPixelBufferPool> pool)
{
    {
        std::lock_guard lock(m_imageLock);
        m_pixelBufferPool = std::move(pool);
    }
    // Made with the first pool and kept through later size changes, even while a refused size
    // leaves no pool.
    if (!m_displayLink && m_pixelBufferPool)
        m_displayLink = std::make_unique<OrvDisplayLink>(&OrvMediaVideoBuffer::displayLinkOutputCallback, this, m_refreshRate);
}

std::shared_ptr<OrvPixelBufferPool> OrvMediaVideoBuffer::pixelBufferPool() const
{
    std::lock_guard lock(m_imageLock);
    return m_pixelBufferPool;
}

bool OrvMediaVideoBuffer::addFrameData(QByteArray const& data)
{
    return addFrame(reinterpret_cast<uint8_t const*>(data.constData()), data.size());
}

bool OrvMediaVideoBuffer::addFrame(uint8_t const* bytes, qsizetype length)
{
    if (bytes == nullptr) {
        logError("Invalid parameter not satisfying: %s", "inData");
        return false;
    }
    // Held through the conversion so that the size and pool cannot change midway. addPixelBuffer()
    // locks again on the same thread, which is why the mutex is recursive.
    std::lock_guard lock(m_imageLock);
    int const width = int(m_imageSize.width()), height = int(m_imageSize.height());
    qsizetype const expected = frameLength(width, height);
    if (length != expected) {
        logError("invalid frameSize(%d), should be (%d)", int(length), int(expected));
        return false;
    }
    // A pool of another size (one that could not be made for this size) takes no frame.
    if (!m_pixelBufferPool || m_pixelBufferPool->width() != width || m_pixelBufferPool->height() != height)
        return false;
    OrvPixelBufferRef pixels = m_pixelBufferPool->pixelBuffer();
    if (!pixels)
        return false;
    convertI420(bytes, *pixels);
    addPixelBuffer(std::move(pixels));
    return true;
}

void OrvMediaVideoBuffer::convertI420(uint8_t const* frame, OrvPixelBuffer& destination)
{
    int const width = destination.width(), height = destination.height();
    int const chromaWidth = chromaSide(width);
    // A 5x3 frame has 15 luma bytes, Cb from offset 15 and Cr from 21, 27 bytes in all. No length
    // is checked here; the caller must supply frameLength() bytes.
    uint8_t const* const cbPlane = frame + qsizetype(width) * height;
    uint8_t const* const crPlane = cbPlane + qsizetype(chromaWidth) * chromaSide(height);
    for (int row = 0; row < height; ++row) {
        qsizetype const chroma = qsizetype(row / 2) * chromaWidth;
        packRow(frame + qsizetype(row) * width, cbPlane + chroma, crPlane + chroma,
                destination.baseAddress() + qsizetype(row) * destination.bytesPerRow(), width);
    }
}

OrvPixelBufferRef OrvMediaVideoBuffer::lastFramePixelBuffer() const
{
    std::lock_guard lock(m_imageLock);
    return m_pixelBuffer;
}

void OrvMediaVideoBuffer::addPixelBuffer(OrvPixelBufferRef pixels)
{
    if (!pixels) {
        logError("Invalid parameter not satisfying: %s", "inPixelBuffer");
        return;
    }
    std::lock_guard lock(m_imageLock);
    // Drops the store's reference to the previous frame, which returns to its pool unless someone
    // else still holds it.
    m_pixelBuffer = std::move(pixels);
    m_isDirty = true;
}

bool OrvMediaVideoBuffer::isDirty() const
{
    std::lock_guard lock(m_imageLock);
    return m_isDirty;
}

int OrvMediaVideoBuffer::displayLinkOutputCallback(void* context)
{
    auto& buffer = *static_cast<OrvMediaVideoBuffer*>(context);
    OrvPixelBufferRef newest;
    {
        std::lock_guard lock(buffer.m_imageLock);
        if (!buffer.m_isDirty)
            return 0;
        // The extra reference keeps the buffer from being recycled while the delegate reads it.
        // The flag is cleared before the call, so a frame arriving meanwhile marks the store dirty
        // again. It is cleared without a delegate too, so one set later waits for the next frame.
        newest = buffer.m_pixelBuffer;
        buffer.m_isDirty = false;
    }
    if (OrvMediaVideoBufferDelegate* const delegate = buffer.m_delegate.load())
        delegate->videoBufferAddedFrameWithPixelBuffer(buffer, newest);
    return 0;
}
