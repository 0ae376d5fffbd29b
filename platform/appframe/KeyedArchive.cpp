#include "platform/appframe/KeyedArchive.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/appframe/Values.h"
#include "platform/preferences/PlistInput.h"

Q_LOGGING_CATEGORY(archiveLog, "parlane.appframe.archive")

namespace appframe {
namespace {

QString const nullObject = QStringLiteral("$null");
QString const classKey = QStringLiteral("$class");
QString const classNameKey = QStringLiteral("$classname");
QString const arrayClass = QStringLiteral("Array");
QString const dictionaryClass = QStringLiteral("Dictionary");
QString const dateClass = QStringLiteral("Date");
qint64 constexpr archiveVersion = 100000;
// Objects nest no deeper than this, so that decoding a long chain cannot exhaust the stack.
int constexpr maximumObjectDepth = 256;

// Archived dates count seconds from 1 January 2001, UTC; those beyond a million years from it
// (or no number) are no date.
qint64 constexpr referenceMSecs = 978'307'200'000;
double constexpr maximumDateSeconds = 3.2e13;

QDateTime const& referenceDate()
{
    static QDateTime const date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

} // namespace

// ---- archiving

QByteArray KeyedArchiver::archivedData(CodablePtr const& root, QString* error)
{
    return archivedData(QVariant::fromValue(root), error);
}

QByteArray KeyedArchiver::archivedData(QVariant const& root, QString* error)
{
    KeyedArchiver archiver;
    archiver.m_objects.append(nullObject);
    QVariant const top = archiver.reference(root);
    if (archiver.m_error.isEmpty()) {
        QVariantMap const archive{
            {QStringLiteral("$archiver"), QStringLiteral("KeyedArchiver")},
            {QStringLiteral("$version"), archiveVersion},
            {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), top}}},
            {QStringLiteral("$objects"), archiver.m_objects},
        };
        QByteArray bytes = plistBytes(archive, PlistFormat::Binary);
        if (!bytes.isEmpty())
            return bytes;
        archiver.fail(QStringLiteral("a value has no property-list form"));
    }
    if (error)
        *error = archiver.m_error;
    return {};
}

void KeyedArchiver::encode(QString const& key, QVariant const& value)
{
    QVariant const field = reference(value);
    if (m_current)
        m_current->insert(key, field);
}

void KeyedArchiver::encode(QString const& key, CodablePtr const& object)
{
    encode(key, QVariant::fromValue(object));
}

void KeyedArchiver::fail(QString const& reason)
{
    if (m_error.isEmpty())
        m_error = reason;
}

PlistUid KeyedArchiver::add(QVariant const& object)
{
    m_objects.append(object);
    return PlistUid{quint64(m_objects.size() - 1)};
}

PlistUid KeyedArchiver::classReference(QString const& name)
{
    if (auto found = m_classes.constFind(name); found != m_classes.cend())
        return PlistUid{*found};
    PlistUid const uid = add(QVariantMap{{classNameKey, name}, {QStringLiteral("$classes"), QStringList{name}}});
    m_classes.insert(name, uid.index);
    return uid;
}

