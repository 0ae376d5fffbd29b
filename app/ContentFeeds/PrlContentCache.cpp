#include "app/ContentFeeds/PrlContentCache.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "app/ContentFeeds/PrlContentSignature.h"
#include "app/ContentFeeds/PrlDataAdditions.h"
#include "app/Users/PrlAppUser.h"
#include "kalo/XML/NyxXMLDocument.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/FileReplacement.h"
#include "platform/appframe/MainThread.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/RunLoop.h"
#include "platform/serialworker/SerialWorker.h"

namespace PrlContent {

NyxSharedPtr<NyxString const> name(char const* text)
{
    // The names are literals, looked up for every element of a feed: made once each.
    thread_local std::unordered_map<char const*, NyxSharedPtr<NyxString const>> made;
    auto found = made.find(text);
    if (found == made.end())
        found = made.emplace(text, NyxSharedPtr<NyxString const>(NyxString::make(text))).first;
    return found->second;
}

QString attribute(NyxSharedPtr<NyxXMLNode> const& element, std::string_view attributeName)
{
    return qText(attributeView(element, attributeName));
}

QString qText(std::string_view utf8)
{
    return utf8.empty() ? QString() : QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

std::string_view attributeView(NyxSharedPtr<NyxXMLNode> const& element, std::string_view attributeName)
{
    return element->attributeView(attributeName).value_or(std::string_view());
}

bool hasAttribute(NyxSharedPtr<NyxXMLNode> const& element, std::string_view attributeName)
{
    return element->attributeView(attributeName).has_value();
}

bool isNamed(NyxSharedPtr<NyxXMLNode> const& element, std::string_view elementName)
{
    return element.get() && element->nameView() == elementName;
}

int leadingInteger(QString const& text)
{
    qsizetype at = 0;
    while (at < text.size() && (text[at] == u' ' || (text[at] >= u'\t' && text[at] <= u'\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    long long value = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at)
        value = std::min<long long>(value * 10 + (text[at].unicode() - u'0'), 1LL << 40);
    value = negative ? -value : value;
    return int(std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

NyxSharedPtr<NyxXMLNode> parse(QString const& text)
{
    return parseUtf8(text.toUtf8());
}

NyxSharedPtr<NyxXMLNode> parseUtf8(QByteArray const& utf8)
{
    NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument());
    if (!document->loadXML(std::string_view(utf8.constData(), std::size_t(utf8.size())), 1, 0))
        return {};
    return NyxSharedPtr<NyxXMLNode>(document);
}

} // namespace PrlContent

namespace {

// Decodes strict UTF-8; false for anything else.
bool decodeUtf8(QByteArray const& bytes, QString& text)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = decoder.decode(bytes);
    return !decoder.hasError();
}

} // namespace

QString PrlContentCache::pathForCacheFiles()
{
    QString const folder = appframe::libraryFolder(QStringLiteral("Caches"));  // .../Parlane
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/');
}

namespace {

// Posted on the main thread when a cache file could not be written; the object is the file's path,
// "reason" says why.
QString const cacheFileNotWritten = QStringLiteral("PrlContentCacheFileNotWritten");

// Writes the caches' files on a thread of its own, so that storing a reply never waits on the
// disk. The files are written in the order they were given, each replaced atomically; bytes given
// for a file that is still waiting replace the waiting ones. Bytes whose write failed wait again
// (reads still take them) and are tried again at the next write, at finish and on a timer of the
// main run loop, whose wait doubles at each round that fails, up to the longest, and starts from
// the first again once nothing waits. What waits is written before the process ends.
class CacheFileWriter {
public:
    static CacheFileWriter& shared()
    {
        static auto* const writer = new CacheFileWriter;  // never destroyed: its thread may still wait
        return *writer;
    }

    void write(QString const& path, QByteArray const& bytes)
    {
        std::lock_guard lock(m_mutex);
        m_waiting.insert(path, bytes);
        m_unqueued.insert(path);
        queueWrites();
    }

    // The bytes the file is about to hold; none when nothing is on its way to it.
    std::optional<QByteArray> pending(QString const& path) const
    {
        std::lock_guard lock(m_mutex);
        if (auto const waiting = m_waiting.constFind(path); waiting != m_waiting.cend())
            return *waiting;
        if (m_writing && m_writing->first == path)
            return m_writing->second;
        return std::nullopt;
    }

    // False when a file could not be written, its bytes still waiting.
    bool finish()
    {
        {
            std::lock_guard lock(m_mutex);
            queueWrites();
        }
        m_worker.waitForIdle();
        std::lock_guard lock(m_mutex);
        return m_unqueued.isEmpty();
    }

    void setHook(std::function<void()> hook) { m_worker.setHook(std::move(hook)); }

private:
    // What waits is written as the application object ends, and at quit.
    CacheFileWriter() { qAddPostRoutine([] { shared().finish(); }); }

    // Under m_mutex.
    void queueWrites()
    {
        for (QString const& path : std::exchange(m_unqueued, {}))
            m_worker.postUnlessWaiting(path.toStdString(), [this, path] { writeWaiting(path); });
    }

    void writeWaiting(QString const& path)
    {
        std::unique_lock lock(m_mutex);
        if (!m_waiting.contains(path))
            return;  // given again as the write before began, which took them
        m_writing.emplace(path, m_waiting.take(path));
        QByteArray const bytes = m_writing->second;
        lock.unlock();
        std::optional<QString> const failure =
            appframe::replaceFile(path, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        lock.lock();
        // The folder is made at each store; one removed since went with what it held.
        bool const folderGone = failure && !QFileInfo(QFileInfo(path).path()).isDir();
        std::optional<appframe::Duration> retry;
        if (failure && !folderGone) {
            if (!m_waiting.contains(path))  // else newer bytes wait, and their write is queued
                m_waiting.insert(path, bytes);
            m_unqueued.insert(path);
            retry = retryLater();
        } else if (m_unqueued.isEmpty()) {
            // Nothing waits for a retry: one still set passes, and the next starts from the first wait.
            m_retryScheduled = false;
            ++m_retryRound;
            m_nextRetry = PrlContentCache::firstWriteRetry;
        }
        // After the retry is set: a cache told of the failure finds the retry waiting.
        if (failure) {
            QString const next = folderGone ? QStringLiteral("and is dropped with its folder")
                                 : retry    ? QStringLiteral("and is tried again in %1 s").arg(std::chrono::duration<double>(*retry).count())
                                            : QStringLiteral("and is tried again with the others waiting");
            qWarning("the cache file is not kept, %s: %s", qPrintable(next), qPrintable(*failure));
            appframe::NotificationCenter::defaultCenter().postOnMainThread(
                {cacheFileNotWritten, path, {{QStringLiteral("reason"), *failure}}});
        }
        m_writing.reset();
    }

    // Under m_mutex: one timer at a time queues what waits, each one set waiting twice as long as
    // the one before; the wait of the one set now, none when one is set already.
    std::optional<appframe::Duration> retryLater()
    {
        if (std::exchange(m_retryScheduled, true))
            return std::nullopt;
        appframe::Duration const wait = std::exchange(m_nextRetry, std::min(2 * m_nextRetry, PrlContentCache::longestWriteRetry));
        appframe::performOnMainThread([this, wait, round = m_retryRound] {
            appframe::Timer::scheduled(wait, false, [this, round](appframe::Timer&) {
                std::lock_guard lock(m_mutex);
                if (round != m_retryRound)
                    return;
                m_retryScheduled = false;
                queueWrites();
            });
        });
        return wait;
    }

    mutable std::mutex m_mutex;
    QHash<QString, QByteArray> m_waiting;  // by file, until its write begins, and after it failed
    QSet<QString> m_unqueued;              // files waiting with no write queued: given, or failed
    std::optional<std::pair<QString, QByteArray>> m_writing;
    appframe::Duration m_nextRetry = PrlContentCache::firstWriteRetry;
    bool m_retryScheduled = false;
    int m_retryRound = 0;  // a timer set in an earlier round finds nothing waiting for it
    platform::SerialWorker m_worker;
};

} // namespace

PrlContentCache::PrlContentCache()
{
    appframe::NotificationCenter::defaultCenter().addObserver(this, cacheFileNotWritten, {}, [this](appframe::Notification const& n) {
        if (n.object.toString() == cacheFilePath())
            cacheFileNotKept(n.userInfo.value(QStringLiteral("reason")).toString());
    });
}

PrlContentCache::~PrlContentCache()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
}

bool PrlContentCache::finishWrites()
{
    return CacheFileWriter::shared().finish();
}

void PrlContentCache::holdWritesForTesting(std::function<void()> hook)
{
    CacheFileWriter::shared().setHook(std::move(hook));
}

QString PrlContentCache::cacheFilePath() const
{
    return pathForCacheFiles() + QStringLiteral("base.xml");
}

bool PrlContentCache::loadFromXML(NyxSharedPtr<NyxXMLNode> const&, QString const&)
{
    return false;
}

bool PrlContentCache::updateCacheFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text)
{
    return element.get() && loadFromXML(element, text) && store(element, text);
}

bool PrlContentCache::store(NyxSharedPtr<NyxXMLNode> const& element, QString const& text)
{
    setTimeStamp(PrlContent::attribute(element, PrlAO::TIMESTAMP_ATTRIBUTE_NAME));
    QString const folder = pathForCacheFiles();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    return writeFile(text);
}

bool PrlContentCache::writeFile(QString const& text) const
{
    QByteArray bytes = text.toUtf8();
    // A reply that repeats what the file holds, read under today's key, leaves the file as it is.
    if (!bytes.isEmpty() && readFile() == bytes)
        return true;
    if (useCipher()) {
        bytes = PrlData::aesEncrypt(bytes, PrlAppUser::currentAppUser().cacheCryptoKey());
        if (bytes.isNull())
            return false;
    }
    CacheFileWriter::shared().write(cacheFilePath(), bytes);
    return true;
}

QByteArray PrlContentCache::readFile() const
{
    QString const path = cacheFilePath();
    QByteArray bytes;
    if (std::optional<QByteArray> pending = CacheFileWriter::shared().pending(path)) {
        bytes = std::move(*pending);
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        if (file.size() > largestCacheFile) {
            qWarning("a cache file of %lld bytes is too large to be read", static_cast<long long>(file.size()));
            return {};
        }
        bytes = file.read(file.size());  // a file that grows meanwhile reads cut, and fails
    }
    return useCipher() ? PrlData::aesDecrypt(bytes, PrlAppUser::currentAppUser().cacheCryptoKey()) : bytes;
}

bool PrlContentCache::loadFromCache()
{
    if (m_isCacheOpen)
        return true;
    QByteArray const bytes = readFile();
    QString text;
    if (!decodeUtf8(bytes, text))
        return false;
    NyxSharedPtr<NyxXMLNode> root = PrlContent::parseUtf8(bytes);
    if (!root.get())
        return false;
    NyxSharedPtr<NyxXMLNode> const element = PrlContent::isNamed(root, "content") ? root->childAtIndex(0) : root;
    if (!element.get())
        return false;
    if (verifyCacheSignature() && !PrlAO::ContentManagerRSAKey().verifyDocument(element))
        return false;
    if (!loadFromXML(element, text))
        return false;
    setTimeStamp(PrlContent::attribute(element, PrlAO::TIMESTAMP_ATTRIBUTE_NAME));
    return true;
}
