#include "platform/appframe/KeyedArchive.h"

#include <QDateTime>
#include <QTimeZone>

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

bool isUid(QVariant const& value)
{
    return value.metaType() == QMetaType::fromType<PlistUid>();
}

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
    QVariantMap const archive = parsePlist(data, &reason, limits).toMap();
    QVariant root;
    if (!reason.isEmpty()) {
        unarchiver.fail(reason);
    } else if (archive.value(QStringLiteral("$version")).toLongLong() != archiveVersion ||
               archive.value(QStringLiteral("$objects")).typeId() != QMetaType::QVariantList ||
               archive.value(QStringLiteral("$top")).typeId() != QMetaType::QVariantMap) {
        unarchiver.fail(QStringLiteral("not a keyed archive"));
    } else {
        unarchiver.m_objects = archive.value(QStringLiteral("$objects")).toList();
        unarchiver.m_states.assign(std::size_t(unarchiver.m_objects.size()), State::Pending);
        unarchiver.m_decoded.resize(std::size_t(unarchiver.m_objects.size()));
        QVariantMap const top = archive.value(QStringLiteral("$top")).toMap();
        if (!top.contains(QStringLiteral("root")))
            unarchiver.fail(QStringLiteral("the archive has no root object"));
        else
            root = unarchiver.value(top.value(QStringLiteral("root")), 0);
    }
    if (unarchiver.failed()) {
        if (error)
            *error = unarchiver.m_error;
        return {};
    }
    return root;
}

void KeyedUnarchiver::fail(QString const& reason)
{
    if (m_error.isEmpty())
        m_error = reason.isEmpty() ? QStringLiteral("refused") : reason;
}

void KeyedUnarchiver::setClassForName(QString const& archivedName, QString const& decodeAs)
{
    m_classNames.insert(archivedName, decodeAs);
}

bool KeyedUnarchiver::contains(QString const& key) const
{
    return m_current && m_current->contains(key);
}

QVariant KeyedUnarchiver::decode(QString const& key)
{
    if (failed() || !contains(key))
        return {};
    return value(m_current->value(key), m_depth);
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
QVariant KeyedUnarchiver::value(QVariant const& field, int depth)
{
    if (failed())
        return {};
    if (isUid(field))
        return object(field.value<PlistUid>().index, depth);
    if (isNumber(field))
        return field;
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
    QVariant const& entry = m_objects[qsizetype(index)];
    QVariant result;
    switch (entry.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        result = entry;
        break;
    case QMetaType::QVariantMap:
        state = State::Decoding;
        result = instance(entry.toMap(), depth + 1);
        state = State::Pending;
        break;
    default:
        if (isNumber(entry))
            result = entry;
        else
            fail(QStringLiteral("object %1 is of no archivable kind").arg(index));
        break;
    }
    if (!failed()) {
        state = State::Decoded;
        m_decoded[std::size_t(index)] = result;
    }
    return failed() ? QVariant() : result;
}

// An object entry: a dictionary of fields with a reference to its class description.
QVariant KeyedUnarchiver::instance(QVariantMap const& fields, int depth)
{
    QVariant const classField = fields.value(classKey);
    quint64 const classIndex = isUid(classField) ? classField.value<PlistUid>().index : 0;
    QVariantMap const description =
        classIndex > 0 && classIndex < quint64(m_objects.size()) ? m_objects[qsizetype(classIndex)].toMap() : QVariantMap();
    QString const archived = description.value(classNameKey).toString();
    if (archived.isEmpty()) {
        fail(QStringLiteral("an object has no class"));
        return {};
    }
    auto const items = [&](QString const& key) {
        QVariantList values;
        for (QVariant const& field : fields.value(key).toList())
            values.append(value(field, depth));
        return values;
    };
    if (archived == arrayClass)
        return items(QStringLiteral("items"));
    if (archived == dictionaryClass) {
        QVariantList const keys = items(QStringLiteral("keys")), values = items(QStringLiteral("values"));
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
    if (archived == dateClass)
        return referenceDate().addMSecs(qint64(fields.value(QStringLiteral("time")).toDouble() * 1000));
    QString const name = m_classNames.value(archived, archived);
    Factory const* const factory = m_allowed.find(name);
    if (!factory) {
        fail(QStringLiteral("class %1 is not allowed here").arg(name));
        return {};
    }
    QVariantMap const* const outer = std::exchange(m_current, &fields);
    int const outerDepth = std::exchange(m_depth, depth);
    CodablePtr const made = (*factory)(*this);
    m_current = outer;
    m_depth = outerDepth;
    if (!made)
        fail(QStringLiteral("an object of class %1 could not be decoded").arg(name));
    return failed() ? QVariant() : QVariant::fromValue(made);
}

} // namespace appframe