// The field that stands for a value: the value itself for numbers and flags, else a reference to
// its entry in the objects.
QVariant KeyedArchiver::reference(QVariant const& value)
{
    if (!value.isValid() || value.isNull())
        return QVariant::fromValue(PlistUid{0});
    if (isNumber(value))
        return value;
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return QVariant::fromValue(add(value));
    case QMetaType::QDateTime:
        return QVariant::fromValue(add(QVariantMap{
            {classKey, QVariant::fromValue(classReference(dateClass))},
            {QStringLiteral("time"), referenceDate().msecsTo(value.toDateTime()) / 1000.0}}));
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QVariantList items;
        for (QVariant const& item : value.toList())
            items.append(reference(item));
        return QVariant::fromValue(
            add(QVariantMap{{classKey, QVariant::fromValue(classReference(arrayClass))}, {QStringLiteral("items"), items}}));
    }
    case QMetaType::QVariantMap: {
        QVariantList keys, values;
        QVariantMap const map = value.toMap();
        for (auto entry = map.begin(); entry != map.end(); ++entry) {
            keys.append(reference(entry.key()));
            values.append(reference(entry.value()));
        }
        return QVariant::fromValue(add(QVariantMap{{classKey, QVariant::fromValue(classReference(dictionaryClass))},
                                                   {QStringLiteral("keys"), keys},
                                                   {QStringLiteral("values"), values}}));
    }
    default:
        break;
    }
    if (value.metaType() != QMetaType::fromType<CodablePtr>()) {
        fail(QStringLiteral("a value of type %1 cannot be archived").arg(QString::fromLatin1(value.metaType().name())));
        return QVariant::fromValue(PlistUid{0});
    }
    CodablePtr const object = value.value<CodablePtr>();
    if (!object)
        return QVariant::fromValue(PlistUid{0});
    if (auto found = m_uids.constFind(object.get()); found != m_uids.cend())
        return QVariant::fromValue(PlistUid{*found});
    if (m_encoding.contains(object.get())) {
        fail(QStringLiteral("an object of class %1 contains itself").arg(object->archiveClassName()));
        return QVariant::fromValue(PlistUid{0});
    }
    m_encoding.insert(object.get());
    QVariantMap fields{{classKey, QVariant::fromValue(classReference(object->archiveClassName()))}};
    QVariantMap* const outer = std::exchange(m_current, &fields);
    object->encode(*this);
    m_current = outer;
    m_encoding.remove(object.get());
    PlistUid const uid = add(fields);
    m_uids.insert(object.get(), uid.index);
    return QVariant::fromValue(uid);
}

// ---- unarchiving

// A binary property list that passed plistInputProblem, read where it lies: its offsets,
// container counts and references are sound, so only the extents of texts, data and numbers are
// checked here. A value that runs past the objects' area marks the list malformed.
class KeyedUnarchiver::BinaryList {
public:
    enum class Kind { Other, Flag, Integer, Real, Data, Text, Uid, Array, Dictionary };

    explicit BinaryList(QByteArray const& bytes)
        : m_data(reinterpret_cast<unsigned char const*>(bytes.constData()))
    {
        unsigned char const* trailer = m_data + bytes.size() - 32;
        m_offsetWidth = trailer[6];
        m_refWidth = trailer[7];
        m_objects = bigEndian(trailer + 8, 8);
        m_top = bigEndian(trailer + 16, 8);
        m_table = bigEndian(trailer + 24, 8);
    }

    Ref top() const { return m_top; }
    bool malformed() const { return m_malformed; }

    Kind kind(Ref object) const
    {
        switch (unsigned const marker = m_data[offsetOf(object)]; marker >> 4) {
        case 0x0:
            return marker == 0x08 || marker == 0x09 ? Kind::Flag : Kind::Other;
        case 0x1: return Kind::Integer;
        case 0x2: return Kind::Real;
        case 0x4: return Kind::Data;
        case 0x5:
        case 0x6:
        case 0x7: return Kind::Text;
        case 0x8: return Kind::Uid;
        case 0xa: return Kind::Array;
        case 0xd: return Kind::Dictionary;
        default: return Kind::Other;
        }
    }

    // The references of an array, or of a dictionary's keys (its values follow them).
    struct References {
        std::uint64_t first = 0, count = 0;
    };
    References references(Ref container) const
    {
        References found;
        std::uint64_t count = 0;
        Kind const type = kind(container);
        if ((type == Kind::Array || type == Kind::Dictionary) && extent(offsetOf(container), 1, count, found.first))
            found.count = count;
        return found;
    }
    Ref reference(References const& in, std::uint64_t i) const
    {
        return bigEndian(m_data + in.first + i * m_refWidth, m_refWidth);
    }
    std::vector<Ref> items(Ref array) const
    {
        References const in = references(array);
        std::vector<Ref> refs(in.count);
        for (std::uint64_t i = 0; i < in.count; ++i)
            refs[i] = reference(in, i);
        return refs;
    }

