#pragma once
// The program as a process on a profile of its own: HOME and the XDG folders in a scratch folder,
// the offscreen platform and no session bus; the profile may hold alice's account, set to sign in
// automatically with a saved token against a loopback service and a login service whose authority
// it trusts. The program logs the friend list's rows as they land (parlane.friendlist, debug) to
// its log, which the profile reads.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlSecretKeyChain.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/secrets/SecretStore.h"

struct ProgramProfile {
    explicit ProgramProfile(QString programPath) : program(std::move(programPath)) {}

    QString const program;
    QTemporaryDir folder;
    // The program's logging rules: the friend list's rows by default.
    QString logRules = QStringLiteral("parlane.friendlist.debug=true");

    QString path(QString const& name = {}) const { return name.isEmpty() ? folder.path() : folder.filePath(name); }
    QString preferencesFile() const { return path(QStringLiteral("config/Parlane/Preferences/net.parlane.Parlane.plist")); }
    QString networkLog() const { return path(QStringLiteral("state/Parlane/Logs/prl_network.log")); }
    QString programLog() const { return path(QStringLiteral("state/Parlane/Logs/Parlane.log")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), path(QStringLiteral("state")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), logRules);
        env.remove(QStringLiteral("PARLANE_RESOURCES"));
        // Where nothing listens: with no address at all, the bus library would try to start a bus.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + path(QStringLiteral("no-bus")));
        return env;
    }

    // Starts the program on the profile, its folders made first (the runtime folder private) and
    // the log of an earlier start gone, so that what is read from the log is this start's.
    bool start(QProcess& process, QStringList const& arguments = {}) const
    {
        QFile::remove(programLog());
        m_logRead = 0;
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (char const* name : {"home", "config", "state", "data", "cache", "run"})
            QDir(path()).mkpath(QString::fromLatin1(name));
        QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        handleLinks();
        process.setProcessEnvironment(environment());
        process.start(program, arguments);
        return process.waitForStarted(10000);
    }

    // The program handles its links on the profile, as after "Set Default" at a first launch, so
    // that the first launch asks nothing.
    void handleLinks() const
    {
        QDir(path()).mkpath(QStringLiteral("data/applications"));
        QFile entry(path(QStringLiteral("data/applications/net.parlane.Parlane.desktop")));
        QFile list(path(QStringLiteral("data/applications/mimeapps.list")));  // the config folder stays untouched
        if (entry.exists() || !entry.open(QIODevice::WriteOnly) || !list.open(QIODevice::WriteOnly))
            return;
        entry.write("[Desktop Entry]\nType=Application\nName=Parlane\nExec=" + program.toUtf8() +
                    " %U\nMimeType=x-scheme-handler/kalor;\n");
        list.write("[Default Applications]\nx-scheme-handler/kalor=net.parlane.Parlane.desktop\n");
    }

    // alice, set to sign in automatically with a saved token against the loopback service at the
    // port and the login service at the host, whose authority (a PEM file) the program trusts;
    // offline friends shown. False when the token could not be stored.
    bool makeSignInProfile(int servicePort, QString const& loginHost, QString const& authorityFile) const
    {
        appframe::UserDefaults defaults(QStringLiteral("net.parlane.Parlane"),
                                        platform::preferences::PreferenceStore(path(QStringLiteral("config/Parlane/Preferences")).toStdString()));
        appframe::Bundle bundle(QFileInfo(program).dir().filePath(QStringLiteral("../share/Parlane")));
        PrlPreferences prefs(defaults, bundle);
        PrlUserPtr const alice = PrlUser::initWithID(QStringLiteral("alice"), 0);
        prefs.setDefaultConnectionServer(QStringLiteral("127.0.0.1"));
        prefs.setObject(servicePort, kPrlPrefKey_DefaultCSPort, prefs.appDomain());
        prefs.setDefaultLoginServer(loginHost);
        prefs.setObject(authorityFile, QStringLiteral("TrustedCertificatesFile"), prefs.appDomain());
        prefs.setAutoConnectUser(alice);
        prefs.setCurrentUser(alice);
        prefs.setShowOfflineFriends(true);
        prefs.setSaveAccountInfo(true, alice);
        prefs.setLogLevel(QStringLiteral("info"));
        std::unique_ptr<platform::secrets::SecretStore> const secrets =
            platform::secrets::SecretStore::file(path(QStringLiteral("data/Parlane/Secrets")));
        return PrlSecretKeyChain(*secrets).setToken(QStringLiteral("saved-token"), QStringLiteral("alice"));
    }

    // The rows of the friend list that the program last logged as landed in the window, from the
    // lines it logged since the last call; empty when none came. Each line is handed to `echo`
    // when one is given.
    template <typename Echo>
    QString shownFriendList(Echo const& echo) const
    {
        static QString const marker = QStringLiteral("friend list shows: ");
        QString last;
        QFile log(programLog());
        if (!log.open(QIODevice::ReadOnly) || !log.seek(m_logRead))
            return last;
        while (!log.atEnd()) {
            QByteArray const read = log.readLine();
            if (!read.endsWith('\n'))  // the rest of the line is still being written
                break;
            m_logRead += read.size();
            QString const line = QString::fromUtf8(read).trimmed();
            echo(line);
            if (line.contains(marker))
                last = line.section(marker, 1);
        }
        return last;
    }
    QString shownFriendList() const
    {
        return shownFriendList([](QString const&) {});
    }

private:
    mutable qint64 m_logRead = 0;  // how far the log is read
};
