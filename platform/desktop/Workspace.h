#pragma once
// The desktop's workspace: opening a URL in the default browser or with the handler of its
// scheme, opening a file with its application (both through xdg-open), moving a file to the
// trash (the freedesktop trash of the file's volume), showing a file in the file manager and the
// icons of files (from the shared MIME database and the icon theme). The application calls
// `Workspace::shared()`; a test puts a recorder in its place.
//
// The opener's own output goes nowhere: where it is missing or no program of the desktop opens
// the address, the unopened handler hears of it once (the program tells the user).

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

namespace platform::desktop {

class Workspace {
public:
    virtual ~Workspace() = default;

    // True when the opener started; when it then fails, the unopened handler is called.
    virtual bool openUrl(QUrl const& url) = 0;
    virtual bool openFile(QString const& path) = 0;
    // False, with the reason, when the file could not be moved.
    virtual bool moveToTrash(QString const& path, QString* error = nullptr) = 0;
    // Asks the file manager on the session bus to show the file selected; where none answers,
    // opens the file's folder. True when either started.
    virtual bool showInFileManager(QString const& path) = 0;
    // The icon theme's icon for the file's type (read from its name and contents), or for a file
    // named with the extension; the generic document icon for a type without one (an empty
    // extension included). A null icon only when the theme has not even that.
    virtual QIcon iconForFile(QString const& path) = 0;
    virtual QIcon iconForFileType(QString const& extension) = 0;

    // Whether the URL names a web page (http or https), which is what the program hands to the
    // browser from text it did not write itself (links of transcripts, servers and peers).
    static bool isWebPage(QUrl const& url);

    // The desktop's workspace unless a replacement was set; setShared(nullptr) restores it.
    static Workspace& shared();
    static void setShared(Workspace* replacement);
    // The desktop's workspace over another opener program than "xdg-open" (for tests).
    static std::unique_ptr<Workspace> desktop(QString const& opener);

    // Called on the thread that asked, with each address that the opener did not open (it could
    // not start, or ended with a failure); without a handler such a failure is only logged.
    using UnopenedHandler = std::function<void(QUrl const& url)>;
    static void setUnopenedHandler(UnopenedHandler handler);
    static void reportUnopened(QUrl const& url);
};

// Records every request and answers as told, instead of opening anything.
class RecordingWorkspace : public Workspace {
public:
    struct Request {
        QString action;  // "openUrl", "openFile", "moveToTrash", "showInFileManager", "iconForFile", "iconForFileType"
        QString target;
        bool operator==(Request const&) const = default;
    };

    bool openUrl(QUrl const& url) override { return record(QStringLiteral("openUrl"), url.toString()); }
    bool openFile(QString const& path) override { return record(QStringLiteral("openFile"), path); }
    bool moveToTrash(QString const& path, QString* error = nullptr) override
    {
        if (!succeeds && error)
            *error = QStringLiteral("refused by the test");
        return record(QStringLiteral("moveToTrash"), path);
    }
    bool showInFileManager(QString const& path) override { return record(QStringLiteral("showInFileManager"), path); }
    QIcon iconForFile(QString const& path) override
    {
        record(QStringLiteral("iconForFile"), path);
        return icon;
    }
    QIcon iconForFileType(QString const& extension) override
    {
        record(QStringLiteral("iconForFileType"), extension);
        return icon;
    }

    QList<Request> requests;
    bool succeeds = true;
    QIcon icon;  // the answer to every icon request

private:
    bool record(QString const& action, QString const& target)
    {
        requests.append({action, target});
        return succeeds;
    }
};

} // namespace platform::desktop