    // The value under the key in a dictionary; noObject when absent or not a dictionary.
    Ref find(Ref dictionary, QString const& key) const
    {
        References const in = entries(dictionary);
        // A key is written once and shared as a rule, and the dictionaries of one class hold
        // their keys in one order: found where the last dictionary had it, else by its object,
        // else by its text.
        KnownKey& known = knownKey(key);
        if (known.object != noObject) {
            if (known.position < in.count && reference(in, known.position) == known.object)
                return reference(in, in.count + known.position);
            for (std::uint64_t i = 0; i < in.count; ++i)
                if (reference(in, i) == known.object)
                    return valueAt(in, i, known);
        }
        for (std::uint64_t i = 0; i < in.count; ++i)
            if (Ref const keyObject = reference(in, i); textEquals(keyObject, key)) {
                m_keyObjects.insert(key, keyObject);
                known.object = keyObject;
                return valueAt(in, i, known);
            }
        return noObject;
    }

    std::optional<quint64> uid(Ref object) const
    {
        std::uint64_t const offset = offsetOf(object);
        unsigned const width = (m_data[offset] & 0x0f) + 1u;
        if (kind(object) != Kind::Uid || width > 8 || !fits(offset + 1, width))
            return std::nullopt;
        return bigEndian(m_data + offset + 1, width);
    }

    // An integer, or a flag as 1 or 0; none for any other object or one that runs past the end.
    std::optional<qint64> integer(Ref object) const
    {
        std::uint64_t const offset = offsetOf(object);
        unsigned const marker = m_data[offset];
        if (marker == 0x08 || marker == 0x09)
            return marker == 0x09;
        unsigned const width = 1u << (marker & 0x0f);
        if ((marker >> 4) != 0x1 || width > 16 || !fits(offset + 1, width))
            return std::nullopt;
        // A 16-byte integer keeps its low 8 bytes.
        return qint64(bigEndian(m_data + offset + 1 + (width > 8 ? 8 : 0), std::min(width, 8u)));
    }

    // A text, data, number or flag as the property lists read it; invalid for any other object.
    QVariant scalar(Ref object) const
    {
        std::uint64_t const offset = offsetOf(object);
        unsigned const marker = m_data[offset];
        std::uint64_t count = 0, position = 0;
        switch (kind(object)) {
        case Kind::Flag:
            return marker == 0x09;
        case Kind::Integer:
            if (std::optional<qint64> const number = integer(object))
                return *number;
            return invalid();
        case Kind::Real: {
            unsigned const width = 1u << (marker & 0x0f);
            if ((width != 4 && width != 8) || !fits(offset + 1, width))
                return invalid();
            std::uint64_t const bits = bigEndian(m_data + offset + 1, width);
            if (width == 4)
                return double(std::bit_cast<float>(std::uint32_t(bits)));
            return std::bit_cast<double>(bits);
        }
        case Kind::Data:
            if (!extent(offset, 1, count, position))
                return invalid();
            return QByteArray(reinterpret_cast<char const*>(m_data + position), qsizetype(count));
        case Kind::Text:
            return text(object);
        default:
            return {};
        }
    }

