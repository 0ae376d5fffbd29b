/*
 * Runs one camera capture through three states. PrepareForCapture sizes the frame buffer and opens
 * grabber and channel, StartCapture picks the device and starts recording, and a timer then idles
 * the grabber, whose samples arrive through MyMungDataProc in DataCallback. KillCapture and
 * CleanupFromCapture return to idle, closing the grabber before the picture it points at is
 * released. The frame buffer's mutex is held while the picture is replaced, written or dropped,
 * and is released before the capture callback runs.
 */
#include "app/Webcam/PrlVideoMungController.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/appframe/RunLoop.h"

namespace {

constexpr double kStartInterval = 1.0 / 30;

// Exact, case-sensitive match: {3, 'C', 'a', 'm'} equals "Cam". The lengths are compared first, so
// memcmp stays inside both, and a name over 255 bytes matches nothing.
bool equalName(PrlVideoMungController::PascalName const& wanted, std::string const& name)
{
    return wanted[0] == name.size() && std::memcmp(wanted.data() + 1, name.data(), name.size()) == 0;
}

seqgrab::Bounds boundsOf(Rect const& rect)
{
    return {rect.top, rect.left, rect.bottom, rect.right};
}

} // namespace

PrlVideoMungController::PrlVideoMungController(PrlVideoMungData* frameBuffer) : m_frameBuffer(frameBuffer) {}

// The owner tears a capture down itself (the frame buffer may be gone by now), but the timer and
// the grabber must not outlive the controller they call.
PrlVideoMungController::~PrlVideoMungController()
{
    StopRecording();
    CloseGrabber();
}

void PrlVideoMungController::SetCaptureCallback(CaptureCallback callback, void* context)
{
    m_captureCallback = callback;
    m_callbackContext = context;
}

void PrlVideoMungController::SetPreferredVideoDevice(std::uint8_t const* deviceName, std::uint8_t const* inputName)
{
    // A length byte of 255 copies 256 bytes, exactly what the array holds.
    if (deviceName)
        std::memcpy(m_preferredDeviceName.data(), deviceName, std::size_t(deviceName[0]) + 1);
    if (inputName)
        std::memcpy(m_preferredInputName.data(), inputName, std::size_t(inputName[0]) + 1);
}

int PrlVideoMungController::InitSequenceGrabber()
{
    m_sequenceGrabber = seqgrab::OpenDefaultGrabber();
    if (m_sequenceGrabber == nullptr)
        return seqgrab::noErr;
    // The frame buffer must be initialised by now, since the grabber gets the address of its
    // pixels.
    if (PrlGraphicsWorld* world = m_frameBuffer->GetOffscreenData())
        m_grabberWorld = {world->pixels.get(), world->rowBytes, world->width, world->height};
    int error = seqgrab::SGInitialize(m_sequenceGrabber);
    if (error == seqgrab::noErr)
        error = seqgrab::SGSetGWorld(m_sequenceGrabber, &m_grabberWorld);
    if (error == seqgrab::noErr)
        error = seqgrab::SGSetDataRef(m_sequenceGrabber, seqgrab::kDontMakeMovie);
    if (error != seqgrab::noErr) {
        seqgrab::CloseComponent(m_sequenceGrabber);
        m_sequenceGrabber = nullptr;
    }
    return error;
}

int PrlVideoMungController::PrepareForCapture(Rect bounds, std::uint8_t effect)
{
    if (m_state == kCapturing)
        KillCapture();
    else if (m_state == kPrepared)
        CleanupFromCapture();
    {
        // The lock ends with this block: CleanupFromCapture below takes the same mutex, which is
        // not recursive.
        std::lock_guard hold(m_frameBuffer->mutex());
        if (m_frameBuffer->Initialize(bounds, effect) != PrlVideoMungData::kNoError)
            return 0;
    }
    m_bounds = bounds;
    // A grabber left open by a failed step would be lost by the next preparation.
    if (InitSequenceGrabber() != seqgrab::noErr ||
        seqgrab::SGNewChannel(m_sequenceGrabber, seqgrab::kVideoMediaType, &m_videoChannel) != seqgrab::noErr) {
        CleanupFromCapture();
        return 0;
    }
    m_state = kPrepared;
    return 1;
}

void PrlVideoMungController::SetCaptureSettings(seqgrab::Settings grabber, seqgrab::Settings channel)
{
    m_grabberSettings = std::move(grabber);
    m_channelSettings = std::move(channel);
}

// The saved settings' camera and input, unless another camera is preferred; then every device and
// input whose name matches is taken in turn, so a later match wins; then the saved control values.
void PrlVideoMungController::ChooseDevice()
{
    bool const restored = !m_grabberSettings.empty() && seqgrab::SGSetSettings(m_sequenceGrabber, m_grabberSettings) == seqgrab::noErr;
    if (!(restored && equalName(m_preferredDeviceName, seqgrab::SGChannelDeviceName(m_videoChannel))))
        ChoosePreferredDevice();
    if (!m_channelSettings.empty())
        seqgrab::SGSetChannelSettings(m_videoChannel, m_channelSettings);
}

