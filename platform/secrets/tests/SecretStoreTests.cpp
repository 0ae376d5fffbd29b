// The secret store on both backends: the Secret Service of a gnome-keyring-daemon on a private
// session bus (secrets component, unlocked with a test password), and the encrypted file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "platform/appframe/FileReplacement.h"
#include "platform/appframe/UserDefaults.h"
#include "platform/appframe/testing/AppTesting.h"
#include "platform/appframe/testing/PrivateBus.h"
#include "platform/appframe/testing/ScratchFolder.h"
#include "platform/secrets/SecretStore.h"
#include "testing/secrets/Keyring.h"

using namespace platform::secrets;
using secrets_test::Keyring;

namespace {

// A program's standard output, run to its end within a bound; nullopt when it failed.
std::optional<QString> outputOf(QString const& program, QStringList const& arguments, QByteArray const& input = {})
{
    QProcess process;
    // The arguments are UTF-8, which a tool of the C locale (a minimal machine's) would refuse.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Starting and finishing each have their own limit of ten seconds.
    if (!process.waitForStarted(10000))
        return std::nullopt;
    process.write(input);
    // Closing the channel gives the program its end of input; one that reads a secret from
    // standard input, as "secret-tool store" does, would otherwise wait until the time limit.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(process.readAllStandardOutput());
}

enum class Backend { SecretService, File };

// Runs each TEST_P once per backend, so both are held to the same contract. The file case returns
// early from SetUp and needs no keyring daemon.
class SecretStoreBackends : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam() == Backend::File) {
            store = SecretStore::file(m_scratch.path("Secrets"));
            return;
        }
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests can
        // use the store without a null check.
        if (!keyring.start())
            GTEST_SKIP() << "no gnome-keyring-daemon (Debian package gnome-keyring) on a private bus";
        store = SecretStore::secretService();
        ASSERT_TRUE(store);
    }

    // Members are destroyed in reverse order: the store goes first, while the keyring and the
    // scratch folder it works on still exist.
    ScratchFolder m_scratch;
    Keyring keyring;
    std::unique_ptr<SecretStore> store;
};

TEST_P(SecretStoreBackends, SavesReadsReplacesAndRemovesTokens)
{
    QString const service = QStringLiteral("Parlane");
    struct Case {
        QString account;
        QString token;
    };
    // The last case sends text beyond ASCII, an emoji, quotes and a backslash through the backend,
    // in the account as well as in the token.
    Case const cases[] = {
        {QStringLiteral("anna"), QStringLiteral("token-1")},
        {QStringLiteral("bert"), QStringLiteral("other token")},
        {QStringLiteral("jörg 東京"), QStringLiteral("tök€n 🙂 \"quoted\" \\ end")},
    };
    for (auto const& c : cases)
        ASSERT_TRUE(store->save(service, c.account, c.token).ok()) << c.account.toStdString();
    // Reading starts only after all the saves, so an account that overwrote another one would show
    // up here.
    for (auto const& c : cases) {
        auto const read = store->read(service, c.account);
        ASSERT_TRUE(read.ok()) << read.error.toStdString();
        EXPECT_EQ(read.value, c.token) << "accounts stay apart";
    }

    // Saves "anna" a second time: the read has to give "token-2", not the first token.
    ASSERT_TRUE(store->save(service, QStringLiteral("anna"), QStringLiteral("token-2")).ok());
    EXPECT_EQ(store->read(service, QStringLiteral("anna")).value, QStringLiteral("token-2"));
    EXPECT_FALSE(store->read(QStringLiteral("another program"), QStringLiteral("anna")).value)
        << "the service is part of the item's name";

    ASSERT_TRUE(store->remove(service, QStringLiteral("anna")).ok());
    // After the removal the read must be a success without a value, which is how a missing item
    // differs from a failed read. The token of "bert" must survive it.
    auto const removed = store->read(service, QStringLiteral("anna"));
    EXPECT_TRUE(removed.ok());
    EXPECT_FALSE(removed.value);
    EXPECT_EQ(store->read(service, QStringLiteral("bert")).value, QStringLiteral("other token"));
    EXPECT_TRUE(store->remove(service, QStringLiteral("never saved")).ok());
}

TEST_P(SecretStoreBackends, FindsInternetPasswordsByHost)
{
    Credentials const saved{QStringLiteral("proxy user"), QStringLiteral("pässword")};
    ASSERT_TRUE(store->saveInternetPassword(QStringLiteral("proxy.example"), saved).ok());
    auto const found = store->internetPassword(QStringLiteral("proxy.example"));
    ASSERT_TRUE(found.ok() && found.value);
    EXPECT_EQ(found.value->userName, saved.userName);
    EXPECT_EQ(found.value->password, saved.password);
    // A host that was never saved is a success without a value, as with tokens.
    auto const missing = store->internetPassword(QStringLiteral("other.example"));
    EXPECT_TRUE(missing.ok());
    EXPECT_FALSE(missing.value);
}

