#pragma once
// Content-feed tests: the cache folder and the preferences in a scratch folder, the bundle's
// signing-key record from a signer of the test's own, and signed feed elements.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <optional>

#include "app/ContentFeeds/PrlContentCache.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "testing/ContentFeedServer.h"
#include "testing/SmallFileSystem.h"

#define REQUIRE_SIGNER()                                   \
    if (!ContentFeedFixture::signer())                     \
    GTEST_SKIP() << "python3 or openssl missing"

struct ContentFeedFixture {
    ContentFeedFixture()
    {
        qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", cacheHome.path("config").toUtf8());
        qputenv("XDG_DATA_HOME", cacheHome.path("data").toUtf8());
        QDir().mkpath(resources());
        if (signer())
            QFile::copy(QString::fromStdString(signer()->keyFolder()) + QStringLiteral("/ContentSigningKey.bin"),
                        resources() + QStringLiteral("/ContentSigningKey.bin"));
        // The build tree stages the program's own web addresses; a test starts from the built-in
        // ones and takes the shipped table with useShippedStrings.
        writeStrings(QStringLiteral("URLs"), {});
    }
    QString resources() const { return cacheHome.path(QStringLiteral("Resources")); }
    // A strings table of the bundle overlay ("Localizable", "URLs").
    void writeStrings(QString const& table, QString const& lines) const
    {
        QFile file(resources() + QLatin1Char('/') + table + QStringLiteral(".strings"));
        if (file.open(QIODevice::WriteOnly))
            file.write(lines.toUtf8());
        appframe::Bundle::main().setOverlayFolder(resources());  // drops the tables read so far
    }
    // The application's own strings table of that name, in the overlay.
    void useShippedStrings(QString const& table) const
    {
        QString const shipped = QStringLiteral(PARLANE_SOURCE_ROOT "/app/Resources/en.lproj/") + table + QStringLiteral(".strings");
        QFile file(shipped);
        writeStrings(table, file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    }
    ~ContentFeedFixture()
    {
        PrlContentCache::finishWrites();  // before the folder goes
        if (smallCacheFolder)
            qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());  // a folder that can be made again
        appframe::Bundle::main().setOverlayFolder({});
    }

    // One key pair per test program, whose folder goes when the program ends; null when it
    // cannot be made.
    static peer_test::ContentSigner* signer()
    {
        static peer_test::ContentSigner made;
        static bool const started = made.start();
        return started ? &made : nullptr;
    }
    // A signed element of that name and content, with its own "time" when one is given.
    static QString signedElement(QString const& name, QString const& children, QString const& time = {})
    {
        QString const timeAttribute = time.isEmpty() ? QString() : QStringLiteral(" time=\"%1\"").arg(time);
        QString const text = QStringLiteral("<%1%2>%3</%1>").arg(name, timeAttribute, children);
        return QString::fromStdString(signer()->signXml(text.toStdString()));
    }
    static QString signedServers(QString const& children, QString const& time = {})
    {
        return signedElement(QStringLiteral("servers"), children, time);
    }
    static QString envelope(QString const& children, QString const& time = {})
    {
        QString const timeAttribute = time.isEmpty() ? QString() : QStringLiteral(" time=\"%1\"").arg(time);
        return QStringLiteral("<content%1>%2</content>").arg(timeAttribute, children);
    }
    static NyxSharedPtr<NyxXMLNode> firstChild(QString const& text) { return PrlContent::parse(text)->childAtIndex(0); }

    // Puts the cache folder on a small file system of the test's own, which it can fill or make
    // read-only; false (the reason in smallCacheFolder->refusal()) where none may be mounted.
    bool useSmallCacheFolder()
    {
        smallCacheFolder.emplace();
        if (!smallCacheFolder->mounted())
            return false;
        qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(smallCacheFolder->root()));
        return true;
    }

    ScratchFolder cacheHome;
    std::optional<parlane_test::SmallFileSystem> smallCacheFolder;  // goes after the writes land
};
