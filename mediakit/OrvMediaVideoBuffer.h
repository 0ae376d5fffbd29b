#pragma once
// The frame store between the SDK's video renderer and the windows: every planar 4:2:0 frame is
// converted into a packed 4:2:2 pixel buffer ("2vuy": Cb, Y0, Cr, Y1 for each pair of pixels) from
// a pool sized for the stream; the newest is kept, and a display link hands it to the delegate
// once per screen refresh when a new one has arrived.
//
// Sizes and frames come from one render thread; the display link calls the delegate on a thread
// of its own.

#include <QByteArray>
#include <QSizeF>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A packed 4:2:2 image: rows of bytesPerRow bytes, each pair of pixels as Cb, Y0, Cr, Y1 (an odd
// last column repeats its luma).
class OrvPixelBuffer {
public:
    static constexpr uint32_t kPixelFormat = 0x32767579; // '2vuy'
    OrvPixelBuffer(int width, int height);
    int width() const { return m_width; }
    int height() const { return m_height; }
    int bytesPerRow() const { return m_bytesPerRow; }
    uint8_t* baseAddress() { return m_bytes.data(); }
    uint8_t const* baseAddress() const { return m_bytes.data(); }

private:
    int m_width, m_height, m_bytesPerRow;
    std::vector<uint8_t> m_bytes;
};
using OrvPixelBufferRef = std::shared_ptr<OrvPixelBuffer>;

// Recycled pixel buffers of one size: at most kMaximumBuffers are out at once.
class OrvPixelBufferPool : public std::enable_shared_from_this<OrvPixelBufferPool> {
public:
    static constexpr int kMaximumBuffers = 30;
    static constexpr int kLargestSide = 8192;
    // None for a side of 0 or above kLargestSide.
    static std::shared_ptr<OrvPixelBufferPool> create(int width, int height);
    // A buffer, back in the pool once the last reference is gone; null when all are out.
    OrvPixelBufferRef pixelBuffer();

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    OrvPixelBufferPool(int width, int height) : m_width(width), m_height(height) {}
    int m_width, m_height;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<OrvPixelBuffer>> m_free;
    int m_out = 0;
};

class OrvMediaVideoBuffer;

class OrvMediaVideoBufferDelegate {
public:
    virtual ~OrvMediaVideoBufferDelegate() = default;
    // On the display link's thread.
    virtual void videoBufferAddedFrameWithPixelBuffer(OrvMediaVideoBuffer& buffer, OrvPixelBufferRef const& pixels) = 0;
    // On the thread that set the size.
    virtual void videoBufferChangedFrameSizeTo(OrvMediaVideoBuffer& buffer, QSizeF size) = 0;
};

// A timer at the primary screen's refresh rate (60 per second without a screen) on a thread of
// its own; it calls the output with the context until it is destroyed.
class OrvDisplayLink {
public:
    using Output = int (*)(void* context);
    OrvDisplayLink(Output output, void* context, double rate);
    ~OrvDisplayLink();
    // Refreshes per second of the primary screen when called on the main thread of an application
    // with a screen; 60 otherwise.
    static double refreshRate();

private:
    void run();
    Output const m_output;
    void* const m_context;
    std::chrono::nanoseconds const m_interval;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

class OrvMediaVideoBuffer {
public:
    // The display link's rate is read here: buffers are made on the main thread.
    OrvMediaVideoBuffer();
    ~OrvMediaVideoBuffer();
    OrvMediaVideoBuffer(OrvMediaVideoBuffer const&) = delete;
    OrvMediaVideoBuffer& operator=(OrvMediaVideoBuffer const&) = delete;

    OrvMediaVideoBufferDelegate* delegate() const { return m_delegate.load(); }
    void setDelegate(OrvMediaVideoBufferDelegate* delegate) { m_delegate = delegate; }
    OrvDisplayLink* displayLink() const { return m_displayLink.get(); }

    QSizeF size() const;
    // Builds the pool of a new size and tells the delegate; false (logged "Unable to create Pixel
    // Buffer Pool") for a size the pool refuses: frames are then dropped until a size succeeds.
    bool setSize(QSizeF size);
    // Converts one 4:2:0 frame and keeps it as the newest; false, and nothing stored, when its
    // length is not the size's (luma plus two chroma planes of ⌈width/2⌉ × ⌈height/2⌉) or no
    // pixel buffer is free.
    bool addFrameData(QByteArray const& data);
    bool addFrame(uint8_t const* bytes, qsizetype length);
    std::shared_ptr<OrvPixelBufferPool> pixelBufferPool() const;
    OrvPixelBufferRef lastFramePixelBuffer() const;
    void addPixelBuffer(OrvPixelBufferRef pixels);
    bool isDirty() const;

    // The expected length of a frame of the size.
    static qsizetype frameLength(int width, int height);
    // Packs one 4:2:0 frame of the destination's size into it.
    static void convertI420(uint8_t const* frame, OrvPixelBuffer& destination);

    // The display link's output: hands the newest frame to the delegate when it is new.
    static int displayLinkOutputCallback(void* buffer);

private:
    void setPixelBufferPool(std::shared_ptr<OrvPixelBufferPool> pool);

    std::shared_ptr<OrvPixelBufferPool> m_pixelBufferPool;
    OrvPixelBufferRef m_pixelBuffer;
    double const m_refreshRate;
    std::unique_ptr<OrvDisplayLink> m_displayLink;
    mutable std::recursive_mutex m_imageLock;
    QSizeF m_imageSize;
    std::atomic<OrvMediaVideoBufferDelegate*> m_delegate{nullptr};
    bool m_isDirty = false;
};
