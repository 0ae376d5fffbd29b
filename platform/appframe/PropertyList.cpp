/*
 * Turns Qt values into serialised property lists and back, and reads and writes them as files. On
 * the way out, BinaryWriter walks a QVariant once and emits the binary form; a libplist tree or
 * XML is then made from those bytes, so one switch decides what can be written. On the way in, the
 * byte size is checked first, the input readers apply the limits while a tree is built, and Reader
 * then counts depth and nodes again as it copies the tree into Qt values. Failures travel as an
 * empty or invalid result, with the reason in an optional error string. The file functions sit on
 * top, and writing checks its own output against the reading limits before the target is touched.
 */
#include "platform/appframe/PropertyList.h"
#include "platform/appframe/FileReplacement.h"

#include "platform/preferences/PlistBinary.h"
#include "platform/preferences/PlistInput.h"
#include "platform/preferences/PlistXml.h"

#include <QDateTime>
#include <QHash>
#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace appframe {
namespace {

// Property-list dates count seconds from the first instant of 2001 (UTC).
QDateTime const& plistEpoch()
{
    // Built on first use and shared by writer and reader, so both directions measure dates from
    // the same instant in UTC, whatever the local zone.
    static QDateTime const epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return epoch;
}

// A date node's milliseconds from the epoch, to the nearest.
qint64 dateMSecs(plist_t node)
{
    qint64 const us = platform::preferences::plistDateMicroseconds(node);
    // Integer division truncates towards zero, so negative values are rounded on their magnitude:
    // -1600 us gives -(2100 / 1000) = -2 ms, where (-1600 + 500) / 1000 would give -1.
    return us >= 0 ? (us + 500) / 1000 : -((-us + 500) / 1000);
}

// This wording and that of countError serve both Reader and inputError, so a limit is reported in
// the same words whichever stage refuses the list.
QString depthError(PlistLimits const& limits)
{
    return QStringLiteral("property list nested deeper than %1 levels").arg(limits.maximumDepth);
}

QString countError(PlistLimits const& limits)
{
    return QStringLiteral("property list holds more than %1 values").arg(limits.maximumNodes);
}

// The value a variant of that type holds, without a copy.
template <typename T>
T const& held(QVariant const& value)
{
    // Nothing is converted or checked here: the caller must have matched the variant's type to T
    // first. The reference is valid only as long as the variant lives unchanged.
    return *static_cast<T const*>(value.constData());
}

// The objects a value is written as, counting each key apart: a bound of the objects written.
std::uint64_t objectsIn(QVariant const& value)
{
    // A map {"a": [1, 2]} counts 5: the map, the key, the list and two numbers. Shared texts can
    // make the real number smaller, never larger, so a width that fits this count fits what is
    // written.
    std::uint64_t objects = 1;
    if (value.typeId() == QMetaType::QVariantList)
        for (QVariant const& item : held<QVariantList>(value))
            objects += objectsIn(item);
    else if (value.typeId() == QMetaType::QStringList)
        objects += std::uint64_t(held<QStringList>(value).size());
    else if (value.typeId() == QMetaType::QVariantMap)
        for (QVariant const& item : held<QVariantMap>(value))
            objects += 1 + objectsIn(item);
    return objects;
}

// A value's binary list, written in one pass, as libplist's binary writer writes it but sharing
// only the texts (keys among them): numbers in the fewest of 1, 2, 4 or 8 bytes (negative ones in 8), texts in ASCII
// or else UTF-16, dates as their seconds in a real.
class BinaryWriter {
public:
    // The width has to be settled before the first object goes out, because containers write their
    // references as the walk proceeds; that is why the value is walked once just to count.
    explicit BinaryWriter(QVariant const& value) : m_list(platform::preferences::BinaryPlistBuilder::widthFor(objectsIn(value)))
    {
        // The top object is the last to be completed, since containers are written after what they
        // hold. Without one, finish is not called and the bytes stay empty, which callers take as
        // "no property-list form".
        std::optional<std::uint64_t> const top = write(value);
        if (top)
            m_bytes = m_list.finish(*top);
    }

