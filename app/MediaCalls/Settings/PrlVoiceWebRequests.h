#pragma once
// The request cycle of the voice web service's settings pages: one request at a time, each with
// the account's login cookies and no cookie store, a reload that ignores caches, redirects only
// to https inside the service's domain and a body of at most 1 MiB. A change is prepared first
// and sent once a fresh crumb has been fetched. The answer documents are XML with a "response"
// root, read with network access and entity expansion off.
//
// The login cookies and crumbs are credentials: nothing here writes them anywhere but into the
// requests.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include "app/Users/PrlAppUser.h"
#include "platform/urlloading/UrlLoader.h"

// An element of an answer document: its name, attributes, text and child elements.
struct PrlVoiceWebElement {
    QString name;
    QHash<QString, QString> attributes;
    QString text;
    QList<PrlVoiceWebElement> children;
};

// A "response" document: its "result" (−1 when missing, 0 when it is no number) and children.
struct PrlVoiceWebAnswer {
    int result = -1;
    QList<PrlVoiceWebElement> children;
};

class PrlVoiceWebRequests {
public:
    static constexpr qint64 largestAnswer = 1024 * 1024;
    static QString const noCrumb;

    // Called with the body of each finished request; not after a failure or a cancel.
    using AnswerHandler = std::function<void(QByteArray const& body)>;

    // On the given loader, or one of its own.
    PrlVoiceWebRequests(PrlAppUser const& user, AnswerHandler answer, platform::urlloading::UrlLoader* loader = nullptr);
    ~PrlVoiceWebRequests();
    PrlVoiceWebRequests(PrlVoiceWebRequests const&) = delete;
    PrlVoiceWebRequests& operator=(PrlVoiceWebRequests const&) = delete;

    // The address that the "URLs" table gives for the built-in one.
    static QUrl address(QString const& builtIn);
    // A GET of the address, configured as every request of the service.
    platform::urlloading::UrlRequest request(QUrl const& url) const;

    // Cancels what runs and drops a prepared change.
    void clear();
    // Starts a request in place of the running one.
    void start(platform::urlloading::UrlRequest const& request);
    // Clears, keeps the change as a form POST and fetches the crumb with the GET.
    void prepareChange(platform::urlloading::UrlRequest change, platform::urlloading::UrlRequest const& crumbFetch);
    bool hasPreparedChange() const { return m_nextRequest.has_value(); }
    // Sends the prepared change with that form body.
    void sendPreparedChange(QString const& form);
    bool isRunning() const { return !m_connection.isNull(); }

    // "name=value&..." with every value percent-escaped in UTF-8.
    static QString form(QList<std::pair<QString, QString>> const& fields);
    // The document of a UTF-8 body with a "response" root; none for anything else. A missing or
    // negative result is posted as the error notification, with the result as its object.
    static std::optional<PrlVoiceWebAnswer> parse(QByteArray const& body, QString const& errorNotification);

private:
    PrlAppUser const& m_user;
    AnswerHandler const m_answer;
    std::unique_ptr<platform::urlloading::UrlLoader> m_ownLoader;
    platform::urlloading::UrlLoader* m_loader;
    QPointer<platform::urlloading::UrlLoad> m_connection;
    std::optional<platform::urlloading::UrlRequest> m_nextRequest;
};

// The process's one controller of a kind, for the current account, made on first use;
// dispose() releases it and the next use makes a new one.
template <typename Controller>
class PrlSharedVoiceWebController {
public:
    static Controller& sharedController()
    {
        std::unique_ptr<Controller>& controller = instance();
        if (!controller)
            controller = std::make_unique<Controller>(PrlAppUser::currentAppUser());
        return *controller;
    }
    static void dispose() { instance().reset(); }

private:
    static std::unique_ptr<Controller>& instance()
    {
        static std::unique_ptr<Controller> controller;
        return controller;
    }
};
