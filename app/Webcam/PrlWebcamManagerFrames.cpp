// The webcam engine's frame half: its creation and end, the camera, the preview, the compression
// thread and the sending of the coded frames.

#include "app/Webcam/PrlWebcamManager.h"

#include "app/Network/PrlService.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Utility/PrlStringAdditions.h"
#include "app/Webcam/PrlVideoMungController.h"
#include "app/Webcam/PrlWebcamWarningController.h"
#include "app/j2k/CDib.h"
#include "app/j2k/CJ2KCompress.h"
#include "kalo/HTTP/NyxDataSource.h"
#include "platform/appframe/MainThread.h"
#include "platform/appframe/NotificationCenter.h"

#include <cstring>

namespace {

// The capture calls a plain function with a context pointer; the context is the engine that the
// constructor hands to SetCaptureCallback, so the cast back is exact.
void frameCaptured(PrlVideoMungData*, void* context) { static_cast<PrlWebcamManager*>(context)->onVideoFrameCapture(); }

} // namespace

namespace {

// Runs in the constructor's first initialiser, so all later code can use the preferences and the
// account without a null check. What the caller gave is kept. The default bridge is looked up at
// each call, so a service installed after the engine was made is still found.
PrlWebcamManager::Surroundings completed(PrlWebcamManager::Surroundings surroundings)
{
    // The program's bridge once it is installed; the engine does not make one.
    if (!surroundings.bridge)
        surroundings.bridge = [] { return dynamic_cast<PrlService*>(PrlServiceRequests::shared()); };
    if (!surroundings.preferences)
        surroundings.preferences = &PrlPreferences::sharedPreferences();
    if (!surroundings.account)
        surroundings.account = &PrlAppUser::currentAppUser();
    if (!surroundings.warnStartingUp)
        surroundings.warnStartingUp = [](PrlWebcamWarning action, QWidget* about) {
            PrlWebcamWarningController::sharedController().webcamStartingUp(action, about);
        };
    return surroundings;
}

} // namespace

PrlWebcamManager::PrlWebcamManager() : PrlWebcamManager(Surroundings{}) {}

PrlWebcamManager::PrlWebcamManager(Surroundings surroundings)
    : m_surroundings(completed(std::move(surroundings))),
      m_videoBuffer(std::make_unique<CDib>()),
      m_videoCapture(std::make_unique<PrlVideoMungController>(m_videoBuffer.get())),
      m_videoCompressor(std::make_unique<CJ2KCompress>()), m_self(this)
{
    // Started in the body because compressVideo() uses m_self, the last member to be initialised;
    // a thread started from an initialiser could read it too early. The thread then sleeps until
    // the condition becomes 1.
    m_compressThread = std::thread([this] { compressVideo(); });
    m_videoCapture->SetCaptureCallback(&frameCaptured, this);
    // Set before the settings are loaded, so that the size comparison in loadSettingsFromPrefs()
    // finds no change and posts no size notification for an engine still being built.
    m_dimensions = m_surroundings.preferences->webcamImageSize();
    loadSettingsFromPrefs();
    auto& center = appframe::NotificationCenter::defaultCenter();
    center.addObserver(this, kWebcamSettingsChangedNotification, {}, [this](appframe::Notification const&) { loadSettingsFromPrefs(); });
    center.addObserver(this, kPrlNetworkLogoffCompleted, {}, [this](appframe::Notification const&) { onLogoffCompleted(); });
}

PrlWebcamManager::~PrlWebcamManager()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    // Wakes the compression thread wherever it waits, and lets it end before its buffer and coder go.
    m_compressThreadRunning = false;
    m_compressLock.lock();
    // The 1 announces no frame here: the thread wakes, finds the running flag false, skips the
    // coding and leaves its loop. The flag must therefore be cleared before this.
    m_compressLock.unlockWithCondition(1);
    m_compressThread.join();
    m_videoCapture.reset();
}

// ---- the camera and the preview delegates

int PrlWebcamManager::startCaptureWithDelegate(WebcamBroadcastViewDelegate* delegate, PrlUserPtr const& user)
{
    if (!isCapturing()) {
        Rect bounds;
        bounds.bottom = std::int16_t(m_dimensions.height());
        bounds.right = std::int16_t(m_dimensions.width());
        m_videoCapture->PrepareForCapture(bounds, 0);
        // When the camera does not start, the delegate is not registered.
        if (m_videoCapture->StartCapture() != 1)
            return 0;
    }
    addBroadcastViewDelegate(delegate, user);
    return 0;
}

