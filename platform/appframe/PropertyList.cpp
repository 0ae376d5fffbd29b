#include "platform/appframe/PropertyList.h"

#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistXml.h"

#include <QDateTime>
#include <QHash>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace appframe {
namespace {

// Property-list dates count seconds from the first instant of 2001 (UTC).
QDateTime const& plistEpoch()
{
    static QDateTime const epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

plist_t makeNode(QVariant const& value);

// A date's node, to the millisecond, whatever its year.
plist_t dateNode(QDateTime const& date)
{
    // Within the microseconds an int64 holds.
    qint64 constexpr farthest = std::numeric_limits<qint64>::max() / 1000;
    return platform::preferences::newPlistDate(std::clamp(plistEpoch().msecsTo(date), -farthest, farthest) * 1000);
}

// A date node's milliseconds from the epoch, to the nearest.
qint64 dateMSecs(plist_t node)
{
    qint64 const us = platform::preferences::plistDateMicroseconds(node);
    return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
}

QString depthError(PlistLimits const& limits)
{
    return QStringLiteral("property list nested deeper than %1 levels").arg(limits.maximumDepth);
}

QString countError(PlistLimits const& limits)
{
    return QStringLiteral("property list holds more than %1 values").arg(limits.maximumNodes);
}

// A text's UTF-8 form, as toUtf8 gives it; a short ASCII text (most keys and many values) is
// written into the object itself, without an allocation.
class Utf8Text {
public:
    explicit Utf8Text(QString const& text)
    {
        if (text.size() < qsizetype(sizeof m_short) && copiedAscii(text))
            return;
        m_long = text.toUtf8();
        m_data = m_long.constData();
        m_hasNul = m_long.contains('\0');
    }
    Utf8Text(Utf8Text const&) = delete;
    Utf8Text& operator=(Utf8Text const&) = delete;

    char const* data() const { return m_data; }
    bool hasNul() const { return m_hasNul; }

private:
    bool copiedAscii(QString const& text)
    {
        char16_t const* units = reinterpret_cast<char16_t const*>(text.constData());
        qsizetype const size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            if (units[i] >= 0x80)
                return false;
            m_short[i] = char(units[i]);
            m_hasNul = m_hasNul || units[i] == 0;
        }
        m_short[size] = '\0';
        m_data = m_short;
        return true;
    }

    char m_short[64];
    QByteArray m_long;
    char const* m_data = m_short;
    bool m_hasNul = false;
};

// The value a variant of that type holds, without a copy.
template <typename T>
T const& held(QVariant const& value)
{
    return *static_cast<T const*>(value.constData());
}

plist_t makeArray(QVariantList const& items)
{
    plist_t array = plist_new_array();
    for (QVariant const& item : items) {
        plist_t node = makeNode(item);
        if (!node) {
            plist_free(array);
            return nullptr;
        }
        plist_array_append_item(array, node);
    }
    return array;
}

plist_t makeDictionary(QVariantMap const& entries)
{
    plist_t dictionary = plist_new_dict();
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        Utf8Text const key(entry.key());
        plist_t node = key.hasNul() ? nullptr : makeNode(entry.value());
        if (!node) {
            plist_free(dictionary);
            return nullptr;
        }
        plist_dict_set_item(dictionary, key.data(), node);
    }
    return dictionary;
}

plist_t makeNode(QVariant const& value)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        Utf8Text const text(held<QString>(value));
        return text.hasNul() ? nullptr : plist_new_string(text.data());
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
        return plist_new_uint(static_cast<uint64_t>(qint64(held<int>(value))));
    case QMetaType::LongLong:
        return plist_new_uint(static_cast<uint64_t>(held<qlonglong>(value)));
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return plist_new_uint(static_cast<uint64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        QByteArray const bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), static_cast<uint64_t>(bytes.size()));
    }
    case QMetaType::QDateTime:
        return dateNode(held<QDateTime>(value));
    case QMetaType::QVariantList:
        return makeArray(held<QVariantList>(value));
    case QMetaType::QStringList:
        return makeArray(value.toList());
    case QMetaType::QVariantMap:
        return makeDictionary(held<QVariantMap>(value));
    default:
        if (value.metaType() == QMetaType::fromType<PlistUid>())
            return plist_new_uid(held<PlistUid>(value).index);
        return nullptr;
    }
}

// Converts a tree while counting its depth and nodes against the limits.
class Reader {
public:
    Reader(PlistLimits const& limits, QString* error) : m_limits(limits), m_error(error) {}