    // A text ends at its first NUL, as libplist's C strings do.
    QString text(Ref object) const
    {
        std::uint64_t const offset = offsetOf(object);
        unsigned const type = m_data[offset] >> 4;
        std::uint64_t count = 0, position = 0;
        if (!extent(offset, type == 0x6 ? 2 : 1, count, position))
            return invalid().toString();
        auto const* bytes = reinterpret_cast<char const*>(m_data + position);
        if (type != 0x6)
            return QString::fromUtf8(bytes, qsizetype(std::find(bytes, bytes + count, '\0') - bytes));
        QString units(qsizetype(count), Qt::Uninitialized);
        qsizetype length = 0;
        for (; length < qsizetype(count); ++length) {
            char16_t const unit = char16_t(bigEndian(m_data + position + 2 * length, 2));
            if (unit == 0)
                break;
            units[length] = QChar(unit);
        }
        units.truncate(length);
        return units;
    }

private:
    static std::uint64_t bigEndian(unsigned char const* bytes, unsigned width)
    {
        return platform::preferences::readBigEndian(bytes, width);
    }

    std::uint64_t offsetOf(Ref object) const { return bigEndian(m_data + m_table + object * m_offsetWidth, m_offsetWidth); }
    bool fits(std::uint64_t position, std::uint64_t size) const { return position <= m_table && size <= m_table - position; }

    // The element count of the object at the offset and where its contents begin, for elements
    // of the width; false when they run past the objects' area.
    bool extent(std::uint64_t offset, unsigned width, std::uint64_t& count, std::uint64_t& position) const
    {
        count = m_data[offset] & 0x0f;
        position = offset + 1;
        if (count == 0x0f) {
            unsigned const countWidth = 1u << (m_data[position] & 0x0f);
            if ((m_data[position] >> 4) != 0x1 || countWidth > 8 || !fits(position + 1, countWidth))
                return m_malformed = true, false;
            count = bigEndian(m_data + position + 1, countWidth);
            position += 1 + countWidth;
        }
        if (!fits(position, 0) || count > (m_table - position) / width)
            return m_malformed = true, false;
        return true;
    }

    // Keys are few and shared by many dictionaries: each key's text is made once.
    bool textEquals(Ref object, QString const& key) const
    {
        if (m_keys.empty())
            m_keys.resize(std::size_t(m_objects));
        std::optional<QString>& text = m_keys[std::size_t(object)];
        if (!text)
            text = kind(object) == Kind::Text ? this->text(object) : QString();
        return kind(object) == Kind::Text && *text == key;
    }

    // The references of a dictionary's keys, none for another object: a decoding function asks
    // for the fields of one object in a row, so the last dictionary's are kept.
    References entries(Ref dictionary) const
    {
        if (dictionary != m_lastDictionary) {
            m_lastDictionary = dictionary;
            m_lastEntries = kind(dictionary) == Kind::Dictionary ? references(dictionary) : References();
        }
        return m_lastEntries;
    }

    // The keys asked for so far, by where their characters lie: callers ask for the same
    // literals again and again. A slot holds a copy of its key, which keeps those characters
    // alive and unchanged, so that a key at the same place and of the same size is the same
    // text; a key that meets another in its slot is looked up by its text.
    struct KnownKey {
        QString text;
        Ref object = noObject;       // its object in the list
        std::uint64_t position = 0;  // where the last dictionary that had it held it
    };
    static constexpr int knownKeySlotBits = 8;

    KnownKey& knownKey(QString const& key) const
    {
        auto const address = reinterpret_cast<std::uintptr_t>(key.constData());
        KnownKey& slot = m_knownKeys[std::size_t(((address >> 1) * 0x9E3779B97F4A7C15ull) >> (64 - knownKeySlotBits))];
        if (slot.text.constData() != key.constData() || slot.text.size() != key.size())
            slot = {key, m_keyObjects.value(key, noObject), 0};
        return slot;
    }

    Ref valueAt(References const& in, std::uint64_t i, KnownKey& known) const
    {
        known.position = i;
        return reference(in, in.count + i);
    }

    QVariant invalid() const
    {
        m_malformed = true;
        return {};
    }

