#pragma once
// The application's side of the framework in the tests: a delegate of the controller and of its
// calls that answers the login challenge with the whole-call fixture's cookies and keeps what it
// was told, in order.
#include "mediakit/OrvMediaController.h"

#include <QStringList>

#include <mutex>

namespace mediakit_test {

struct TestApplication : OrvMediaControllerDelegate, OrvMediaCallDelegate {
    explicit TestApplication(QVariantMap answer) : answer(std::move(answer)) {}

    std::optional<QVariantMap> mediaControllerWillCompleteLoginWithCredentials(OrvMediaController&,
                                                                                QVariantMap const& credentials) override
    {
        challenges.append(credentials.value("challenge").toString());
        return answer;
    }
    void mediaControllerDidCompleteLoginWithCredentials(OrvMediaController&, QVariantMap const& credentials) override
    {
        signedIn = credentials;
    }
    void mediaControllerDidReceiveCall(OrvMediaController&, OrvMediaCallPtr const& call) override
    {
        call->setDelegate(this);
        received.push_back(call);
    }
    void mediaControllerUserAccountUpdateFor(OrvMediaController&, std::optional<OrvMediaAccount> const& account) override
    {
        accounts.push_back(account);
    }
    void mediaCallWillStartRinging(OrvMediaCall&) override { told("ringing"); }
    void mediaCallConnected(OrvMediaCall&) override { told("connected"); }
    void mediaCallEnded(OrvMediaCall&) override { told("ended"); }
    void mediaCallPresentError(OrvMediaCall&, OrvMediaError const& error) override { errors.push_back(error); }
    void mediaCallVideoBufferAddFrameFromPixelBuffer(OrvMediaCall&, OrvMediaVideoBuffer&,
                                                     OrvPixelBufferRef const& pixels) override
    {
        std::lock_guard lock(mutex);
        remoteFrames.push_back(pixels ? QSize(pixels->width(), pixels->height()) : QSize());
    }
    int remoteFrameCount()
    {
        std::lock_guard lock(mutex);
        return int(remoteFrames.size());
    }
    void told(char const* what) { messages.append(QString::fromLatin1(what)); }
    // Before the application goes: its calls tell it nothing more, and those that only it holds
    // end, their video threads with them.
    void releaseCalls()
    {
        for (OrvMediaCallPtr const& call : received)
            call->setDelegate(nullptr);
        received.clear();
    }

    QVariantMap answer;
    QStringList challenges;
    std::optional<QVariantMap> signedIn;
    std::vector<OrvMediaCallPtr> received;
    std::vector<std::optional<OrvMediaAccount>> accounts;
    QStringList messages;
    std::vector<OrvMediaError> errors;
    std::mutex mutex;  // the video buffers' threads add frames
    std::vector<QSize> remoteFrames;
};

// One that shows the local preview, and so lets calls carry video.
struct TestVideoApplication : TestApplication, OrvMediaLocalVideoDelegate {
    using TestApplication::TestApplication;
    void mediaControllerStartingLocalVideoWithDimensions(OrvMediaController&, QSizeF size) override
    {
        std::lock_guard lock(mutex);
        previewSizes.push_back(size);
    }
    void mediaControllerFailedToStartLocalVideoWithError(OrvMediaController&, OrvMediaError const& error) override
    {
        previewErrors.push_back(error);
    }
    void mediaControllerReceivedPixelBufferForLocalFrame(OrvMediaController&, OrvPixelBufferRef const&) override
    {
        std::lock_guard lock(mutex);
        ++previewFrames;
    }
    std::vector<QSizeF> previewSizes;
    std::vector<OrvMediaError> previewErrors;
    int previewFrames = 0;
};

} // namespace mediakit_test