void PrlWebcamManager::stopCapture()
{
    if (isBroadcasting())
        stopBroadcasting();
    killCapture();
}

// Waiting for 0 lets a frame already handed over be coded first. Unlocking with 0 keeps the
// compression thread asleep; a 1 would send it to a buffer that has been torn down.
void PrlWebcamManager::killCapture()
{
    // The coder may be reading the buffer that the teardown frees.
    m_compressLock.lockWhenCondition(0);
    m_videoCapture->KillCapture();
    m_compressLock.unlockWithCondition(0);
}

bool PrlWebcamManager::isCapturing() const { return m_videoCapture->IsCapturing(); }

void PrlWebcamManager::addBroadcastViewDelegate(WebcamBroadcastViewDelegate* delegate, PrlUserPtr const& user)
{
    if (!delegate)
        return;
    // A delegate without a user takes the single primary place and replaces the one before it.
    if (!user) {
        m_primaryViewDelegate = delegate;
        return;
    }
    // Users are matched by isEqual(), not by pointer, so a contact has one entry at most and a
    // second call for him only swaps the delegate.
    auto const found = std::find_if(m_associatedViewDelegates.begin(), m_associatedViewDelegates.end(),
                                    [&](AssociatedDelegate const& entry) { return entry.user->isEqual(*user); });
    if (found != m_associatedViewDelegates.end())
        found->delegate = delegate;
    else
        m_associatedViewDelegates.push_back({user, delegate});
}

void PrlWebcamManager::removeBroadcastViewDelegateForUser(PrlUserPtr const& user)
{
    if (user)
        std::erase_if(m_associatedViewDelegates, [&](AssociatedDelegate const& entry) { return entry.user->isEqual(*user); });
    else
        m_primaryViewDelegate = nullptr;
    // With the last delegate gone the camera stops, and stopCapture() ends a running broadcast
    // along with it.
    if (m_associatedViewDelegates.empty() && !m_primaryViewDelegate)
        stopCapture();
}

// ---- settings

void PrlWebcamManager::setFrameRate(float framesPerSecond, float bytesPerFrame)
{
    m_frameRate = framesPerSecond;
    // The compression thread reads this byte budget, hence the atomic. While it is 0,
    // onVideoFrameCapture() hands no frame to the coder.
    m_dataRate = bytesPerFrame;
    if (isCapturing())
        m_videoCapture->SetFrameRate(framesPerSecond);
    appframe::NotificationCenter::defaultCenter().post(kWebcamFrameRateChanged, QVariant::fromValue<QObject*>(this));
}

void PrlWebcamManager::setBroadcastQuality(float quality)
{
    if (NyxSharedPtr<KALOWebcamService> const webcams = service())
        webcams->BroadcastSetQuality(int(quality));
}

void PrlWebcamManager::loadSettingsFromPrefs()
{
    PrlPreferences& preferences = *m_surroundings.preferences;
    setBroadcastQuality(float(preferences.webcamImageQuality()));
    QSizeF const size = preferences.webcamImageSize();
    // The new size is stored before the notification goes out, so a listener that asks
    // dimensions() already gets it.
    QSizeF const previous = std::exchange(m_dimensions, size);
    if (size != previous) {
        appframe::NotificationCenter::defaultCenter().post(kWebcamImageSizeChanged, QVariant::fromValue<QObject*>(this));
        // The height goes first in this call, but the width goes first in SetFrameSize() below.
        if (NyxSharedPtr<KALOWebcamService> const webcams = service())
            webcams->BroadcastChangeFrameSize(int(size.height()), int(size.width()));
        // The size changes only between two frames, as the coder may be reading the buffer until
        // the condition is back at 0.
        m_compressLock.lockWhenCondition(0);
        m_videoCapture->SetFrameSize(float(size.width()), float(size.height()));
        m_compressLock.unlockWithCondition(0);
    }
    QVariantMap const device = preferences.webcamDeviceSearchInfo().toMap();
    // Room for the longest Pascal string: one length byte and 255 characters.
    unsigned char deviceName[256];
    unsigned char inputName[256];
    PrlStringAdditions::getPString(device.value(QStringLiteral("deviceName")).toString(), deviceName);
    PrlStringAdditions::getPString(device.value(QStringLiteral("inputName")).toString(), inputName);
    m_videoCapture->SetPreferredVideoDevice(deviceName, inputName);
    auto const bytes = [](QVariant const& data) {
        QByteArray const raw = data.toByteArray();
        return seqgrab::Settings(raw.begin(), raw.end());
    };
    m_videoCapture->SetCaptureSettings(bytes(preferences.webcamSequenceGrabberSettings()), bytes(preferences.webcamChannelSettings()));
}

