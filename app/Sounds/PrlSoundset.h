#pragma once
// Sound sets: folders of sound files shipped in the resources. The application uses the default
// set's folder, whose ring tones the media framework plays for calls ("ringtonesPath"); choosing
// among sets and a sound per event type are not offered yet, so the lists stay empty and the
// look-ups answer nothing.

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <memory>

namespace appframe {
class Bundle;
}

class PrlSoundset;
using PrlSoundsetPtr = std::shared_ptr<PrlSoundset>;

class PrlSoundset {
public:
    // The resource folder "Default.prlSoundset" of the main bundle, found once; a set without a
    // folder (an empty URL, so no ring-tone path) when the bundle lacks it.
    static PrlSoundsetPtr defaultSoundset();
    static PrlSoundsetPtr defaultSoundsetInBundle(appframe::Bundle const& bundle);
    explicit PrlSoundset(QUrl baseURL) : m_baseURL(std::move(baseURL)) {}

    QUrl baseURL() const { return m_baseURL; }
    QString name() const { return {}; }
    QVariant soundForEventType(int) const { return {}; }

private:
    QUrl const m_baseURL;
};

class PrlSoundsController {
public:
    static PrlSoundsController& sharedController();
    PrlSoundsetPtr currentSoundset() const { return nullptr; }
    void setCurrentSoundset(PrlSoundsetPtr const&) {}
    QList<PrlSoundsetPtr> builtInSoundsets() const { return {}; }
    QList<PrlSoundsetPtr> userInstalledSoundsets() const { return {}; }
};
