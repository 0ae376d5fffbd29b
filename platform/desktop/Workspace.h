#pragma once
// The desktop's workspace: opening a URL in the default browser or with the handler of its
// scheme, opening a file with its application (both through xdg-open), and moving a file to the
// trash (the freedesktop trash of the file's volume). The application calls `Workspace::shared()`;
// a test puts a recorder in its place.

#include <QList>
#include <QString>
#include <QUrl>

namespace platform::desktop {

class Workspace {
public:
    virtual ~Workspace() = default;

    // True when the opener started.
    virtual bool openUrl(QUrl const& url) = 0;
    virtual bool openFile(QString const& path) = 0;
    // False, with the reason, when the file could not be moved.
    virtual bool moveToTrash(QString const& path, QString* error = nullptr) = 0;

    // The desktop's workspace unless a replacement was set; setShared(nullptr) restores it.
    static Workspace& shared();
    static void setShared(Workspace* replacement);
};

// Records every request and answers as told, instead of opening anything.
class RecordingWorkspace : public Workspace {
public:
    struct Request {
        QString action;  // "openUrl", "openFile", "moveToTrash"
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

    QList<Request> requests;
    bool succeeds = true;

private:
    bool record(QString const& action, QString const& target)
    {
        requests.append({action, target});
        return succeeds;
    }
};

} // namespace platform::desktop
