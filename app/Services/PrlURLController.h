#pragma once
// The program's URL scheme: links ("kalor:<command>?<parameters>") reach the controller from the
// program's arguments and from a later start through the single-instance hand-over. They wait
// while signed out (the newest few, a sign-in attempted) and run once the sign-in succeeds: open
// conversations, texts, files to send, friends to add, a custom status, chat rooms, windows, a
// display picture to download, and calls, which the user confirms first. The scheme's default
// handler is the program's desktop file. Main thread only.

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

#include "app/Users/PrlUser.h"

class PrlService;
namespace platform::desktop {
class SingleInstance;
}
namespace platform::urlloading {
class UrlLoader;
class UrlLoad;
}

class PrlURLController {
public:
    // Links kept while signed out; older ones are dropped.
    static constexpr int largestQueue = 16;
    // A display picture's download.
    static constexpr qint64 largestPicture = 4 * 1024 * 1024;
    static constexpr std::chrono::seconds pictureTimeLimit{30};

    struct Command {
        QString name;                  // in lower case
        QMap<QString, QString> values; // a value without a key is under "default"
    };
    // The command of a link of the scheme: nothing for another scheme, no command or not exactly
    // one "?".
    static std::optional<Command> parse(QUrl const& url);

    // Over the shared bridge, observing the sign-in.
    static PrlURLController& sharedController();
    explicit PrlURLController(PrlService& service);
    ~PrlURLController();
    PrlURLController(PrlURLController const&) = delete;
    PrlURLController& operator=(PrlURLController const&) = delete;

    // A link as received (arguments, hand-over): run now when signed in, else kept and, unless a
    // sign-in is under way already, a sign-in attempted.
    void receiveURL(QString const& text);
    // The links of the scheme among a start's arguments, received in order.
    void receiveArguments(QStringList const& arguments);
    // Receives the links that later starts hand over to the running program.
    void listenTo(platform::desktop::SingleInstance& instance);
    QStringList queuedURLs() const { return m_urlQueue; }
    // Runs the kept links in order, then forgets them.
    void processURLQueue();
    // Runs one link; a link of another scheme is opened by the desktop.
    void handleURL(QUrl const& url);

    // The "im" link's step, which the friend list's rows take too: the conversation with the user
    // as the identity (the default one when null) opened or brought to the front, its input set
    // to the text unless null.
    static void openConversation(PrlUserPtr const& user, PrlUserPtr const& asIdentity, QString const& text);
    // The "sendfile" link's step, which the friend list's menu takes too: the conversation with the
    // user opened, and its panel of files to send shown.
    static void sendFilesTo(PrlUserPtr const& user);

    // The desktop files that handle the scheme, the default one, the program's own.
    static QStringList urlHandlers();
    static QString defaultURLHandler();
    static QString selfURLHandler();
    static bool isDefaultURLHandler();
    // Writes the program's desktop file for the program and makes it the default handler.
    static bool setURLHandler(QString const& programPath);
    // The same by desktop file path, for choosing among the handlers: the files, the default's
    // file (empty when there is none), the program's own file (where setURLHandler writes it),
    // and making a file the default (the program's own is written afresh for the program).
    static QStringList urlHandlerFiles();
    static QString defaultURLHandlerFile();
    static QString selfURLHandlerFile();
    static bool setURLHandlerFile(QString const& path, QString const& programPath);

    // Where display pictures are stored (the pictures folder's "Orvane! Display Images" unless set).
    void setPicturesFolder(QString const& folder) { m_picturesFolder = folder; }
    QString picturesFolder() const;
    // Whether a picture download runs.
    bool isDownloading() const { return !m_download.isNull(); }

private:
    void run(Command const& command);
    PrlUserPtr chooseUser(QString const& userID, int cloudType, QString const& pickerTitle);
    PrlUserPtr ownIdentity(QString const& text);
    // Places the call once the user confirmed it.
    void call(PrlIdentityPtr const& target, QString const& name);
    void callPhone(QString const& number);
    void downloadDisplayImage(QString const& address);
    void storeDisplayImage(QUrl const& url, QByteArray const& data);
    void downloadFailed();

    PrlService& m_service;
    QStringList m_urlQueue;
    QString m_picturesFolder;
    std::unique_ptr<platform::urlloading::UrlLoader> m_loader;
    QPointer<platform::urlloading::UrlLoad> m_download;
};