void PrlVideoMungController::ChoosePreferredDevice()
{
    seqgrab::DeviceList* list = nullptr;
    if (seqgrab::SGGetChannelDeviceList(m_videoChannel, seqgrab::kDeviceListIncludeInputs, &list) != seqgrab::noErr)
        return;
    // The loop reads names out of the list, so the list is disposed of afterwards. Without a match
    // the channel keeps its device.
    for (auto const& device : *list) {
        if (!equalName(m_preferredDeviceName, device.name))
            continue;
        seqgrab::SGSetChannelDevice(m_videoChannel, device.name);
        for (std::size_t input = 0; input < device.inputs.size(); ++input)
            if (equalName(m_preferredInputName, device.inputs[input]))
                seqgrab::SGSetChannelDeviceInput(m_videoChannel, int(input));
    }
    seqgrab::SGDisposeDeviceList(m_sequenceGrabber, list);
}

int PrlVideoMungController::StartCapture()
{
    if (m_state == kCapturing)
        KillCapture();
    // After KillCapture the state is kIdle, so a restart prepares again, with the stored bounds
    // and effect 0; a capture already prepared keeps its own effect.
    if (m_state == kIdle && PrepareForCapture(m_bounds, 0) != 1)
        return 0;
    ChooseDevice();
    // The first failing step ends the chain. The state is then still kPrepared, so the next
    // StartCapture tries again on the same channel.
    if (seqgrab::SGSetChannelBounds(m_videoChannel, boundsOf(m_bounds)) != seqgrab::noErr ||
        seqgrab::SGSetChannelUsage(m_videoChannel, seqgrab::kUsageRecord) != seqgrab::noErr ||
        seqgrab::SGSetDataProc(m_sequenceGrabber, m_dataFunction, this) != seqgrab::noErr ||
        seqgrab::SGStartRecord(m_sequenceGrabber) != seqgrab::noErr)
        return 0;
    ScheduleIdleTimer(kStartInterval);
    m_state = kCapturing;
    return 1;
}

void PrlVideoMungController::ScheduleIdleTimer(double interval)
{
    if (m_idleTimer)
        m_idleTimer->invalidate();
    auto const period = std::chrono::duration_cast<appframe::Duration>(std::chrono::duration<double>(interval));
    m_idleTimer = appframe::Timer::scheduled(period, true, [this](appframe::Timer& timer) { MyTimerCallback(timer, this); });
    // Fires at once instead of after a first full period.
    m_idleTimer->setFireDate(appframe::clockNow());
}

void PrlVideoMungController::MyTimerCallback(appframe::Timer&, void* context)
{
    auto* controller = static_cast<PrlVideoMungController*>(context);
    if (controller->m_sequenceGrabber)
        seqgrab::SGIdle(controller->m_sequenceGrabber);
}

// Static, since the grabber takes a plain function pointer; reference is the this that
// StartCapture passed to SGSetDataProc.
int PrlVideoMungController::MyMungDataProc(seqgrab::Channel* channel, std::uint8_t const* data, long length, long*, long,
                                           seqgrab::TimeValue time, short, void* reference)
{
    if (reference == nullptr)
        return seqgrab::noErr;
    return static_cast<PrlVideoMungController*>(reference)->DataCallback(channel, data, length, time);
}

bool PrlVideoMungController::IsTimeForNextFrameInSequence(seqgrab::Channel* channel, seqgrab::TimeValue time)
{
    // Time went back, so counting starts anew; the old count would put the next due time far
    // ahead.
    if (m_lastFrameTime > time) {
        m_lastFrameTime = 0;
        m_framesKept = 0;
    }
    // The first sample of a capture is kept without a rate check. A failed query leaves 0, so the
    // next sample asks again.
    if (m_timeScale == 0) {
        if (seqgrab::SGGetChannelTimeScale(channel, &m_timeScale) != seqgrab::noErr)
            m_timeScale = 0;
        return true;
    }
    // With n frames kept, the next is due at n / rate seconds. For time scale 600, rate 10 and 3
    // frames kept, 60 / 10 * 3 = 18, so samples before time 180 (0.3 s) are skipped. The division
    // by 10 is on both sides and cancels out. A rate of 0, or one not below a tenth of the time
    // scale, skips nothing.
    double const scale = m_timeScale / 10.0;
    bool const early = m_frameRate > 0 && m_decompressionSequence != 0 && m_lastFrameTime > 0 && m_frameRate < scale &&
                       time / 10.0 < scale / m_frameRate * m_framesKept;
    return !early;
}

