#pragma once
// One presence status: a standard state (available, busy, invisible, idle, offline, ...) or a
// custom message, optionally with a link (web link, webcam, music, game). A plain value, copied
// when stored.

#include <QSharedData>
#include <QString>
#include <QUrl>

class PrlStatus {
public:
    enum Code { Available = 0, BeRightBack = 1, Busy = 2, OnThePhone = 6, SteppedOut = 9, Invisible = 12, Custom = 99, Idle = 999, Offline = -1 };
    enum LinkType { NoLink = 0, WebcamLink = 1, MusicLink = 2, GameLink = 3, WebLink = 4 };

    PrlStatus() = default;
    static PrlStatus statusWithCode(int code);
    static PrlStatus customStatusWithDndFlag(int dndFlag, QString const& message, int linkType);
    // The webcam custom status with the message of the preference "WebcamCustomStatusMessage".
    static PrlStatus webcamStatus();
    // Reads the storage string that customStatusStorageString writes.
    static PrlStatus customStatusFromStorageString(QString const& storage);

    int statusCode() const { return m_code; }
    int dndFlag() const { return m_dndFlag; }
    QString message() const { return texts().message; }
    int linkType() const { return m_linkType; }
    QString linkData() const { return texts().linkData; }
    QString urlString() const { return texts().urlString; }
    QUrl urlForClick() const { return texts().url; }
    // The name of an overlay image that replaces the computed one; empty for none.
    QString customModifier() const { return texts().customModifier; }

    void setCode(int code) { m_code = code; }
    void setDNDFlag(int flag) { m_dndFlag = flag; }
    void setLinkType(int type) { m_linkType = type; }
    void setCustomModifier(QString const& imageName) { editTexts().customModifier = imageName; }
    // Stores the message and link type and finds or builds the link (web links in the text, a
    // music search).
    void setMessage(QString const& message, int linkType);
    // Stores the tab-separated link data and, for music and game links, the link it gives.
    void setLinkData(QString const& data);

    bool isBusy() const;
    // A busy state that says the user is away (Be Right Back, Out To Lunch, ...), not Busy or On
    // The Phone; its picture is the away one.
    bool isAway() const;
    bool isIdle() const;
    bool isInvisible() const { return m_code == Invisible; }
    bool isOnline() const { return !isBusy() && !isIdle() && m_code != Offline; }
    bool isWebcam() const { return m_linkType == WebcamLink; }
    bool isSongwave() const { return m_linkType == MusicLink; }
    bool isGame() const { return m_linkType == GameLink; }
    bool isURL() const;
    bool isClickable() const;
    bool isDisplayStringSignificant() const;

    QString displayString() const;
    // Online before idle before busy: -1, 0 or 1.
    int compare(PrlStatus const& other) const;
    bool isEqual(PrlStatus const& other) const;
    friend bool operator==(PrlStatus const& a, PrlStatus const& b) { return a.isEqual(b); }
    size_t hash() const;
    QString customStatusStorageString() const;
    // The names of the overlay images for the status.
    QString modifierImage() const;
    QString alternateModifierImage() const;
    QString description() const;

private:
    // What a plain status lacks, held apart so that the status of a contact without a message of
    // its own costs one empty pointer; shared between copies until one of them changes.
    struct Texts : QSharedData {
        QString message;
        QUrl url;
        QString urlString;
        QString linkData;
        QString customModifier;
    };
    Texts const& texts() const;
    Texts& editTexts();
    // The link's text, and the address it opens when that is a valid URL.
    void setLink(QString const& text, QString const& address);
    void parseSongwaveData(QStringList const& fields);
    void parseGameData(QStringList const& fields);
    int rank() const;

    int m_code = Available;
    int m_dndFlag = 0;
    int m_linkType = NoLink;
    QSharedDataPointer<Texts> m_texts;
};

size_t qHash(PrlStatus const& status, size_t seed = 0);