    unsigned char const* const m_data;
    unsigned m_offsetWidth = 0;
    unsigned m_refWidth = 0;
    std::uint64_t m_objects = 0;
    Ref m_top = 0;
    std::uint64_t m_table = 0;
    mutable bool m_malformed = false;
    mutable std::vector<std::optional<QString>> m_keys;  // by object, once met as a key
    mutable QHash<QString, Ref> m_keyObjects;            // the object last found for a key
    mutable Ref m_lastDictionary = noObject;
    mutable References m_lastEntries;
    mutable std::array<KnownKey, std::size_t(1) << knownKeySlotBits> m_knownKeys;
};

KeyedUnarchiver::AllowedClasses& KeyedUnarchiver::AllowedClasses::add(QString const& name, Factory factory)
{
    m_factories.insert(name, std::move(factory));
    return *this;
}

KeyedUnarchiver::AllowedClasses& KeyedUnarchiver::AllowedClasses::rename(QString const& archivedName,
                                                                         QString const& decodeAs)
{
    m_renamed.insert(archivedName, decodeAs);
    return *this;
}

KeyedUnarchiver::Factory const* KeyedUnarchiver::AllowedClasses::find(QString const& name) const
{
    auto const found = m_factories.constFind(name);
    return found == m_factories.cend() ? nullptr : &*found;
}

namespace {

// The binary form of the archive: the bytes as they are, or those an XML list's reader builds
// (libplist's binary writer hashes every value into a table whose buckets values can be chosen to
// share). Empty, with the reason, when refused.
QByteArray binaryForm(QByteArray const& data, QString* reason, PlistLimits const& limits)
{
    if (data.startsWith("bplist00")) {
        *reason = plistInputProblem(data, limits);
        return reason->isEmpty() ? data : QByteArray();
    }
    QByteArray const binary = parseXmlPlistAsBinary(data, reason, limits);
    if (binary.isEmpty())
        return {};
    // The list's size was bounded in XML; its binary form, which shares fewer objects than
    // libplist's writer would, is checked for the rest.
    PlistLimits written = limits;
    written.maximumBytes = std::numeric_limits<qsizetype>::max();
    *reason = plistInputProblem(binary, written);
    return reason->isEmpty() ? binary : QByteArray();
}

} // namespace

QVariant KeyedUnarchiver::unarchive(QByteArray const& data, AllowedClasses const& allowed, QString* error,
                                    PlistLimits const& limits)
{
    KeyedUnarchiver unarchiver(allowed);
    QString reason;
    QByteArray const bytes = binaryForm(data, &reason, limits);
    QVariant root;
    if (bytes.isEmpty()) {
        unarchiver.fail(reason);
    } else {
        BinaryList const list(bytes);
        unarchiver.m_list = &list;
        root = unarchiver.decodeRoot(limits);
        if (list.malformed())
            unarchiver.fail(QStringLiteral("malformed binary property list"));
        unarchiver.m_list = nullptr;
    }
    if (unarchiver.failed()) {
        if (error)
            *error = unarchiver.m_error;
        return {};
    }
    return root;
}

QVariant KeyedUnarchiver::decodeRoot(PlistLimits const& limits)
{
    using Kind = BinaryList::Kind;
    Ref const archive = m_list->top();
    Ref const version = m_list->find(archive, QStringLiteral("$version"));
    Ref const objects = m_list->find(archive, QStringLiteral("$objects"));
    Ref const top = m_list->find(archive, QStringLiteral("$top"));
    if (version == noObject || m_list->scalar(version).toLongLong() != archiveVersion || objects == noObject ||
        m_list->kind(objects) != Kind::Array || top == noObject || m_list->kind(top) != Kind::Dictionary) {
        fail(QStringLiteral("not a keyed archive"));
        return {};
    }
    if (qsizetype(m_list->references(objects).count) > limits.maximumNodes) {
        fail(QStringLiteral("property list holds more than %1 values").arg(limits.maximumNodes));
        return {};
    }
    m_objects = m_list->items(objects);
    m_states.assign(m_objects.size(), State::Pending);
    m_decoded.resize(m_objects.size());
    m_weights.assign(m_objects.size(), 0);
    m_maximumValues = quint64(std::max<qsizetype>(limits.maximumNodes, 0));
    Ref const root = m_list->find(top, QStringLiteral("root"));
    if (root == noObject) {
        fail(QStringLiteral("the archive has no root object"));
        return {};
    }
    QVariant const decoded = value(root, 0);
    // The root object lost (the last one lost, after what it holds) is the whole archive lost.
    if (!failed() && !decoded.isValid() && referenceOf(root))
        fail(m_lastLost);
    return decoded;
}

