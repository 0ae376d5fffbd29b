#pragma once
// Message styles: a style is a folder ("<name>.prlStyle") of web content that decides how a
// transcript looks: "main.css" (required), "main.js" (optional: without it the style is simple),
// the environment page "chatscape.html" (else the default style's) and any resources the page
// names. A resource missing from a style's folder is taken from the same relative path in the
// default style's folder; nothing is ever served from outside the two folders.
//
// The registry lists the built-in styles (the default style first, then the bundle's "Styles"
// folder) and the user-installed ones ("Parlane/Styles" in the user's data folder and in each of
// the XDG data folders), keeps the style of one-to-one conversations and the one of conferences,
// and installs a style bundle the user opens.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

class PrlStyle;
using PrlStylePtr = std::shared_ptr<PrlStyle>;

extern QString const kPrlStyleInstalled;
extern QString const kPrlStyleExtension;

class PrlStyle {
public:
    // The bundle's "Default.prlStyle": one object while the bundle resolves it to one folder.
    static PrlStylePtr defaultStyle();
    static bool fileAtURLIsValidStyle(QString const& folder);
    // None when the folder is not a style.
    static PrlStylePtr initWithURL(QString const& folder);

    QString name() const { return m_name; }
    QString baseURL() const { return m_folder; }
    // The folder's "chatscape.html", else the default style's; empty when neither has one.
    QString mainFileURL() const;
    bool isSimpleStyle() const { return m_isSimpleStyle; }
    QString description() const;

    // The file of a resource path ("/main.css", "images/a.png", percent-encoded as in a URL):
    // below the style's folder, else below the default style's (a simple style takes no script
    // of the default style's). Empty for a path that names no file there or tries to leave the
    // folder ("..", encoded or not, or a link that leads out).
    QString resourceFile(QString const& encodedPath) const;

private:
    PrlStyle(QString name, QString folder, bool simple);
    QString m_name;
    QString m_folder;
    bool m_isSimpleStyle;
};

Q_DECLARE_METATYPE(PrlStylePtr)

// Where styles are found and installed.
struct PrlStylePlaces {
    QString builtInFolder;       // the bundle's "Styles"
    QString userFolder;          // installation copies here
    QStringList installedFolders;  // searched in order for user-installed styles
    // The bundle's folder; the user's data folder's "Parlane/Styles", then those of XDG_DATA_DIRS.
    static PrlStylePlaces standard();
};

class PrlStyleController : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant currentStyle READ currentStyleValue NOTIFY currentStyleChanged)
    Q_PROPERTY(QString currentStyleName READ currentStyleName WRITE setCurrentStyleName NOTIFY currentStyleChanged)
    Q_PROPERTY(QVariant conferenceStyle READ conferenceStyleValue NOTIFY conferenceStyleChanged)
    Q_PROPERTY(QString conferenceStyleName READ conferenceStyleName WRITE setConferenceStyleName NOTIFY conferenceStyleChanged)
public:
    // The process's registry, over the standard places and the "MessageTheme" and
    // "ConferenceTheme" preferences.
    static PrlStyleController& sharedController();
    PrlStyleController(PrlStylePlaces places, QString const& messageTheme, QString const& conferenceTheme);

    PrlStylePtr currentStyle() const { return m_currentStyle; }
    void setCurrentStyle(PrlStylePtr style);
    QString currentStyleName() const;
    // The named style, the default style when there is none; the preference is not written.
    void setCurrentStyleName(QString const& name) { setCurrentStyle(styleWithName(name)); }
    PrlStylePtr conferenceStyle() const { return m_conferenceStyle; }
    void setConferenceStyle(PrlStylePtr style);
    QString conferenceStyleName() const;
    void setConferenceStyleName(QString const& name) { setConferenceStyle(styleWithName(name)); }

    // The built-in "Simple", else the current style.
    PrlStylePtr archiveStyle();
    QList<PrlStylePtr> const& builtInStyles();
    // Loaded again whenever empty.
    QList<PrlStylePtr> const& userInstalledStyles();
    // The style of the "MessageTheme" preference, read now; it is the same for every discussion.
    PrlStylePtr styleForDiscussion();
    // "Default" is always the default style; otherwise the last built-in or user-installed style
    // of the name (a user's beats a built-in one), else the default style.
    PrlStylePtr styleWithName(QString const& name);

    // Installs the style bundle: copies it (links as links) into the user's folder under its own
    // name, and when the copy is a style lists it, posts kPrlStyleInstalled and opens the
    // Messaging preferences. False when the copy fails: nothing is left of it, listed or posted,
    // and the user is told why.
    bool openStyle(QString const& path);
    // How the Messaging preferences are opened after an installation.
    void setMessagingPreferencesOpener(std::function<void()> opener) { m_openMessagingPreferences = std::move(opener); }
    // How the user is told that a style was not installed (by default an alert).
    using FailureNotice = std::function<void(QString const& message, QString const& reason)>;
    void setFailureNotice(FailureNotice notice) { m_failureNotice = std::move(notice); }

signals:
    void currentStyleChanged();
    void conferenceStyleChanged();

private:
    bool installed(QString const& copy);
    QVariant currentStyleValue() const { return QVariant::fromValue(m_currentStyle); }
    QVariant conferenceStyleValue() const { return QVariant::fromValue(m_conferenceStyle); }

    PrlStylePlaces const m_places;
    QList<PrlStylePtr> m_builtInStyles;
    bool m_builtInLoaded = false;
    QList<PrlStylePtr> m_userInstalledStyles;
    PrlStylePtr m_currentStyle;
    PrlStylePtr m_conferenceStyle;
    std::function<void()> m_openMessagingPreferences;
    FailureNotice m_failureNotice;
};

// An ordering of two lists by their elements: each sorted by the elements' own order, the first
// pair that differs decides; lists that agree as far as both go compare as equal, as do a list
// and a value that is not one.
int compareAllObjects(QVariantList const& list, QVariant const& other);

// Copies the folder (or the folder a link names) to the destination, which must not exist; links
// inside it are copied as links, never what they point to, and entries that are no file, folder
// or link are left out. The copy is made in a folder beside the destination and renamed into
// place once whole: on any failure (the source no folder, the destination there, an entry that
// does not copy, a full disk) nothing is left of it, and the reason goes to *error.
bool copyFolderKeepingLinks(QString const& source, QString const& destination, QString* error = nullptr);