// With the empty prefix the tests are named after the fixture, with the backend at the end, as in
// "SecretStoreBackends.FindsInternetPasswordsByHost/File".
INSTANTIATE_TEST_SUITE_P(, SecretStoreBackends, ::testing::Values(Backend::SecretService, Backend::File),
                         [](auto const& info) { return info.param == Backend::File ? "File" : "SecretService"; });

// For what only a real Secret Service can show: agreement with another client, a locked
// collection, and the choice between the backends. The tests are skipped where the keyring cannot
// start.
class SecretServiceStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!keyring.start())
            GTEST_SKIP() << "no gnome-keyring-daemon (Debian package gnome-keyring) on a private bus";
        store = SecretStore::secretService();
        ASSERT_TRUE(store);
    }

    Keyring keyring;
    std::unique_ptr<SecretStore> store;
};

// Checks the stored form in both directions: secret-tool reads an item the store wrote, then the
// store reads an item secret-tool wrote.
TEST_F(SecretServiceStore, ItemsAgreeWithSecretTool)
{
    if (QStandardPaths::findExecutable("secret-tool").isEmpty())
        GTEST_SKIP() << "secret-tool (Debian package libsecret-tools) is not installed";
    ASSERT_TRUE(store->save(QStringLiteral("Parlane"), QStringLiteral("anna"), QStringLiteral("tök€n")).ok());
    // The tool is given just the two attributes, so the test breaks if their names or the encoding
    // of the secret change. The comparison is exact, down to a trailing newline.
    EXPECT_EQ(outputOf(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("service"),
                                                       QStringLiteral("Parlane"), QStringLiteral("account"),
                                                       QStringLiteral("anna")}),
              QStringLiteral("tök€n"));

    // An internet password that another program stored, labelled with the host.
    ASSERT_TRUE(outputOf(QStringLiteral("secret-tool"),
                         {QStringLiteral("store"), QStringLiteral("--label=proxy.example"), QStringLiteral("server"),
                          QStringLiteral("proxy.example"), QStringLiteral("user"), QStringLiteral("jörg")},
                         QByteArrayLiteral("s3cret")));
    // The store finds the item although it was not written under the store's own schema name,
    // which is what networkSchema's flag is for.
    auto const found = store->internetPassword(QStringLiteral("proxy.example"));
    ASSERT_TRUE(found.ok() && found.value) << found.error.toStdString();
    EXPECT_EQ(found.value->userName, QStringLiteral("jörg"));
    EXPECT_EQ(found.value->password, QStringLiteral("s3cret"));
}

// The token is saved while the collection is open and read after it is locked, so the item
// certainly exists. Reporting it as not stored would mislead the caller; the read has to fail and
// carry no value.
TEST_F(SecretServiceStore, LockedCollectionIsAFailureNotAMissingItem)
{
    ASSERT_TRUE(store->save(QStringLiteral("Parlane"), QStringLiteral("anna"), QStringLiteral("token")).ok());
    ASSERT_TRUE(keyring.lockDefaultCollection());

    auto const read = store->read(QStringLiteral("Parlane"), QStringLiteral("anna"));
    EXPECT_FALSE(read.ok());
    EXPECT_FALSE(read.value);
    // Writing to the locked collection has to fail as well. The token is a distinctive text, so
    // finding it in the error could not be a coincidence.
    auto const saved = store->save(QStringLiteral("Parlane"), QStringLiteral("bert"), QStringLiteral("token-xyz"));
    EXPECT_FALSE(saved.ok());
    EXPECT_FALSE(saved.error.contains(QStringLiteral("token-xyz"))) << "no secret in an error text";
}

TEST_F(SecretServiceStore, FileSettingKeepsThePrivateProfileOffTheKeyring)
{
    ScratchFolder config;
    // Has to come before the UserDefaults object is made, so that the test's settings are looked
    // up in the scratch folder and not in the user's own configuration.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    appframe::UserDefaults defaults(QStringLiteral("net.parlane.Parlane"));
    // Nothing is set yet, so choose() takes the keyring started in SetUp. Once "file" is
    // registered, the same call must pass over that keyring although it still answers.
    EXPECT_EQ(SecretStore::choose(defaults)->backendName(), QStringLiteral("secret service"));
    defaults.registerDefaults({{QStringLiteral("SecretStoreBackend"), QStringLiteral("file")}});
    EXPECT_EQ(SecretStore::choose(defaults)->backendName(), QStringLiteral("file"));
}