    QVariant read(plist_t node, int depth)
    {
        if (depth > m_limits.maximumDepth)
            return fail(depthError(m_limits));
        if (++m_nodes > m_limits.maximumNodes)
            return fail(countError(m_limits));
        switch (plist_get_node_type(node)) {
        case PLIST_STRING: {
            // libplist can report a text longer than the bytes it keeps (XML input that is not
            // UTF-8); the text ends at its NUL.
            return QString::fromUtf8(plist_get_string_ptr(node, nullptr));
        }
        case PLIST_BOOLEAN:
            return plist_bool_val_is_true(node) != 0;
        case PLIST_UINT: {
            uint64_t number = 0;
            plist_get_uint_val(node, &number);
            return static_cast<qint64>(number);
        }
        case PLIST_REAL: {
            double real = 0;
            plist_get_real_val(node, &real);
            return real;
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            char const* bytes = plist_get_data_ptr(node, &length);
            return QByteArray(bytes, static_cast<qsizetype>(bytes ? length : 0));
        }
        case PLIST_DATE:
            return plistEpoch().addMSecs(dateMSecs(node));
        case PLIST_UID: {
            uint64_t index = 0;
            plist_get_uid_val(node, &index);
            return QVariant::fromValue(PlistUid{index});
        }
        case PLIST_ARRAY: {
            // Iterated, not indexed: libplist finds an array's item by index in linear time.
            QVariantList items;
            items.reserve(plist_array_get_size(node));
            plist_array_iter iter = nullptr;
            plist_array_new_iter(node, &iter);
            for (plist_t item = nullptr; !m_failed;) {
                plist_array_next_item(node, iter, &item);
                if (!item)
                    break;
                items.append(read(item, depth + 1));
            }
            std::free(iter);
            return m_failed ? QVariant() : QVariant(items);
        }
        case PLIST_DICT: {
            QVariantMap entries;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            while (!m_failed) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                entries.insert(keyText(key), read(item, depth + 1));
                std::free(key);
            }
            std::free(iter);
            return m_failed ? QVariant() : QVariant(entries);
        }
        default:
            return fail(QStringLiteral("property list holds a value of an unknown kind"));
        }
    }

private:
    // Dictionaries of one tree share few keys: each key's text is made once and then shared. Qt
    // seeds its hash for each process, so that no keys can be chosen to share a bucket.
    QString keyText(char const* key)
    {
        auto const found = m_keys.constFind(QByteArray::fromRawData(key, qsizetype(std::strlen(key))));
        if (found != m_keys.cend())
            return *found;
        QString const text = QString::fromUtf8(key);
        m_keys.insert(QByteArray(key), text);
        return text;
    }

    QVariant fail(QString const& reason)
    {
        if (!m_failed && m_error)
            *m_error = reason;
        m_failed = true;
        return {};
    }

    PlistLimits const& m_limits;
    QString* m_error;
    qsizetype m_nodes = 0;
    bool m_failed = false;
    QHash<QByteArray, QString> m_keys;
};

// The texts and data of the tree libplist builds may take twice the list's largest size: more than a
// list of that size that shares none of them holds.
std::uint64_t builtBytes(PlistLimits const& limits)
{
    return 2 * static_cast<std::uint64_t>(std::max<qsizetype>(limits.maximumBytes, 0));
}

QString inputError(platform::preferences::PlistInputError problem, PlistLimits const& limits)
{
    using platform::preferences::PlistInputError;
    switch (problem) {
    case PlistInputError::Empty:
        return QStringLiteral("empty property list");
    case PlistInputError::Malformed:
        return QStringLiteral("malformed binary property list");
    case PlistInputError::TooDeep:
        return depthError(limits);
    case PlistInputError::TooManyValues:
        return countError(limits);
    case PlistInputError::TooManyBytes:
        return QStringLiteral("property list holds more than %1 bytes of texts and data").arg(builtBytes(limits));
    default:
        return QStringLiteral("not a property list, or a truncated one");
    }
}

QVariant failure(QString* error, QString const& reason)
{
    if (error)
        *error = reason;
    return {};
}

} // namespace

PlistNode plistNode(QVariant const& value)
{
    return PlistNode(makeNode(value));
}

QVariant plistValue(plist_t node, QString* error, PlistLimits const& limits)
{
    if (!node)
        return failure(error, QStringLiteral("no property list"));
    return Reader(limits, error).read(node, 0);
}

