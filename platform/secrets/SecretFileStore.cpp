// The file backend: every item in one file ("secrets", 0600, in a 0700 folder), encrypted and
// authenticated with AES-256-GCM under a key kept in a second 0600 file ("key") beside it. The
// key lies next to the data, so this guards only against casual reading of the data file; the log
// says so once. A file that does not open with the key (truncated, altered, someone else's) is
// refused with an error and left as it is: no write replaces it. The key is on the disk before
// anything sealed with it. A key file that holds no key (as a crash before its bytes reached the
// disk leaves it) opens nothing: it and the secret file are set aside under free names
// ("key.unusable", "secrets.unusable", then "-2" and on), which the log and the read that finds
// them report, and the store starts anew.
//
// The file: "PRLSECR1", a 12-byte nonce, the ciphertext, the 16-byte tag. The plain text is a
// JSON object: "passwords" maps service → account → secret, "internet" maps host →
// {"userName", "password"}.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <mutex>

#include "platform/appframe/FileReplacement.h"
#include "platform/secrets/SecretStore.h"

namespace platform::secrets {
namespace {

Q_LOGGING_CATEGORY(lcSecretFile, "parlane.secrets")

QByteArray const magic = QByteArrayLiteral("PRLSECR1");
int const keySize = 32;
int const nonceSize = 12;
int const tagSize = 16;
qint64 const largestFile = 16 * 1024 * 1024;

using Cipher = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The sealed form of the plain text; empty on failure.
QByteArray seal(QByteArray const& key, QByteArray const& plain)
{
    QByteArray nonce(nonceSize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), nonceSize) != 1)
        return {};
    Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    QByteArray sealed = magic + nonce;
    sealed.resize(sealed.size() + plain.size() + tagSize);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + magic.size() + nonceSize;
    int length = 0;
    int ended = 0;
    if (!cipher ||
        EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<unsigned char const*>(key.data()),
                           reinterpret_cast<unsigned char const*>(nonce.data())) != 1 ||
        EVP_EncryptUpdate(cipher.get(), out, &length, reinterpret_cast<unsigned char const*>(plain.data()),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(cipher.get(), out + length, &ended) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + plain.size()) != 1)
        return {};
    return sealed;
}