    // Empty when the value or something inside it has no property-list form.
    std::string const& bytes() const { return m_bytes; }

private:
    std::optional<std::uint64_t> write(QVariant const& value)
    {
        // The choice goes by the exact stored type, so a text such as "1" stays a text and is not
        // turned into a number.
        switch (value.typeId()) {
        case QMetaType::QString:
            return text(held<QString>(value));
        case QMetaType::Bool:
            // Booleans are a marker alone, with no bytes after it.
            return m_list.scalar(value.toBool() ? 0x09 : 0x08, 0, 0);
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Long:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
            // Going through a signed 64-bit value extends the sign, so a short of -1 arrives in
            // integer() with all 64 bits set and is recognised there as negative.
            return integer(std::uint64_t(value.toLongLong()));
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar:
            return integer(value.toULongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            // The marker's low digit is the power of two of the length: 0x23 is a real of 2^3 = 8
            // bytes. A float is widened, so there is one size of real.
            return m_list.scalar(0x23, std::bit_cast<std::uint64_t>(value.toDouble()), 8);
        case QMetaType::QByteArray: {
            QByteArray const bytes = value.toByteArray();
            return m_list.run(0x4, {bytes.constData(), std::size_t(bytes.size())});
        }
        case QMetaType::QDateTime: {
            // To the millisecond, within the microseconds that 64 bits hold.
            qint64 constexpr farthest = std::numeric_limits<qint64>::max() / 1000;
            // The clamp keeps the later conversion to microseconds, a multiplication by 1000,
            // inside 64 bits. An invalid date is 0 ms away by msecsTo, so it is written as the
            // epoch itself.
            qint64 const ms = std::clamp(plistEpoch().msecsTo(held<QDateTime>(value)), -farthest, farthest);
            // Seconds with a fraction: 1500 ms after the epoch becomes 1.5, and a date before 2001
            // is negative.
            return m_list.scalar(0x33, std::bit_cast<std::uint64_t>(double(ms) / 1e3), 8);
        }
        case QMetaType::QVariantList:
            return array(held<QVariantList>(value));
        case QMetaType::QStringList:
            return array(value.toList());
        case QMetaType::QVariantMap:
            return dictionary(held<QVariantMap>(value));
        default:
            // The id of a custom type is assigned at run time and cannot be a case label, hence
            // the test in the default branch. The marker's low digit is the width less one: index
            // 300 needs 2 bytes and gets 0x81.
            if (value.metaType() == QMetaType::fromType<PlistUid>()) {
                std::uint64_t const index = held<PlistUid>(value).index;
                unsigned const width = platform::preferences::BinaryPlistBuilder::widthFor(index);
                return m_list.scalar(0x80 | (width - 1), index, width);
            }
            // An unset QVariant ends here too. The empty result is handed up through each
            // enclosing container, so one unsuitable value leaves the whole list unwritten rather
            // than written with a gap.
            return std::nullopt;
        }
    }

    std::uint64_t integer(std::uint64_t value)
    {
        // The marker's low digit is the power of two of the width: 5 gives 0x10 and one byte, 300
        // gives 0x11 and two, 70000 gives 0x12 and four, -1 gives 0x13 and eight. Unsigned values
        // from 2^63 up have the same top bit set and also take eight.
        unsigned const width = std::int64_t(value) < 0 ? 8 : platform::preferences::BinaryPlistBuilder::widthFor(value);
        return m_list.scalar(0x10 | (width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3), value, width);
    }

    // Each text is written once and shared; Qt seeds its hash for each process, so that no texts
    // can be chosen to share a bucket.
    std::optional<std::uint64_t> text(QString const& text)
    {
        // The map leads from a text to its object, for keys and values alike: in {"a": "a"} both
        // references name one object. A text without a form is not entered.
        auto known = m_texts.constFind(text);
        if (known == m_texts.cend()) {
            std::optional<std::uint64_t> const written = newText(text);
            if (!written)
                return std::nullopt;
            known = m_texts.insert(text, *written);
        }
        return *known;
    }

    // A text holding a NUL has no form: libplist keeps texts as C strings. A lone surrogate is
    // written as UTF-8 takes it.
    std::optional<std::uint64_t> newText(QString const& text)
    {
        char16_t const* units = reinterpret_cast<char16_t const*>(text.constData());
        if (std::find(units, units + text.size(), u'\0') != units + text.size())
            return std::nullopt;
        // The empty text passes this test and becomes an ASCII text of length 0.
        if (std::all_of(units, units + text.size(), [](char16_t unit) { return unit < 0x80; })) {
            std::uint64_t const object = m_list.reserve();
            m_list.begin(object, 0x5, std::uint64_t(text.size()));
            for (char16_t const unit : std::u16string_view(units, std::size_t(text.size())))
                m_list.number(unit, 1);
            return object;
        }
        QString const clean = QString::fromUtf8(text.toUtf8());
        std::uint64_t const object = m_list.reserve();
        // The length is in UTF-16 units, not characters or bytes: a character outside the basic
        // plane counts 2 and takes 4 bytes. It must come from the cleaned text, since that is what
        // the loop writes.
        m_list.begin(object, 0x6, std::uint64_t(clean.size()));
        for (QChar const unit : clean)
            m_list.number(unit.unicode(), 2);
        return object;
    }

    template <typename Items>
    std::optional<std::uint64_t> array(Items const& items)
    {
        // Items are written first and their references collected, because a container's references
        // have to follow its header without other objects in between.
        std::vector<std::uint64_t> refs;
        refs.reserve(std::size_t(items.size()));
        for (QVariant const& item : items) {
            std::optional<std::uint64_t> const written = write(item);
            if (!written)
                return std::nullopt;
            refs.push_back(*written);
        }
        // Reserved only now, after the items, so that nothing nested is written between this
        // object's start and its last reference.
        std::uint64_t const object = m_list.reserve();
        m_list.begin(object, 0xa, refs.size());
        for (std::uint64_t const ref : refs)
            m_list.reference(ref);
        return object;
    }

    std::optional<std::uint64_t> dictionary(QVariantMap const& entries)
    {
        std::vector<std::uint64_t> keys, values;
        keys.reserve(std::size_t(entries.size()));
        values.reserve(std::size_t(entries.size()));
        // QVariantMap iterates in key order, so equal maps give their entries in the same order on
        // each run; the seeded hash is used for lookup only and does not affect the output.
        for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
            std::optional<std::uint64_t> const key = text(entry.key());
            // A key that has no form skips its value, and the single test below covers both
            // failures.
            std::optional<std::uint64_t> const value = key ? write(entry.value()) : std::nullopt;
            if (!value)
                return std::nullopt;
            keys.push_back(*key);
            values.push_back(*value);
        }
        std::uint64_t const object = m_list.reserve();
        m_list.begin(object, 0xd, keys.size());
        // All keys come before all values, in matching order: {"a": 1, "b": 2} is written as the
        // references a, b, 1, 2.
        for (std::uint64_t const key : keys)
            m_list.reference(key);
        for (std::uint64_t const value : values)
            m_list.reference(value);
        return object;
    }

