#include "platform/appframe/KeyedArchive.h"

#include <QDateTime>
#include <QTimeZone>

#include <cstdlib>

#include "platform/appframe/Values.h"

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

QDateTime const& referenceDate()
{
    static QDateTime const date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// The entry of a dictionary node under the key; null for a missing key or a node that is not a
// dictionary.
plist_t nodeOf(plist_t dictionary, char const* key)
{
    return plist_get_node_type(dictionary) == PLIST_DICT ? plist_dict_get_item(dictionary, key) : nullptr;
}

// The items of an array node, gathered once: libplist finds an item by index in linear time.
std::vector<plist_t> itemsOf(plist_t array)
{
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    for (plist_t item = nullptr;;) {
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        items.push_back(item);
    }
    std::free(iter);
    return items;
}

// The value of a text, data, number or flag node, as the property lists read it; invalid for
// any other node.
QVariant scalar(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
    case PLIST_DATA:
    case PLIST_BOOLEAN:
    case PLIST_UINT:
    case PLIST_REAL:
        return plistValue(node);
    default:
        return {};
    }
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

QVariant KeyedUnarchiver::unarchive(QByteArray const& data, AllowedClasses const& allowed, QString* error,
                                    PlistLimits const& limits)
{
    KeyedUnarchiver unarchiver(allowed);
    QString reason;
    PlistNode const tree = parsePlistTree(data, &reason, limits);
    QVariant root;
    if (!tree)
        unarchiver.fail(reason);
    else
        root = unarchiver.decodeRoot(tree.get(), limits);
    if (unarchiver.failed()) {
        if (error)
            *error = unarchiver.m_error;
        return {};
    }
    return root;
}

QVariant KeyedUnarchiver::decodeRoot(plist_t archive, PlistLimits const& limits)
{
    plist_t const version = nodeOf(archive, "$version");
    plist_t const objects = nodeOf(archive, "$objects");
    plist_t const top = nodeOf(archive, "$top");
    if (scalar(version).toLongLong() != archiveVersion || plist_get_node_type(objects) != PLIST_ARRAY ||
        plist_get_node_type(top) != PLIST_DICT) {
        fail(QStringLiteral("not a keyed archive"));
        return {};
    }
    if (qsizetype(plist_array_get_size(objects)) > limits.maximumNodes) {
        fail(QStringLiteral("property list holds more than %1 values").arg(limits.maximumNodes));
        return {};
    }
    m_objects = itemsOf(objects);
    m_states.assign(m_objects.size(), State::Pending);
    m_decoded.resize(m_objects.size());
    plist_t const root = nodeOf(top, "root");
    if (!root) {
        fail(QStringLiteral("the archive has no root object"));
        return {};
    }
    return value(root, 0);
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

plist_t KeyedUnarchiver::field(QString const& key) const
{
    if (!m_current)
        return nullptr;
    // Keys are short ASCII names as a rule: those are looked up without a conversion.
    char ascii[64];
    if (key.size() < qsizetype(sizeof ascii)) {
        qsizetype length = 0;
        for (QChar const c : key) {
            if (c.unicode() == 0 || c.unicode() >= 0x80)
                break;
            ascii[length++] = char(c.unicode());
        }
        if (length == key.size()) {
            ascii[length] = '\0';
            return nodeOf(m_current, ascii);
        }
    }
    return nodeOf(m_current, key.toUtf8().constData());
}

bool KeyedUnarchiver::contains(QString const& key) const
{
    return field(key) != nullptr;
}

QVariant KeyedUnarchiver::decode(QString const& key)
{
    if (failed())
        return {};
    plist_t const found = field(key);
    return found ? value(found, m_depth) : QVariant();
}

QString KeyedUnarchiver::decodeString(QString const& key)
{
    QVariant const text = decode(key);
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

qint64 KeyedUnarchiver::decodeInt(QString const& key)
{
    QVariant const number = decode(key);
    return isNumber(number) ? number.toLongLong() : 0;
}

bool KeyedUnarchiver::decodeBool(QString const& key)
{
    QVariant const flag = decode(key);
    return isNumber(flag) && flag.toBool();
}

double KeyedUnarchiver::decodeDouble(QString const& key)
{
    QVariant const number = decode(key);
    return isNumber(number) ? number.toDouble() : 0.0;
}

// The value a field stands for: a literal, or the object it refers to.
QVariant KeyedUnarchiver::value(plist_t field, int depth)
{
    if (failed())
        return {};
    if (plist_get_node_type(field) == PLIST_UID) {
        uint64_t index = 0;
        plist_get_uid_val(field, &index);
        return object(index, depth);
    }
    QVariant number = scalar(field);
    if (isNumber(number))
        return number;
    fail(QStringLiteral("an object field holds neither a number nor a reference"));
    return {};
}

QVariant KeyedUnarchiver::object(quint64 index, int depth)
{
    if (index >= quint64(m_objects.size())) {
        fail(QStringLiteral("reference %1 is beyond the archive's %2 objects").arg(index).arg(m_objects.size()));
        return {};
    }
    if (index == 0)
        return {};
    State& state = m_states[std::size_t(index)];
    if (state == State::Decoded)
        return m_decoded[std::size_t(index)];
    if (depth >= maximumObjectDepth) {
        fail(QStringLiteral("objects nested deeper than %1 levels").arg(maximumObjectDepth));
        return {};
    }
    if (state == State::Decoding) {
        fail(QStringLiteral("object %1 refers to itself").arg(index));
        return {};
    }
    plist_t const entry = m_objects[std::size_t(index)];
    QVariant result;
    switch (plist_get_node_type(entry)) {
    case PLIST_STRING:
    case PLIST_DATA:
        result = scalar(entry);
        break;
    case PLIST_DICT:
        state = State::Decoding;
        result = instance(entry, depth + 1);
        state = State::Pending;
        break;
    default:
        result = scalar(entry);
        if (!isNumber(result))
            fail(QStringLiteral("object %1 is of no archivable kind").arg(index));
        break;
    }
    if (failed())
        return {};
    state = State::Decoded;
    m_decoded[std::size_t(index)] = result;
    return result;
}

KeyedUnarchiver::ArchivedClass const& KeyedUnarchiver::archivedClass(plist_t fields)
{
    static ArchivedClass const none;
    plist_t const classField = nodeOf(fields, "$class");
    if (plist_get_node_type(classField) != PLIST_UID)
        return none;
    uint64_t index = 0;
    plist_get_uid_val(classField, &index);
    if (index == 0 || index >= m_objects.size())
        return none;
    if (auto found = m_archivedClasses.constFind(index); found != m_archivedClasses.cend())
        return *found;
    ArchivedClass described;
    plist_t const nameNode = nodeOf(m_objects[std::size_t(index)], "$classname");
    QString const archived = plist_get_node_type(nameNode) == PLIST_STRING ? scalar(nameNode).toString() : QString();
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
    return *m_archivedClasses.insert(index, described);
}

QVariantList KeyedUnarchiver::items(plist_t fields, char const* key, int depth)
{
    QVariantList values;
    plist_t const array = nodeOf(fields, key);
    if (plist_get_node_type(array) != PLIST_ARRAY)
        return values;
    std::vector<plist_t> const fieldsOfItems = itemsOf(array);
    values.reserve(qsizetype(fieldsOfItems.size()));
    for (plist_t const item : fieldsOfItems)
        values.append(value(item, depth));
    return values;
}

// An object entry: a dictionary of fields with a reference to its class description.
QVariant KeyedUnarchiver::instance(plist_t fields, int depth)
{
    ArchivedClass const& described = archivedClass(fields);
    switch (described.kind) {
    case ArchivedClass::Kind::None:
        fail(QStringLiteral("an object has no class"));
        return {};
    case ArchivedClass::Kind::Array:
        return items(fields, "items", depth);
    case ArchivedClass::Kind::Dictionary: {
        QVariantList const keys = items(fields, "keys", depth), values = items(fields, "values", depth);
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
        return referenceDate().addMSecs(qint64(scalar(nodeOf(fields, "time")).toDouble() * 1000));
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
    plist_t const outer = std::exchange(m_current, fields);
    int const outerDepth = std::exchange(m_depth, depth);
    CodablePtr const made = (*factory)(*this);
    m_current = outer;
    m_depth = outerDepth;
    if (!made)
        fail(QStringLiteral("an object of class %1 could not be decoded").arg(name));
    return failed() ? QVariant() : QVariant::fromValue(made);
}

} // namespace appframe
