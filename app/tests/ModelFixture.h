#pragma once
// A preference store on a scratch folder, a registry and an account over it, a fake protocol
// bridge, and a log of the notifications the model posts.

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <utility>

#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlKeyChain.h"
#include "app/Services/PrlServiceRequests.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/testing/ScratchFolder.h"

// Login tokens in memory, by account name.
struct MemoryKeyChain : PrlKeyChain {
    QMap<QString, QString> tokens;
    QString tokenForUserName(QString const& name) override { return tokens.value(name); }
    bool setToken(QString const& token, QString const& name) override
    {
        tokens.insert(name, token);
        return true;
    }
    bool removeTokenForUserName(QString const& name) override { return tokens.remove(name), true; }
};

// Records the requests; accepts status and invisibility changes while `online`.
struct FakeService : PrlServiceRequests {
    bool online = true;
    QStringList requests;
    bool changeStatus(PrlStatus const& status) override
    {
        requests << QStringLiteral("status %1").arg(status.statusCode());
        return online;
    }
    bool setInvisibility(bool invisible) override
    {
        requests << QStringLiteral("invisible %1").arg(invisible);
        return online;
    }
    void addUsersToInvisibleList(Users const& users, PrlUserPtr const& as) override { record("+invisible", users, as); }
    void addUsersToVisibleList(Users const& users, PrlUserPtr const& as) override { record("+visible", users, as); }
    void removeUsersFromInvisibleList(Users const& users, PrlUserPtr const& as) override { record("-invisible", users, as); }
    void removeUsersFromVisibleList(Users const& users, PrlUserPtr const& as) override { record("-visible", users, as); }
    TransferCancel cancelOutcome = TransferCancel::Refused;
    TransferCancel cancelFileTransfer(QString const& session) override
    {
        requests << "cancel " + session;
        return cancelOutcome;
    }
    void record(char const* what, Users const& users, PrlUserPtr const& as)
    {
        QStringList ids;
        for (PrlUserPtr const& user : users)
            ids << user->userID();
        requests << QStringLiteral("%1 %2 as %3").arg(what, ids.join(','), as ? as->userID() : QStringLiteral("-"));
    }
};

struct ModelFixture {
    ModelFixture()
    {
        PrlServiceRequests::setShared(&service);
        appframe::NotificationCenter::defaultCenter().addObserver(this, {}, {}, [this](appframe::Notification const& n) {
            static QStringList const accountNames{kAppUserStatusChangedNotification, kAppUserInvisibilityChangedNotification,
                                                  kPrlMobilePhone, kPrlGoMobileOnExit};
            if (n.name.startsWith(QLatin1String("UC")) || accountNames.contains(n.name))
                posted << n.name + (n.object.isValid() ? QStringLiteral(" ") + describe(n.object) : QString()) +
                              (n.userInfo.isEmpty() ? QString() : QStringLiteral(" +info"));
        });
    }
    ~ModelFixture()
    {
        appframe::NotificationCenter::defaultCenter().removeObserver(this);
        PrlServiceRequests::setShared(nullptr);
    }
    static QString describe(QVariant const& object)
    {
        if (auto const user = object.value<PrlUserPtr>())
            return user->userID();
        if (object.metaType() == QMetaType::fromType<PrlStatus>())
            return QString::number(object.value<PrlStatus>().statusCode());
        return object.toString();
    }
    QStringList takePosted() { return std::exchange(posted, {}); }
    // Posts the notification and returns what this fixture's registry announced in answer. The
    // process-wide registry and account, which an earlier test of the process may have made,
    // observe the same notifications: the registry holds back its announcements meanwhile, and
    // the account's (not the registry's "UC" names) are left out.
    QStringList postForRegistry(QString const& name)
    {
        PrlUserController& shared = PrlUserController::sharedController();
        QStringList const before = takePosted();
        shared.setSendNotifications(false);
        appframe::NotificationCenter::defaultCenter().post(name);
        QStringList const answer = takePosted().filter(QRegularExpression(QStringLiteral("^UC")));
        shared.setSendNotifications(true);  // may announce what it held back
        posted = before;
        return answer;
    }

    ScratchFolder scratch;
    bool const resourcesMade = QDir().mkpath(scratch.path("Resources")) &&
                               appframe::writePlistFile(scratch.path("Resources/Info.plist"),
                                                        QVariantMap{{"CFBundleIdentifier", "net.parlane.Parlane"}});
    appframe::UserDefaults standard{"net.parlane.Standard", platform::preferences::PreferenceStore(scratch.path("Preferences").toStdString())};
    appframe::Bundle bundle{scratch.path("Resources")};
    PrlPreferences prefs{standard, bundle};
    PrlUserController registry{prefs};
    FakeService service;
    QStringList posted;
};