void KeyedUnarchiver::fail(QString const& reason)
{
    if (m_error.isEmpty())
        m_error = reason.isEmpty() ? QStringLiteral("refused") : reason;
}

void KeyedUnarchiver::setClassForName(QString const& archivedName, QString const& decodeAs)
{
    m_classNames.insert(archivedName, decodeAs);
    m_archivedClasses.clear();
}

KeyedUnarchiver::Ref KeyedUnarchiver::field(QString const& key) const
{
    return m_list && m_current != noObject ? m_list->find(m_current, key) : noObject;
}

bool KeyedUnarchiver::contains(QString const& key) const
{
    return field(key) != noObject;
}

QVariant KeyedUnarchiver::decode(QString const& key)
{
    if (failed())
        return {};
    Ref const found = field(key);
    return found != noObject ? value(found, m_depth) : QVariant();
}

std::optional<quint64> KeyedUnarchiver::referenceOf(Ref field) const
{
    std::optional<quint64> const index = m_list->uid(field);
    return index && *index != 0 && *index < m_objects.size() ? index : std::nullopt;
}

template <class T, class Read>
T KeyedUnarchiver::typed(quint64 index, Read const& read)
{
    quint64 const before = m_values;
    switch (reach(index, m_depth)) {
    case Reached::Null: return {};
    case Reached::Decoded: return m_decoded[std::size_t(index)].value<T>();
    case Reached::Entry: break;
    }
    T value = read(m_objects[std::size_t(index)]);
    keep(index, QVariant::fromValue(value), before);
    return value;
}

void KeyedUnarchiver::keep(quint64 index, QVariant const& value, quint64 valuesBefore)
{
    if (failed())
        return;
    m_states[std::size_t(index)] = State::Decoded;
    m_decoded[std::size_t(index)] = value;
    m_weights[std::size_t(index)] = m_values - valuesBefore;
}