// The plain text of a sealed file; nullopt when it is not one that the key opens.
std::optional<QByteArray> open(QByteArray const& key, QByteArray const& sealed)
{
    qsizetype const header = magic.size() + nonceSize;
    if (sealed.size() < header + tagSize || !sealed.startsWith(magic))
        return std::nullopt;
    auto const* bytes = reinterpret_cast<unsigned char const*>(sealed.constData());
    qsizetype const cipherSize = sealed.size() - header - tagSize;
    QByteArray plain(cipherSize, Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    QByteArray tag = sealed.right(tagSize);
    Cipher cipher(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int length = 0;
    int ended = 0;
    if (!cipher ||
        EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, reinterpret_cast<unsigned char const*>(key.data()),
                           bytes + magic.size()) != 1 ||
        EVP_DecryptUpdate(cipher.get(), out, &length, bytes + header, static_cast<int>(cipherSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1 ||
        EVP_DecryptFinal_ex(cipher.get(), out + length, &ended) != 1)
        return std::nullopt;
    return plain;
}

class SecretFileStore final : public SecretStore {
public:
    explicit SecretFileStore(QString folder) : m_folder(std::move(folder))
    {
        static std::once_flag said;
        std::call_once(said, [&] {
            qCInfo(lcSecretFile).noquote()
                << "Secrets are kept in the file" << dataPath()
                << "whose key lies beside it: this guards only against casual reading of the file";
        });
    }

    QString backendName() const override { return QStringLiteral("file"); }

    Outcome save(QString const& service, QString const& account, QString const& secret) override
    {
        return change(what("save", service, account), [&](QJsonObject& content) {
            QJsonObject passwords = content.value(u"passwords").toObject();
            QJsonObject accounts = passwords.value(service).toObject();
            accounts.insert(account, secret);
            passwords.insert(service, accounts);
            content.insert(u"passwords", passwords);
        });
    }

    Lookup<QString> read(QString const& service, QString const& account) override
    {
        Lookup<QString> lookup;
        QJsonObject content;
        static_cast<Outcome&>(lookup) = loadForReading(what("read", service, account), content);
        QJsonValue const value = content.value(u"passwords").toObject().value(service).toObject().value(account);
        if (value.isString())
            lookup.value = value.toString();
        return lookup;
    }

    Outcome remove(QString const& service, QString const& account) override
    {
        return change(what("remove", service, account), [&](QJsonObject& content) {
            QJsonObject passwords = content.value(u"passwords").toObject();
            QJsonObject accounts = passwords.value(service).toObject();
            accounts.remove(account);
            if (accounts.isEmpty())
                passwords.remove(service);
            else
                passwords.insert(service, accounts);
            content.insert(u"passwords", passwords);
        });
    }

    Lookup<Credentials> internetPassword(QString const& host) override
    {
        Lookup<Credentials> lookup;
        QJsonObject content;
        static_cast<Outcome&>(lookup) = loadForReading(QStringLiteral("read the internet password for %1").arg(host), content);
        QJsonValue const item = content.value(u"internet").toObject().value(host);
        if (item.isObject())
            lookup.value = Credentials{item[u"userName"].toString(), item[u"password"].toString()};
        return lookup;
    }

    Outcome saveInternetPassword(QString const& host, Credentials const& credentials) override
    {
        return change(QStringLiteral("save the internet password for %1").arg(host), [&](QJsonObject& content) {
            QJsonObject internet = content.value(u"internet").toObject();
            internet.insert(host, QJsonObject{{QStringLiteral("userName"), credentials.userName}, {QStringLiteral("password"), credentials.password}});
            content.insert(u"internet", internet);
        });
    }

private:
    QString dataPath() const { return m_folder + QStringLiteral("/secrets"); }
    QString keyPath() const { return m_folder + QStringLiteral("/key"); }

    static QString what(char const* verb, QString const& service, QString const& account)
    {
        return QStringLiteral("%1 the secret of %2 for %3").arg(QLatin1String(verb), account, service);
    }

    Outcome failed(QString const& what, QString const& reason) const { return {what + QStringLiteral(": ") + reason}; }

    // The file's content; an empty one when there is no file yet.
    Outcome load(QString const& what, QJsonObject& content) const
    {
        QFile data(dataPath());
        if (!data.exists())
            return {};
        if (!data.open(QIODevice::ReadOnly))
            return failed(what, QStringLiteral("the secret file %1 cannot be read").arg(dataPath()));
        if (data.size() > largestFile)
            return failed(what, QStringLiteral("the secret file %1 is too large").arg(dataPath()));
        QByteArray key;
        if (Outcome const found = readKey(what, key); !found.ok())
            return found;
        auto const plain = open(key, data.readAll());
        QJsonParseError parsed{};
        QJsonDocument const document = plain ? QJsonDocument::fromJson(*plain, &parsed) : QJsonDocument();
        if (!plain || parsed.error != QJsonParseError::NoError || !document.isObject())
            return failed(what, QStringLiteral("the secret file %1 is damaged or was not written with its key; "
                                               "it is left as it is")
                                    .arg(dataPath()));
        content = document.object();
        return {};
    }

    Outcome readKey(QString const& what, QByteArray& key) const
    {
        QFile file(keyPath());
        if (!file.open(QIODevice::ReadOnly))
            return failed(what, QStringLiteral("the key file %1 cannot be read").arg(keyPath()));
        key = file.read(keySize + 1);
        if (key.size() != keySize)
            return failed(what, QStringLiteral("the key file %1 is not a key").arg(keyPath()));
        return {};
    }

    // The key, made when there is none yet: on the disk, folder entry and all, before the caller
    // seals anything with it.
    Outcome ensureKey(QString const& what, QByteArray& key) const
    {
        if (QFile::exists(keyPath()))
            return readKey(what, key);
        key.resize(keySize);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keySize) != 1)
            return failed(what, QStringLiteral("no random bytes for a key"));
        if (std::optional<QString> const failure =
                appframe::replaceFile(keyPath(), key, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return failed(what, QStringLiteral("the key file cannot be written: %1").arg(*failure));
        return {};
    }

    // A key file there that holds no key is set aside with the secret file it would open, under
    // the first suffix free for both, and `notice` (logged too) tells where. The error is a key
    // file that could not be set aside.
    Outcome setAsideUnusableKey(QString const& what, QString& notice) const
    {
        QFile file(keyPath());
        if (!file.open(QIODevice::ReadOnly) || file.read(keySize + 1).size() == keySize)
            return {};  // a key, or none, or one that does not read: readKey says so
        file.close();
        for (int n = 1; n <= 100; ++n) {
            QString const suffix = n == 1 ? QStringLiteral(".unusable") : QStringLiteral(".unusable-%1").arg(n);
            if (QFileInfo::exists(keyPath() + suffix) || QFileInfo::exists(dataPath() + suffix))
                continue;
            bool const hadData = QFileInfo::exists(dataPath());
            if (!moveAside(keyPath(), keyPath() + suffix) || (hadData && !moveAside(dataPath(), dataPath() + suffix)))
                break;
            notice = hadData ? QStringLiteral("the key file %1 is not a key: the secrets sealed with it are set aside in %2, "
                                              "the key file in %3, and the store starts anew")
                                   .arg(keyPath(), dataPath() + suffix, keyPath() + suffix)
                             : QStringLiteral("the key file %1 is not a key: it is set aside in %2, and the store starts anew")
                                   .arg(keyPath(), keyPath() + suffix);
            qCWarning(lcSecretFile).noquote() << notice;
            return {};
        }
        return failed(what, QStringLiteral("the key file %1 is not a key, and it cannot be set aside").arg(keyPath()));
    }

    static bool moveAside(QString const& from, QString const& to)
    {
        return ::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                           RENAME_NOREPLACE) == 0;
    }

    // The file's content for a read: the setting aside of an unusable key is the read's failure,
    // as what was stored under it cannot be read.
    Outcome loadForReading(QString const& what, QJsonObject& content) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        QString notice;
        if (Outcome const setAside = setAsideUnusableKey(what, notice); !setAside.ok())
            return setAside;
        if (!notice.isEmpty())
            return failed(what, notice);
        return load(what, content);
    }

    Outcome ensureFolder(QString const& what) const
    {
        QByteArray const path = QFile::encodeName(m_folder);
        if (!QDir().mkpath(m_folder) || ::chmod(path.constData(), 0700) != 0)
            return failed(what, QStringLiteral("the folder %1 cannot be made private").arg(m_folder));
        return {};
    }

    // Reads, changes and writes the file back atomically; a file that does not read is kept.
    template <class Change>
    Outcome change(QString const& what, Change&& apply)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        QJsonObject content;
        QByteArray key;
        if (Outcome const folder = ensureFolder(what); !folder.ok())
            return folder;
        QString notice;  // a change goes on in the store made anew
        if (Outcome const setAside = setAsideUnusableKey(what, notice); !setAside.ok())
            return setAside;
        if (Outcome const loaded = load(what, content); !loaded.ok())
            return loaded;
        if (Outcome const keyed = ensureKey(what, key); !keyed.ok())
            return keyed;
        apply(content);
        QByteArray const sealed = seal(key, QJsonDocument(content).toJson(QJsonDocument::Compact));
        if (sealed.isEmpty())
            return failed(what, QStringLiteral("the secret file %1 cannot be sealed").arg(dataPath()));
        if (std::optional<QString> const failure =
                appframe::replaceFile(dataPath(), sealed, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return failed(what, QStringLiteral("the secret file cannot be written: %1").arg(*failure));
        return {};
    }

    QString m_folder;
    mutable std::mutex m_lock;
};

} // namespace

std::unique_ptr<SecretStore> SecretStore::file(QString const& folder)
{
    return std::make_unique<SecretFileStore>(folder);
}

} // namespace platform::secrets
