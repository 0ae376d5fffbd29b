#pragma once
// The base of every content cache: the feed's content in memory, its cache file in the cache
// folder (plain UTF-8, or enciphered where useCipher says so), the signature check of what is
// read back from the file, and the feed's time stamp for the next request.

#include <QString>

#include <functional>

#include "kalo/XML/NyxXMLNode.h"
#include "platform/appframe/RunLoop.h"

class PrlContentCache {
public:
    PrlContentCache();
    virtual ~PrlContentCache();
    PrlContentCache(PrlContentCache const&) = delete;
    PrlContentCache& operator=(PrlContentCache const&) = delete;

    // The user's "Library/Caches/Parlane/" folder ($XDG_CACHE_HOME/Parlane/), ending in "/"; read
    // at every call, so that it follows the environment.
    static QString pathForCacheFiles();

    virtual QString cacheFilePath() const;  // "base.xml" in the cache folder
    virtual bool useCipher() const { return false; }
    virtual bool verifyCacheSignature() const { return true; }
    // Replaces the in-memory content with the element's and answers whether it accepts it.
    virtual bool loadFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text);

    // A cache file holds one reply (the feed client takes none over 4 MiB), enciphered or not: a
    // larger one is not ours and is not read.
    static constexpr qint64 largestCacheFile = 8 * 1024 * 1024;

    QString timeStamp() const { return m_timeStamp; }
    void setTimeStamp(QString const& stamp) { m_timeStamp = stamp; }

    // Loads a downloaded element and, when accepted, stores it.
    virtual bool updateCacheFromXML(NyxSharedPtr<NyxXMLNode> const& element, QString const& text);
    // Takes the loaded element's time stamp and hands the whole text to the cache file's writer,
    // which replaces the file soon after (reads of the cache see the text at once); a write that
    // fails is logged, keeps the text for reads and is tried again at the next write, at
    // finishWrites and on a timer of the main run loop (first after firstWriteRetry, each further
    // round that fails twice as long after, up to longestWriteRetry), and cacheFileNotKept tells
    // the cache.
    bool store(NyxSharedPtr<NyxXMLNode> const& element, QString const& text);
    static constexpr appframe::Duration firstWriteRetry = std::chrono::seconds(2);
    static constexpr appframe::Duration longestWriteRetry = std::chrono::minutes(1);
    // Loads the element kept in the cache file.
    virtual bool loadFromCache();

    // Waits until every cache file handed to the writer is written, trying again those that
    // failed; false when one could not be.
    static bool finishWrites();
    // Runs the hook on the writing thread before each write, so that a test can hold the writer;
    // an empty one ends that.
    static void holdWritesForTesting(std::function<void()> hook);

protected:
    // On the main thread after a write of the cache file failed; its text still waits to be written.
    virtual void cacheFileNotKept(QString const& /*reason*/) {}
    // The cache file's bytes, deciphered where useCipher says so; empty when unreadable.
    QByteArray readFile() const;

    bool m_isCacheOpen = false;

private:
    bool writeFile(QString const& text) const;

    QString m_timeStamp;
};

// Helpers for the caches' readers.
namespace PrlContent {
// The shared string of a name given as a literal (kept by its address).
NyxSharedPtr<NyxString const> name(char const* text);
// The attribute's text; empty when absent.
QString attribute(NyxSharedPtr<NyxXMLNode> const& element, std::string_view name);
// The UTF-8 text as a string.
QString qText(std::string_view utf8);
// The attribute's UTF-8 text, kept by the element; empty when absent.
std::string_view attributeView(NyxSharedPtr<NyxXMLNode> const& element, std::string_view name);
bool hasAttribute(NyxSharedPtr<NyxXMLNode> const& element, std::string_view name);
bool isNamed(NyxSharedPtr<NyxXMLNode> const& element, std::string_view name);
// The leading integer of the text as C's atoi reads it (blanks, a sign, digits); 0 for none, and
// clamped to the range of int.
int leadingInteger(QString const& text);
// The parsed document of a text, or of its UTF-8 bytes; empty on a parse failure.
NyxSharedPtr<NyxXMLNode> parse(QString const& text);
NyxSharedPtr<NyxXMLNode> parseUtf8(QByteArray const& utf8);
} // namespace PrlContent