QString KeyedUnarchiver::decodeString(QString const& key)
{
    Ref const found = failed() ? noObject : field(key);
    if (found == noObject)
        return {};
    if (std::optional<quint64> const index = referenceOf(found);
        index && m_list->kind(m_objects[std::size_t(*index)]) == BinaryList::Kind::Text)
        return typed<QString>(*index, [&](Ref entry) { return m_list->text(entry); });
    QVariant const text = value(found, m_depth);
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

QDateTime KeyedUnarchiver::decodeDate(QString const& key)
{
    Ref const found = failed() ? noObject : field(key);
    if (found == noObject)
        return {};
    if (std::optional<quint64> const index = referenceOf(found);
        index && m_list->kind(m_objects[std::size_t(*index)]) == BinaryList::Kind::Dictionary &&
        archivedClass(m_objects[std::size_t(*index)]).kind == ArchivedClass::Kind::Date)
        return typed<QDateTime>(*index, [&](Ref entry) { return dateOf(entry); });
    return value(found, m_depth).toDateTime();
}

qint64 KeyedUnarchiver::decodeInt(QString const& key)
{
    if (std::optional<qint64> const literal = literalInteger(key))
        return *literal;
    QVariant const number = decode(key);
    return isNumber(number) ? number.toLongLong() : 0;
}

bool KeyedUnarchiver::decodeBool(QString const& key)
{
    if (std::optional<qint64> const literal = literalInteger(key))
        return *literal != 0;
    QVariant const flag = decode(key);
    return isNumber(flag) && flag.toBool();
}

std::optional<qint64> KeyedUnarchiver::literalInteger(QString const& key) const
{
    Ref const found = failed() ? noObject : field(key);
    return found == noObject ? std::nullopt : m_list->integer(found);
}

double KeyedUnarchiver::decodeDouble(QString const& key)
{
    QVariant const number = decode(key);
    return isNumber(number) ? number.toDouble() : 0.0;
}

// The value a field stands for: a literal, or the object it refers to.
QVariant KeyedUnarchiver::value(Ref field, int depth)
{
    if (failed())
        return {};
    if (m_list->kind(field) == BinaryList::Kind::Uid) {
        std::optional<quint64> const index = m_list->uid(field);
        if (index)
            return object(*index, depth);
        fail(QStringLiteral("malformed binary property list"));
        return {};
    }
    QVariant number = m_list->scalar(field);
    if (isNumber(number))
        return number;
    fail(QStringLiteral("an object field holds neither a number nor a reference"));
    return {};
}

KeyedUnarchiver::Reached KeyedUnarchiver::reach(quint64 index, int depth)
{
    if (index >= quint64(m_objects.size())) {
        fail(QStringLiteral("reference %1 is beyond the archive's %2 objects").arg(index).arg(m_objects.size()));
        return Reached::Null;
    }
    if (index == 0)
        return Reached::Null;
    State const state = m_states[std::size_t(index)];
    if (state == State::Decoded)
        return count(m_weights[std::size_t(index)]) ? Reached::Decoded : Reached::Null;
    if (depth >= maximumObjectDepth) {
        fail(QStringLiteral("objects nested deeper than %1 levels").arg(maximumObjectDepth));
        return Reached::Null;
    }
    if (state == State::Decoding) {
        fail(QStringLiteral("object %1 refers to itself").arg(index));
        return Reached::Null;
    }
    return count(1) ? Reached::Entry : Reached::Null;
}

QVariant KeyedUnarchiver::object(quint64 index, int depth)
{
    quint64 const before = m_values;
    switch (reach(index, depth)) {
    case Reached::Null: return {};
    case Reached::Decoded: return m_decoded[std::size_t(index)];
    case Reached::Entry: break;
    }
    State& state = m_states[std::size_t(index)];
    Ref const entry = m_objects[std::size_t(index)];
    QVariant result;
    switch (m_list->kind(entry)) {
    case BinaryList::Kind::Text:
    case BinaryList::Kind::Data:
        result = m_list->scalar(entry);
        break;
    case BinaryList::Kind::Dictionary:
        state = State::Decoding;
        result = instance(entry, depth + 1);
        state = State::Pending;
        break;
    default:
        result = m_list->scalar(entry);
        if (!isNumber(result))
            fail(QStringLiteral("object %1 is of no archivable kind").arg(index));
        break;
    }
    keep(index, result, before);
    return failed() ? QVariant() : result;
}

bool KeyedUnarchiver::count(quint64 values)
{
    m_values += values;
    if (m_values > m_maximumValues)
        fail(QStringLiteral("the archive stands for more than %1 values").arg(m_maximumValues));
    return !failed();
}

KeyedUnarchiver::ArchivedClass const& KeyedUnarchiver::archivedClass(Ref fields)
{
    static ArchivedClass const none;
    Ref const classField = m_list->find(fields, classKey);
    std::optional<quint64> const index = classField == noObject ? std::nullopt : m_list->uid(classField);
    if (!index || *index == 0 || *index >= m_objects.size())
        return none;
    if (auto found = m_archivedClasses.constFind(*index); found != m_archivedClasses.cend())
        return *found;
    ArchivedClass described;
    Ref const nameNode = m_list->find(m_objects[std::size_t(*index)], classNameKey);
    QString const archived = nameNode != noObject && m_list->kind(nameNode) == BinaryList::Kind::Text
                                 ? m_list->scalar(nameNode).toString()
                                 : QString();
    using Kind = ArchivedClass::Kind;
    if (archived.isEmpty()) {
        described.kind = Kind::None;
    } else if (archived == arrayClass) {
        described.kind = Kind::Array;
    } else if (archived == dictionaryClass) {
        described.kind = Kind::Dictionary;
    } else if (archived == dateClass) {
        described.kind = Kind::Date;
    } else {
        described.kind = Kind::Codable;
        described.name = m_classNames.value(archived, archived);
        described.factory = m_allowed.find(described.name);
    }
    return *m_archivedClasses.insert(*index, described);
}

QVariantList KeyedUnarchiver::items(Ref fields, QString const& key, int depth)
{
    QVariantList values;
    Ref const array = m_list->find(fields, key);
    if (array == noObject || m_list->kind(array) != BinaryList::Kind::Array)
        return values;
    BinaryList::References const in = m_list->references(array);
    values.reserve(qsizetype(in.count));
    for (std::uint64_t i = 0; i < in.count; ++i)
        values.append(value(m_list->reference(in, i), depth));
    return values;
}

// Made in UTC from its count of milliseconds, rounded to the nearest: a date added to in a time
// zone would look the zone up for every date.
QDateTime KeyedUnarchiver::dateOf(Ref fields) const
{
    Ref const time = m_list->find(fields, QStringLiteral("time"));
    double const seconds = time == noObject ? 0.0 : m_list->scalar(time).toDouble();
    if (!(std::abs(seconds) < maximumDateSeconds))
        return {};
    return QDateTime::fromMSecsSinceEpoch(referenceMSecs + std::llround(seconds * 1000), Qt::UTC);
}

// An object entry: a dictionary of fields with a reference to its class description.
QVariant KeyedUnarchiver::instance(Ref fields, int depth)
{
    ArchivedClass const& described = archivedClass(fields);
    switch (described.kind) {
    case ArchivedClass::Kind::None:
        fail(QStringLiteral("an object has no class"));
        return {};
    case ArchivedClass::Kind::Array:
        return items(fields, QStringLiteral("items"), depth);
    case ArchivedClass::Kind::Dictionary: {
        QVariantList const keys = items(fields, QStringLiteral("keys"), depth), values = items(fields, QStringLiteral("values"), depth);
        QVariantMap map;
        for (qsizetype i = 0; i < keys.size() && i < values.size(); ++i) {
            if (keys[i].typeId() != QMetaType::QString)
                fail(QStringLiteral("a dictionary key is not text"));
            map.insert(keys[i].toString(), values[i]);
        }
        if (keys.size() != values.size())
            fail(QStringLiteral("a dictionary has %1 keys and %2 values").arg(keys.size()).arg(values.size()));
        return map;
    }
    case ArchivedClass::Kind::Date:
        return dateOf(fields);
    case ArchivedClass::Kind::Codable:
        break;
    }
    // Copied: the decoding function may map class names anew, which forgets the descriptions.
    QString const name = described.name;
    Factory const* const factory = described.factory;
    if (!factory) {
        fail(QStringLiteral("class %1 is not allowed here").arg(name));
        return {};
    }
    Ref const outer = std::exchange(m_current, fields);
    int const outerDepth = std::exchange(m_depth, depth);
    CodablePtr const made = (*factory)(*this);
    m_current = outer;
    m_depth = outerDepth;
    if (failed())
        return {};
    if (!made) {
        // Declined by its decoding function (it names nobody, say): that object alone is lost, and
        // every reference to it reads as none, so that one bad participant costs no transcript.
        QString const reason = QStringLiteral("an object of class %1 could not be decoded").arg(name);
        qCWarning(archiveLog, "%s; it is left out", qPrintable(reason));
        m_lastLost = reason;
        return {};
    }
    return QVariant::fromValue(made);
}

} // namespace appframe