QByteArray plistBytes(QVariant const& value, PlistFormat format)
{
    PlistNode const node = plistNode(value);
    if (!node)
        return {};
    if (format == PlistFormat::Xml) {
        std::string const xml = platform::preferences::writeXmlPlist(node.get());
        return QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
    }
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(node.get(), &bytes, &length);
    QByteArray result(bytes, bytes ? static_cast<qsizetype>(length) : 0);
    plist_to_bin_free(bytes);
    return result;
}

namespace {

platform::preferences::PlistInputLimits inputLimits(PlistLimits const& limits, std::uint64_t maximumBytes)
{
    return {limits.maximumDepth, static_cast<std::uint64_t>(std::max<qsizetype>(limits.maximumNodes, 0)), maximumBytes};
}

QString sizeProblem(QByteArray const& bytes, PlistLimits const& limits)
{
    return bytes.size() > limits.maximumBytes ? QStringLiteral("property list larger than %1 bytes").arg(limits.maximumBytes)
                                              : QString();
}

} // namespace

namespace {

QString inputProblem(QByteArray const& bytes, PlistLimits const& limits, std::uint64_t maximumBytes)
{
    if (QString const tooLarge = sizeProblem(bytes, limits); !tooLarge.isEmpty())
        return tooLarge;
    auto const problem = platform::preferences::checkPlistInput(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                                               inputLimits(limits, maximumBytes));
    return problem == platform::preferences::PlistInputError::None ? QString() : inputError(problem, limits);
}

} // namespace

QString plistInputProblem(QByteArray const& bytes, PlistLimits const& limits)
{
    return inputProblem(bytes, limits, std::numeric_limits<std::uint64_t>::max());
}

PlistNode parsePlistTree(QByteArray const& bytes, QString* error, PlistLimits const& limits)
{
    if (QString const tooLarge = sizeProblem(bytes, limits); !tooLarge.isEmpty()) {
        failure(error, tooLarge);
        return {};
    }
    platform::preferences::PlistInputError problem{};
    PlistNode root(platform::preferences::readPlistInput(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                                         inputLimits(limits, builtBytes(limits)), &problem));
    if (!root)
        failure(error, inputError(problem, limits));
    return root;
}

QByteArray parseXmlPlistAsBinary(QByteArray const& bytes, QString* error, PlistLimits const& limits)
{
    if (QString const tooLarge = sizeProblem(bytes, limits); !tooLarge.isEmpty()) {
        failure(error, tooLarge);
        return {};
    }
    using platform::preferences::PlistInputError;
    PlistInputError problem = bytes.isEmpty() ? PlistInputError::Empty : PlistInputError::NotAPropertyList;
    std::string const binary = bytes.isEmpty() ? std::string() : platform::preferences::readXmlPlistAsBinary(
        {bytes.constData(), static_cast<std::size_t>(bytes.size())}, inputLimits(limits, builtBytes(limits)), &problem);
    if (binary.empty())
        failure(error, inputError(problem, limits));
    return QByteArray(binary.data(), static_cast<qsizetype>(binary.size()));
}

QVariant parsePlist(QByteArray const& bytes, QString* error, PlistLimits const& limits)
{
    PlistNode const tree = parsePlistTree(bytes, error, limits);
    return tree ? plistValue(tree.get(), error, limits) : QVariant();
}

QByteArray readAtMost(QFile& file, qint64 limit)
{
    if (!file.isSequential())
        limit = std::min(limit, std::max<qint64>(file.size() - file.pos(), 0));
    return file.read(limit);
}

QVariant readPlistFile(QString const& path, QString* error, PlistLimits const& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    if (file.size() > limits.maximumBytes)
        return failure(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits.maximumBytes));
    return parsePlist(readAtMost(file, limits.maximumBytes + 1), error, limits);
}

QByteArray readablePlistBytes(QVariant const& value, PlistFormat format, QString* error)
{
    QByteArray const bytes = plistBytes(value, format);
    if (bytes.isEmpty()) {
        failure(error, QStringLiteral("the value has no property-list form"));
        return {};
    }
    if (QString const problem = inputProblem(bytes, {}, builtBytes({})); !problem.isEmpty()) {
        failure(error, QStringLiteral("the list would not be read again: %1").arg(problem));
        return {};
    }
    return bytes;
}

bool writePlistFile(QString const& path, QVariant const& value, PlistFormat format, QString* error)
{
    auto const refuse = [error](QString const& reason) {
        failure(error, reason);
        return false;
    };
    QString reason;
    QByteArray const bytes = readablePlistBytes(value, format, &reason);
    if (bytes.isEmpty())
        return refuse(QStringLiteral("%1 is not written: %2").arg(path, reason));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return refuse(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

} // namespace appframe