// Works on the files directly and needs no session bus. Several tests open a second store object
// on the same folder to prove that what they read comes from the disk.
class SecretFileStore : public ::testing::Test {
protected:
    QString folder() const { return m_scratch.path("Parlane/Secrets"); }
    static int modeOf(QString const& path)
    {
        struct stat status {};
        // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits,
        // so a folder of mode 040700 gives 0700. The -1 for a path that cannot be read equals no
        // mode, and the comparison fails.
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
    }
    static QByteArray contentOf(QString const& path)
    {
        QFile file(path);
        // A missing file and an empty one both give an empty array; where the difference matters,
        // a test also has to ask whether the file exists.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    ScratchFolder m_scratch;
};

TEST_F(SecretFileStore, KeepsItsFilesPrivateAndEncrypted)
{
    auto const store = SecretStore::file(folder());
    ASSERT_TRUE(store->save(QStringLiteral("Parlane"), QStringLiteral("anna"), QStringLiteral("plain-token")).ok());
    EXPECT_EQ(modeOf(folder()), 0700);
    EXPECT_EQ(modeOf(folder() + QStringLiteral("/secrets")), 0600);
    EXPECT_EQ(modeOf(folder() + QStringLiteral("/key")), 0600);
    QByteArray const data = contentOf(folder() + QStringLiteral("/secrets"));
    // Neither the token nor the account name may be readable in the file, so the names of the
    // items are sealed too.
    EXPECT_FALSE(data.contains("plain-token"));
    EXPECT_FALSE(data.contains("anna"));
    EXPECT_EQ(SecretStore::file(folder())->read(QStringLiteral("Parlane"), QStringLiteral("anna")).value,
              QStringLiteral("plain-token"))
        << "a new store object reads what an earlier one wrote";
}

TEST_F(SecretFileStore, RefusesDamagedOrForeignFilesAndKeepsThem)
{
    ScratchFolder other;
    // A second store in its own folder yields a file that is well formed but was sealed with a
    // different key.
    auto const stranger = SecretStore::file(other.path("Secrets"));
    ASSERT_TRUE(stranger->save(QStringLiteral("Parlane"), QStringLiteral("x"), QStringLiteral("y")).ok());
    QByteArray const foreign = contentOf(other.path("Secrets/secrets"));

    auto const store = SecretStore::file(folder());
    ASSERT_TRUE(store->save(QStringLiteral("Parlane"), QStringLiteral("anna"), QStringLiteral("token")).ok());
    QByteArray const good = contentOf(folder() + QStringLiteral("/secrets"));

    struct Case {
        char const* name;
        QByteArray content;
    };
    // The damaged versions derive from a good file: one loses its last byte, another has the
    // lowest bit of byte 30 flipped, which turns 0x41 into 0x40, for example. The flip works on a
    // copy, so "good" itself stays intact.
    Case const cases[] = {
        {"truncated", good.left(good.size() - 1)},
        {"cut to its header", good.left(20)},
        {"one bit changed", QByteArray(good).replace(30, 1, QByteArray(1, char(good[30] ^ 1)))},
        {"another store's file", foreign},
        {"not a secret file", QByteArrayLiteral("<plist>hello</plist>")},
    };
    QString const path = folder() + QStringLiteral("/secrets");
    // The same store object serves every case, after it has already saved successfully. It must
    // notice the exchanged file on each call and not answer from what it knew before.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(c.content) == c.content.size());
        // Closing flushes the content to the file before the store reads it.
        file.close();

        auto const read = store->read(QStringLiteral("Parlane"), QStringLiteral("anna"));
        EXPECT_FALSE(read.ok());
        EXPECT_TRUE(read.error.contains(QStringLiteral("damaged"))) << read.error.toStdString();
        // Saving and removing must refuse too: writing a new file over one that cannot be opened
        // would lose whatever it still holds.
        EXPECT_FALSE(store->save(QStringLiteral("Parlane"), QStringLiteral("bert"), QStringLiteral("t")).ok());
        EXPECT_FALSE(store->remove(QStringLiteral("Parlane"), QStringLiteral("anna")).ok());
        EXPECT_EQ(contentOf(path), c.content) << "a refused file is left as it is";
    }
}

// Unlike a key file of the wrong length, an absent key is not replaced while a secrets file
// exists. A new key could not open that file, so the read and the save both fail and no key file
// may appear.
TEST_F(SecretFileStore, AMissingKeyIsAnErrorAndNotANewKey)
{
    auto const store = SecretStore::file(folder());
    ASSERT_TRUE(store->save(QStringLiteral("Parlane"), QStringLiteral("anna"), QStringLiteral("token")).ok());
    ASSERT_TRUE(QFile::remove(folder() + QStringLiteral("/key")));
    EXPECT_FALSE(store->read(QStringLiteral("Parlane"), QStringLiteral("anna")).ok());
    EXPECT_FALSE(store->save(QStringLiteral("Parlane"), QStringLiteral("bert"), QStringLiteral("t")).ok());
    EXPECT_FALSE(QFile::exists(folder() + QStringLiteral("/key")));
}