    platform::preferences::BinaryPlistBuilder m_list;
    // Lives as long as the writer, so sharing spans the whole value and not just one container.
    QHash<QString, std::uint64_t> m_texts;
    std::string m_bytes;
};

// Converts a tree while counting its depth and nodes against the limits.
class Reader {
public:
    Reader(PlistLimits const& limits, QString* error) : m_limits(limits), m_error(error) {}

    QVariant read(plist_t node, int depth)
    {
        // The root is at depth 0, so a limit of 64 admits 64 levels below it. Checking before
        // descending also bounds the recursion, and with it the stack.
        if (depth > m_limits.maximumDepth)
            return fail(depthError(m_limits));
        // Values and containers are counted, keys are not: {"a": 1} counts 2. Exactly maximumNodes
        // nodes still pass.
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
            // libplist hands integers out as unsigned; the cast brings negative ones back, all 64
            // bits set becoming -1.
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
            // The bytes are copied, so the result does not depend on the tree. A null pointer
            // becomes empty data whatever length was reported.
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
            // The loop ends at the null item after the last one, or as soon as a nested read has
            // failed, so a refused tree is not walked further.
            for (plist_t item = nullptr; !m_failed;) {
                plist_array_next_item(node, iter, &item);
                if (!item)
                    break;
                items.append(read(item, depth + 1));
            }
            // The iterator belongs to the caller and is released on both outcomes, which is why a
            // failure leaves the loop rather than returning from within it. Items already
            // converted are then dropped.
            std::free(iter);
            return m_failed ? QVariant() : QVariant(items);
        }
        case PLIST_DICT: {
            QVariantMap entries;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(node, &iter);
            while (!m_failed) {
                // Both are reset each round: a null item marks the end, and the key is a fresh
                // allocation that this loop must free.
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, iter, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                // A key that occurs twice keeps its later value. The key is freed only after this
                // statement, since keyText reads it.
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
        // The lookup wraps the characters without copying them, which is sound only while the key
        // lives; the insertion below makes its own copy, because the caller frees the key right
        // after.
        auto const found = m_keys.constFind(QByteArray::fromRawData(key, qsizetype(std::strlen(key))));
        if (found != m_keys.cend())
            return *found;
        QString const text = QString::fromUtf8(key);
        m_keys.insert(QByteArray(key), text);
        return text;
    }

    // The first reason is kept and later ones are ignored. The flag it sets is what stops the
    // loops of all enclosing containers; the invalid value it returns is never passed on as part
    // of a result.
    QVariant fail(QString const& reason)
    {
        if (!m_failed && m_error)
            *m_error = reason;
        m_failed = true;
        return {};
    }

    // Held by reference: the limits must outlive the reader, as they do in plistValue, where the
    // reader lasts for one expression.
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
    // A negative limit counts as 0; cast directly to unsigned it would become an enormous bound.
    // The default of 16 MiB gives 32 MiB.
    return 2 * static_cast<std::uint64_t>(std::max<qsizetype>(limits.maximumBytes, 0));
}

// The byte bound in the message is builtBytes, so a caller that sets a real bound on texts and
// data has to pass that same figure to the check.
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

// Returns an invalid QVariant so that a reader can report and return in one statement; functions
// with another result type ignore it.
QVariant failure(QString* error, QString const& reason)
{
    if (error)
        *error = reason;
    return {};
}

} // namespace

PlistNode plistNode(QVariant const& value)
{
    // The tree is made by writing the binary form and letting libplist parse it, so it accepts
    // exactly the values BinaryWriter does. libplist takes a 32-bit length, so longer output gives
    // null, as does a value without a form.
    BinaryWriter const writer(value);
    std::string const& bytes = writer.bytes();
    plist_t root = nullptr;
    if (!bytes.empty() && bytes.size() <= std::numeric_limits<uint32_t>::max())
        plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    return PlistNode(root);
}

QVariant plistValue(plist_t node, QString* error, PlistLimits const& limits)
{
    // Tested before Reader runs, because Reader expects a node at each call.
    if (!node)
        return failure(error, QStringLiteral("no property list"));
    return Reader(limits, error).read(node, 0);
}

QByteArray plistBytes(QVariant const& value, PlistFormat format)
{
    // The binary form needs no libplist tree; XML is produced from one, so that path writes the
    // binary form, parses it and then writes the text.
    if (format == PlistFormat::Binary) {
        BinaryWriter const writer(value);
        return QByteArray(writer.bytes().data(), static_cast<qsizetype>(writer.bytes().size()));
    }
    PlistNode const node = plistNode(value);
    if (!node)
        return {};
    std::string const xml = platform::preferences::writeXmlPlist(node.get());
    return QByteArray(xml.data(), static_cast<qsizetype>(xml.size()));
}

namespace {

// maximumBytes here bounds the texts and data found inside the list and is passed separately; the
// size of the input itself is compared in sizeProblem.
platform::preferences::PlistInputLimits inputLimits(PlistLimits const& limits, std::uint64_t maximumBytes)
{
    return {limits.maximumDepth, static_cast<std::uint64_t>(std::max<qsizetype>(limits.maximumNodes, 0)), maximumBytes};
}

// Empty when the size is acceptable; input of exactly maximumBytes passes.
QString sizeProblem(QByteArray const& bytes, PlistLimits const& limits)
{
    return bytes.size() > limits.maximumBytes ? QStringLiteral("property list larger than %1 bytes").arg(limits.maximumBytes)
                                              : QString();
}

} // namespace

namespace {

QString inputProblem(QByteArray const& bytes, PlistLimits const& limits, std::uint64_t maximumBytes)
{
    // The size comparison comes first because it costs nothing, while the check after it has to
    // look through the bytes.
    if (QString const tooLarge = sizeProblem(bytes, limits); !tooLarge.isEmpty())
        return tooLarge;
    auto const problem = platform::preferences::checkPlistInput(bytes.constData(), static_cast<std::size_t>(bytes.size()),
                                                               inputLimits(limits, maximumBytes));
    return problem == platform::preferences::PlistInputError::None ? QString() : inputError(problem, limits);
}

} // namespace

QString plistInputProblem(QByteArray const& bytes, PlistLimits const& limits)
{
    // The largest 64-bit number in effect lifts the bound on texts and data, leaving size, depth,
    // value count and structure to be checked.
    return inputProblem(bytes, limits, std::numeric_limits<std::uint64_t>::max());
}

PlistNode parsePlistTree(QByteArray const& bytes, QString* error, PlistLimits const& limits)
{
    // The readers' limits do not include the input's own size, so it is refused here before they
    // are called.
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
    // Set in advance so that an empty result always has a reason to report. Empty input is not
    // handed to the XML reader at all.
    PlistInputError problem = bytes.isEmpty() ? PlistInputError::Empty : PlistInputError::NotAPropertyList;
    std::string const binary = bytes.isEmpty() ? std::string() : platform::preferences::readXmlPlistAsBinary(
        {bytes.constData(), static_cast<std::size_t>(bytes.size())}, inputLimits(limits, builtBytes(limits)), &problem);
    if (binary.empty())
        failure(error, inputError(problem, limits));
    return QByteArray(binary.data(), static_cast<qsizetype>(binary.size()));
}

QVariant parsePlist(QByteArray const& bytes, QString* error, PlistLimits const& limits)
{
    // The tree lives only for this call; the value returned holds copies. The error comes from
    // whichever stage refused, as the second does not run without a tree.
    PlistNode const tree = parsePlistTree(bytes, error, limits);
    return tree ? plistValue(tree.get(), error, limits) : QVariant();
}

QByteArray readAtMost(QFile& file, qint64 limit)
{
    // A pipe has no size to go by and keeps the full limit. Otherwise the limit shrinks to what is
    // left: 300 bytes at position 100 give 200, and a position past the end gives 0 rather than a
    // negative count.
    if (!file.isSequential())
        limit = std::min(limit, std::max<qint64>(file.size() - file.pos(), 0));
    return file.read(limit);
}

QVariant readPlistFile(QString const& path, QString* error, PlistLimits const& limits)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(error, QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    // Refuses a large file before reading it, and with its path in the message.
    if (file.size() > limits.maximumBytes)
        return failure(error, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(limits.maximumBytes));
    // One byte over the limit is requested on purpose: if the file has grown since the size was
    // tested, or had no size to test, the extra byte makes parsePlist refuse it as too large
    // instead of parsing a list cut off at the limit.
    return parsePlist(readAtMost(file, limits.maximumBytes + 1), error, limits);
}

QByteArray readablePlistBytes(QVariant const& value, PlistFormat format, QString* error)
{
    QByteArray const bytes = plistBytes(value, format);
    if (bytes.isEmpty()) {
        failure(error, QStringLiteral("the value has no property-list form"));
        return {};
    }
    // The empty braces are the default limits, and builtBytes is the bound parsePlistTree uses
    // with them, so the check matches a default read. A list nested 100 deep, for instance, can be
    // serialised but is refused here.
    if (QString const problem = inputProblem(bytes, {}, builtBytes({})); !problem.isEmpty()) {
        failure(error, QStringLiteral("the list would not be read again: %1").arg(problem));
        return {};
    }
    return bytes;
}

bool writePlistFile(QString const& path, QVariant const& value, PlistFormat format, QString* error)
{
    // Stores the reason and yields false, so each refusal is one return statement.
    auto const refuse = [error](QString const& reason) {
        failure(error, reason);
        return false;
    };
    QString reason;
    // The bytes are complete and checked before the file is touched, so a refused value leaves the
    // target as it was. The reason goes to a local first, so that the path can be put in front of
    // it.
    QByteArray const bytes = readablePlistBytes(value, format, &reason);
    if (bytes.isEmpty())
        return refuse(QStringLiteral("%1 is not written: %2").arg(path, reason));
    // replaceFile answers with a reason when it fails and with nothing when it succeeds.
    if (std::optional<QString> const failure = replaceFile(path, bytes))
        return refuse(*failure);
    return true;
}

} // namespace appframe
