#include "app/ContentFeeds/PrlContentCache.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <unordered_map>
#include <limits>

#include "app/ContentFeeds/PrlContentSignature.h"
#include "app/ContentFeeds/PrlDataAdditions.h"
#include "app/Users/PrlAppUser.h"
#include "kalo/XML/NyxXMLDocument.h"
#include "platform/appframe/Bundle.h"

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

QString attribute(NyxSharedPtr<NyxXMLNode> const& element, char const* attributeName)
{
    NyxSharedPtr<NyxString const> const value(element->getAttributeValue(name(attributeName)));
    if (!value.get())
        return {};
    std::string_view const text = value->utf8View();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool hasAttribute(NyxSharedPtr<NyxXMLNode> const& element, char const* attributeName)
{
    return element->getAttributeValue(name(attributeName)).get() != nullptr;
}

bool isNamed(NyxSharedPtr<NyxXMLNode> const& element, char const* elementName)
{
    return element.get() && element->getName()->compare(*name(elementName)) == 0;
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
    QByteArray const bytes = text.toUtf8();
    NyxSharedPtr<NyxXMLDocument> document(new NyxXMLDocument());
    if (bytes.isEmpty() ||
        !document->loadXML(NyxSharedPtr<NyxString const>(NyxString::make(bytes.constData(), unsigned(bytes.size()))), 1, 0))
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
    if (!element.get() || !loadFromXML(element, text))
        return false;
    setTimeStamp(PrlContent::attribute(element, PrlAO::TIMESTAMP_ATTRIBUTE_NAME));
    QString const folder = pathForCacheFiles();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;
    return writeFile(text);
}

bool PrlContentCache::writeFile(QString const& text) const
{
    QByteArray bytes = text.toUtf8();
    if (useCipher()) {
        bytes = PrlData::aesEncrypt(bytes, PrlAppUser::currentAppUser().cacheCryptoKey());
        if (bytes.isNull())
            return false;
    }
    QSaveFile file(cacheFilePath());
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
           file.write(bytes) == bytes.size() && file.commit();
}

QByteArray PrlContentCache::readFile() const
{
    QFile file(cacheFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray const bytes = file.readAll();
    return useCipher() ? PrlData::aesDecrypt(bytes, PrlAppUser::currentAppUser().cacheCryptoKey()) : bytes;
}

bool PrlContentCache::loadFromCache()
{
    if (m_isCacheOpen)
        return true;
    QString text;
    if (!decodeUtf8(readFile(), text))
        return false;
    NyxSharedPtr<NyxXMLNode> root = PrlContent::parse(text);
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