// ---- frames

QImage PrlWebcamManager::previewOf(CDib const& buffer)
{
    PrlGraphicsWorld const* const world = buffer.GetOffscreenData();
    if (!world || !world->pixels || world->width <= 0 || world->height <= 0)
        return {};
    bool const padded = world->pixelDepth == 32;
    QImage preview(world->width, world->height, padded ? QImage::Format_RGBX8888 : QImage::Format_RGB888);
    std::uint8_t const* const pixels = world->pixels.get();
    // At 320 pixels a row holds 1280 bytes when padded and 960 otherwise. Only these are copied,
    // because the buffer's rows start rowBytes apart and the image's where scanLine() says, and
    // either distance may be longer.
    int const rowLength = world->width * (padded ? 4 : 3);
    for (int row = 0; row < world->height; ++row) {
        std::uint8_t const* const source = pixels + std::size_t(row) * std::size_t(world->rowBytes);
        std::uint8_t* const target = preview.scanLine(row);
        if (!padded) {
            std::memcpy(target, source, std::size_t(rowLength));
            continue;
        }
        // A leading pad byte, then red, green and blue: moved one byte towards the start.
        std::memcpy(target, source + 1, std::size_t(rowLength - 1));
        // A padded row of two pixels has 8 bytes: 7 are copied from offset 1, since an eighth
        // would lie past the row's pixels, and the last one is filled in here.
        target[rowLength - 1] = 0xFF;
    }
    return preview;
}

void PrlWebcamManager::onVideoFrameCapture()
{
    if (m_isPaused)
        return;
    // This decides about coding only: without a viewer or a byte budget the frame still reaches
    // the preview below.
    if (isBroadcasting() && m_viewerCount >= 1 && m_dataRate.load() != 0.0) {
        // Holds up the main thread until the coder is done with the previous frame; setting 1 then
        // wakes the compression thread for this one.
        m_compressLock.lockWhenCondition(0);
        m_compressLock.unlockWithCondition(1);
    }
    QImage preview;
    {
        // The coder takes the same mutex, so preview and coding never read the buffer together.
        // The preview has its own copy of the pixels, so the delegates run after the mutex is
        // released.
        std::lock_guard<std::mutex> const guard(m_videoBuffer->mutex());
        preview = previewOf(*m_videoBuffer);
    }
    // A delegate may go while the frame is handed round.
    std::vector<AssociatedDelegate> const associated = m_associatedViewDelegates;
    for (AssociatedDelegate const& entry : associated)
        entry.delegate->broadcasterVideoFrame(*this, preview);
    // Read after the loop, so a primary delegate that was cleared during the calls above is not
    // called.
    if (m_primaryViewDelegate)
        m_primaryViewDelegate->broadcasterVideoFrame(*this, preview);
}

void PrlWebcamManager::compressVideo()
{
    while (m_compressThreadRunning) {
        m_compressLock.lockWhenCondition(1);
        // Asked again after the wait, because the destructor wakes the thread without a frame.
        if (m_compressThreadRunning) {
            std::lock_guard<std::mutex> const guard(m_videoBuffer->mutex());
            // The budget is read anew for each frame, so a changed rate applies from the next one;
            // fractions are cut, 1500.7 giving 1500.
            if (m_videoCompressor->Compress(m_videoBuffer.get(), int(m_dataRate.load())))
                appframe::performOnMainThread([self = m_self] {
                    if (self)
                        self->sendVideoFrame();
                });
        }
        // Goes back to 0 even when the coding failed or was skipped. Otherwise the next
        // lockWhenCondition(0) on the main thread would wait forever.
        m_compressLock.unlockWithCondition(0);
    }
}

void PrlWebcamManager::sendVideoFrame()
{
    if (m_isPaused)
        return;
    NyxSharedPtr<KALOWebcamService> const webcams = service();
    // Waiting for 0 keeps the coder from writing new output while the bytes are read and passed
    // on. The unlock below sits outside the test, so the lock is also released when there is
    // nothing to send.
    m_compressLock.lockWhenCondition(0);
    int length = 0;
    char const* const bytes = m_videoCompressor->GetOutput(&length);
    if (webcams && bytes && length > 0) {
        NyxSharedPtr<NyxBufferDataSource> const frame(new NyxBufferDataSource(bytes, length));
        webcams->SendVideoFrame(frame, m_videoBuffer->GetHeight(), m_videoBuffer->GetWidth());
    }
    m_compressLock.unlockWithCondition(0);
}