// The key reaches the disk, its folder entry too, before the first file sealed with it.
TEST_F(SecretFileStore, TheKeyIsOnTheDiskBeforeAnythingSealedWithIt)
{
    QStringList synced;
    // Stands in for the sync of files: it notes each path in order and then still performs the
    // real fsync.
    appframe::setFileSyncForTesting([&](int fd, QString const& path) {
        synced << path;
        return ::fsync(fd);
    });
    bool const saved = SecretStore::file(folder())->save(QStringLiteral("Parlane"), QStringLiteral("anna"), QStringLiteral("token")).ok();
    // The hook refers to the local list, so it is taken out before the assertion below, which can
    // leave the test early.
    appframe::setFileSyncForTesting({});
    ASSERT_TRUE(saved);
    // The folder appears twice, once after each file, because a new file's directory entry needs a
    // sync of its own. The key and its entry come before the secrets.
    EXPECT_EQ(synced, (QStringList{folder() + QStringLiteral("/key"), folder(), folder() + QStringLiteral("/secrets"), folder()}));
}

// A key file that holds no key (left empty by a crash, cut short, too long) opens nothing: the read
// that finds it says so, it and the secrets it sealed are set aside byte for byte under free names,
// and the store starts anew, whose secrets outlast a new store object.
TEST_F(SecretFileStore, AKeyFileThatIsNotAKeyIsSetAsideAndTheStoreStartsAnew)
{
    QString const key = folder() + QStringLiteral("/key");
    QString const data = folder() + QStringLiteral("/secrets");
    struct Case {
        char const* name;
        QByteArray key;
        bool withData;
        char const* suffix;
    };
    // The order matters, as set-aside files stay in the folder and each round takes the next free
    // suffix. The second round sets aside only a key, yet the third uses "-3" for the key and the
    // secrets alike, so the two stay recognisable as a pair. The lengths 31 and 33 lie directly on
    // either side of 32.
    Case const cases[] = {
        {"an empty key and its secrets", "", true, ".unusable"},
        {"a key cut short, without secrets", QByteArray(31, 'k'), false, ".unusable-2"},
        {"a key too long", QByteArray(33, 'k'), true, ".unusable-3"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the working files of the previous round but leaves its set-aside copies, which
        // the next suffix depends on.
        QFile::remove(key);
        QFile::remove(data);
        if (c.withData) {
            ASSERT_TRUE(SecretStore::file(folder())->save(QStringLiteral("Parlane"), QStringLiteral("anna"), QStringLiteral("old")).ok());
        }
        // Empty when the case has no secrets file, which matches what contentOf gives below for
        // the set-aside file that must not exist.
        QByteArray const sealed = contentOf(data);
        QFile file(key);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(c.key) == c.key.size());
        file.close();

        auto const store = SecretStore::file(folder());
        // The first read does the setting aside and still fails, so the caller learns that the old
        // secrets are out of reach. The error names the place where the key went.
        auto const found = store->read(QStringLiteral("Parlane"), QStringLiteral("anna"));
        EXPECT_FALSE(found.ok());
        EXPECT_TRUE(found.error.contains(QStringLiteral("is not a key")) && found.error.contains(key + c.suffix)) << found.error.toStdString();
        EXPECT_EQ(contentOf(key + c.suffix), c.key);
        EXPECT_EQ(QFile::exists(data + c.suffix), c.withData);
        EXPECT_EQ(contentOf(data + c.suffix), sealed);

        // The same object now succeeds, since the unusable key and its secrets are out of the way.
        EXPECT_TRUE(store->read(QStringLiteral("Parlane"), QStringLiteral("anna")).ok()) << "the store starts anew";
        ASSERT_TRUE(store->save(QStringLiteral("Parlane"), QStringLiteral("bert"), QStringLiteral("new")).ok());
        EXPECT_EQ(SecretStore::file(folder())->read(QStringLiteral("Parlane"), QStringLiteral("bert")).value, QStringLiteral("new"));
    }

    // The last round left a working store holding "bert". Emptying its key checks the path through
    // save, which sets the files aside under "-4" and succeeds at once, where a read would report
    // the loss first.
    QFile::resize(key, 0);
    EXPECT_TRUE(SecretStore::file(folder())->save(QStringLiteral("Parlane"), QStringLiteral("cy"), QStringLiteral("t")).ok())
        << "a save that finds no key saves in the store made anew";
    EXPECT_TRUE(QFile::exists(data + QStringLiteral(".unusable-4")));
    EXPECT_EQ(SecretStore::file(folder())->read(QStringLiteral("Parlane"), QStringLiteral("cy")).value, QStringLiteral("t"));
}

} // namespace
