// The webcam's camera capture: opens a grabber and a video channel on the camera and input named
// in the preferences, drives the grabber from a main-run-loop timer, keeps to the requested frame
// rate by skipping early samples, decompresses each kept one into the frame buffer scaled to the
// capture size and calls the capture callback after each. Runs on the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "app/Webcam/PrlVideoMungData.h"
#include "platform/seqgrab/SequenceGrabber.h"

namespace appframe {
class Timer;
}

class PrlVideoMungController {
public:
    using CaptureCallback = void (*)(PrlVideoMungData* frame, void* context);
    // A length byte and that many bytes.
    using PascalName = std::array<std::uint8_t, 256>;

    enum State : std::int32_t { kIdle = 0, kPrepared = 1, kCapturing = 2 };

    explicit PrlVideoMungController(PrlVideoMungData* frameBuffer);
    ~PrlVideoMungController();
    PrlVideoMungController(PrlVideoMungController const&) = delete;
    PrlVideoMungController& operator=(PrlVideoMungController const&) = delete;

    void SetCaptureCallback(CaptureCallback callback, void* context);
    // Null leaves a name as it is; takes effect at the next StartCapture.
    void SetPreferredVideoDevice(std::uint8_t const* deviceName, std::uint8_t const* inputName);
    // The controls dialog's saved grabber and channel settings, restored at the next StartCapture;
    // the preferred camera wins over the grabber's when they differ.
    void SetCaptureSettings(seqgrab::Settings grabber, seqgrab::Settings channel);
    bool IsCapturing() const { return m_state == kCapturing; }
    int PrepareForCapture(Rect bounds, std::uint8_t effect);
    int StartCapture();
    void KillCapture();
    void CleanupFromCapture();
    // Rates that are not finite, not above 0 or above 60 are ignored.
    void SetFrameRate(double framesPerSecond);
    void SetFrameSize(float width, float height);

    State state() const { return State(m_state); }
    Rect bounds() const { return m_bounds; }
    double frameRate() const { return m_frameRate; }
    std::uint32_t framesKept() const { return m_framesKept; }
    seqgrab::Channel* videoChannel() const { return m_videoChannel; }
    std::shared_ptr<appframe::Timer> idleTimer() const { return m_idleTimer; }

    // The grabber's side, open for tests that script the samples.
    int DataCallback(seqgrab::Channel* channel, std::uint8_t const* data, long length, seqgrab::TimeValue time);
    bool IsTimeForNextFrameInSequence(seqgrab::Channel* channel, seqgrab::TimeValue time);

private:
    int InitSequenceGrabber();
    static void MyTimerCallback(appframe::Timer& timer, void* context);
    static int MyMungDataProc(seqgrab::Channel* channel, std::uint8_t const* data, long length, long* offset,
                              long channelReference, seqgrab::TimeValue time, short writeType, void* reference);
    int CreateDecompressionSequenceForSGChannelData(seqgrab::Channel* channel, Rect const& bounds,
                                                    PrlGraphicsWorld* world, seqgrab::ImageSequence* sequence);
    void ScheduleIdleTimer(double interval);
    void ChooseDevice();
    void ChoosePreferredDevice();
    void StopRecording();
    void CloseGrabber();
    void ReleaseFrameBuffer();

    std::int32_t m_state = kIdle;
    Rect m_bounds;
    double m_frameRate = 0;
    CaptureCallback m_captureCallback = nullptr;
    void* m_callbackContext = nullptr;
    seqgrab::Grabber* m_sequenceGrabber = nullptr;
    seqgrab::Channel* m_videoChannel = nullptr;
    seqgrab::ImageSequence m_decompressionSequence = 0;
    seqgrab::DataProc m_dataFunction = &MyMungDataProc;
    PascalName m_preferredDeviceName{};
    PascalName m_preferredInputName{};
    seqgrab::Settings m_grabberSettings;
    seqgrab::Settings m_channelSettings;
    seqgrab::TimeValue m_lastFrameTime = 0;
    std::uint32_t m_framesKept = 0;
    std::int32_t m_timeScale = 0;
    std::shared_ptr<appframe::Timer> m_idleTimer;
    seqgrab::PixelWorld m_grabberWorld;
    PrlVideoMungData* m_frameBuffer;
};