int PrlVideoMungController::DataCallback(seqgrab::Channel* channel, std::uint8_t const* data, long length,
                                         seqgrab::TimeValue time)
{
    if (!IsTimeForNextFrameInSequence(channel, time))
        return seqgrab::noErr;
    int error = seqgrab::noErr;
    {
        std::lock_guard hold(m_frameBuffer->mutex());
        PrlGraphicsWorld* world = m_frameBuffer->GetOffscreenData();
        if (world == nullptr)
            return seqgrab::noErr;
        // Created on the first kept sample, from the channel's sample description; it lasts until
        // StopRecording.
        if (m_decompressionSequence == 0) {
            error = CreateDecompressionSequenceForSGChannelData(channel, m_bounds, world, &m_decompressionSequence);
            if (error != seqgrab::noErr)
                return error;
        }
        error = seqgrab::DecompressSequenceFrameS(m_decompressionSequence, data, length);
        m_lastFrameTime = time;
        ++m_framesKept;
        m_frameBuffer->PostProcessSequenceFrame();
    }
    // Outside the lock, so that the callback can take the buffer's mutex itself.
    if (m_captureCallback)
        m_captureCallback(m_frameBuffer, m_callbackContext);
    return error;
}

int PrlVideoMungController::CreateDecompressionSequenceForSGChannelData(seqgrab::Channel* channel, Rect const& bounds,
                                                                        PrlGraphicsWorld* world,
                                                                        seqgrab::ImageSequence* sequence)
{
    seqgrab::ImageDescription description;
    int const error = seqgrab::SGGetChannelSampleDescription(channel, &description);
    if (error != seqgrab::noErr)
        return error;
    seqgrab::PixelWorld const port{world->pixels.get(), world->rowBytes, world->width, world->height};
    return seqgrab::DecompressSequenceBegin(sequence, description, port, boundsOf(bounds));
}

void PrlVideoMungController::SetFrameRate(double framesPerSecond)
{
    // The rate comes from the service's broadcast reports and feeds integer conversions below.
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0 || framesPerSecond > 60)
        return;
    // Stored even before the first frame, for IsTimeForNextFrameInSequence to use; the timer then
    // keeps its start interval. The check below also prevents a division by 0.
    m_frameRate = framesPerSecond;
    if (m_lastFrameTime == 0 || m_timeScale == 0)
        return;
    // Counts as if the new rate had held since time 0. At time 1200 and scale 600, going from 30
    // to 10 frames a second turns 60 into 20; with 60 the next frame would be due at 6 s instead
    // of 2 s.
    m_framesKept = std::uint32_t(m_frameRate * m_lastFrameTime / m_timeScale);
    // 16.16 fixed point: 15 becomes 983040.
    seqgrab::SGSetFrameRate(m_videoChannel, std::int32_t(float(m_frameRate) * 65536));
    ScheduleIdleTimer(1.0 / m_frameRate);
}

void PrlVideoMungController::SetFrameSize(float width, float height)
{
    m_bounds = Rect{0, 0, std::int16_t(int(height)), std::int16_t(int(width))};
    // A running capture is torn down, so that StartCapture prepares a buffer of the new size; in
    // the other states the size is just stored.
    if (IsCapturing()) {
        KillCapture();
        StartCapture();
    }
}

void PrlVideoMungController::StopRecording()
{
    if (m_decompressionSequence != 0) {
        seqgrab::CDSequenceEnd(m_decompressionSequence);
        m_decompressionSequence = 0;
    }
    if (m_idleTimer) {
        m_idleTimer->invalidate();
        m_idleTimer.reset();
    }
    if (m_sequenceGrabber)
        seqgrab::SGStop(m_sequenceGrabber);
}

void PrlVideoMungController::CloseGrabber()
{
    if (!m_sequenceGrabber)
        return;
    // Unhooked first, so that no sample reaches DataCallback while the channel is taken down.
    seqgrab::SGSetDataProc(m_sequenceGrabber, nullptr, nullptr);
    seqgrab::SGDisposeChannel(m_sequenceGrabber, m_videoChannel);
    seqgrab::CloseComponent(m_sequenceGrabber);
    m_sequenceGrabber = nullptr;
    m_videoChannel = nullptr;
}

void PrlVideoMungController::ReleaseFrameBuffer()
{
    {
        // The compression thread may be reading the picture.
        std::lock_guard hold(m_frameBuffer->mutex());
        m_frameBuffer->DisposeData();
    }
    // With 0 the next capture reads its own channel's time scale. Frame rate, bounds, names and
    // settings stay for that capture.
    m_timeScale = 0;
    m_state = kIdle;
    m_framesKept = 0;
    m_lastFrameTime = 0;
}

void PrlVideoMungController::KillCapture()
{
    StopRecording();
    CloseGrabber();
    ReleaseFrameBuffer();
}

// Leaves out StopRecording, as a capture that is just prepared has no timer and no recording yet.
void PrlVideoMungController::CleanupFromCapture()
{
    CloseGrabber();
    ReleaseFrameBuffer();
}
