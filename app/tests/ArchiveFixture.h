#pragma once
// An archive store in a scratch home, written by the discussions' own writer, for the archive's
// tests.

#include <QDateTime>
#include <QDir>
#include <QFile>

#include "app/Conversations/Model/PrlArchiveUser.h"
#include "app/Conversations/Model/PrlDiscussionArchive.h"
#include "app/tests/DiscussionFixture.h"

// 5 March 2007, 14:07:00 UTC and a few seconds later (the same minute).
inline qint64 const firstMinute = 1173103620;

class MessageArchiveTest : public DiscussionFixture {
protected:
    MessageArchiveTest() { account.setPrimaryUser(me); }

    QString accountFolder() const { return archive.accountFolder(); }
    QString peerFolder(PrlUserPtr const& peer) const { return QDir(accountFolder()).filePath(peer->identity()->fileStringValue()); }

    // A conversation with the peer written by the discussion's own writer: one message per text,
    // a second apart from `time`.
    std::shared_ptr<PrlConversation> archived(PrlUserPtr const& peer, QStringList const& texts, qint64 time = firstMinute)
    {
        auto const conversation = conversationWith(peer);
        for (QString const& text : texts)
            conversation->addNewIncomingMessage(incoming(peer, text, time++));
        archive.flush();
        return conversation;
    }

    static void writeFile(QString const& path, QByteArray const& data = "not an archive")
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // The file as if written an hour ago, before any commit of the test's index.
    static void agePast(QString const& path)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    }

    static QStringList pathsOf(QList<PrlDiscussionArchivePtr> const& entries)
    {
        QStringList paths;
        for (PrlDiscussionArchivePtr const& entry : entries)
            paths << QFileInfo(entry->archiveFileName()).fileName();
        return paths;
    }

    PrlUserPtr anna = user(QStringLiteral("anna"));
    PrlUserPtr bert = user(QStringLiteral("bert"), 2);
};

class LoadedArchiveTest : public MessageArchiveTest {
protected:
    void load()
    {
        archive.startLoading();
        archive.waitForLoading();
        ASSERT_FALSE(archive.isLoading());
    }
    // How many discussions of All Users a search finds; -1 when it gives no results.
    qsizetype foundInAll(QString const& words)
    {
        archive.setSelectedUser(&archive.allUsers());
        archive.searchChanged(words);
        return archive.searchResults() ? archive.searchResults()->size() : -1;
    }
    PrlArchiveUser* userNamed(QString const& name)
    {
        for (PrlArchiveUser* listed : archive.users())
            if (listed->displayName() == name)
                return listed;
        return nullptr;
    }
};
