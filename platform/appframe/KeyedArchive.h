#pragma once
// Keyed archives: an object graph as a binary property list, each object once in an "$objects"
// array and referred to by index, so that shared objects stay shared. Objects of the application
// are Codable; texts, numbers, flags, data, dates, arrays and dictionaries are built in.
//
// Archives come from files and preferences, so they are outside input: an unarchiver creates only
// the classes of the allow-list it is given, and refuses (with the reason, creating nothing)
// archives that are malformed, truncated, beyond the size limits, refer to an object from within
// itself, name a class that is not allowed, or hold an object of another class than asked for.
// An object that its decoding function declines (returns null for, without refusing the archive)
// is lost alone: every reference to it reads as none. Losing the root object refuses the archive.
//
//     class Point : public appframe::Codable {
//     public:
//         static inline QString const archiveName = QStringLiteral("Point");
//         QString archiveClassName() const override { return archiveName; }
//         void encode(appframe::KeyedArchiver& archiver) const override { archiver.encode("x", x); }
//         static std::shared_ptr<Point> decode(appframe::KeyedUnarchiver& u) { ... u.decodeInt("x") ... }
//     };
//     KeyedUnarchiver::unarchiveObject<Point>(bytes, AllowedClasses().add<Point>(), &error);

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/appframe/PropertyList.h"

namespace appframe {

class KeyedArchiver;
class KeyedUnarchiver;

class Codable {
public:
    virtual ~Codable() = default;
    // The name the archive stores for the object's class.
    virtual QString archiveClassName() const = 0;
    virtual void encode(KeyedArchiver& archiver) const = 0;
};

using CodablePtr = std::shared_ptr<Codable>;

class KeyedArchiver {
public:
    // The archive of a value: a Codable (as a CodablePtr in the QVariant), a property-list value,
    // or arrays and dictionaries of both. Empty, with the reason, when something in it cannot be
    // archived or an object contains itself.
    static QByteArray archivedData(QVariant const& root, QString* error = nullptr);
    static QByteArray archivedData(CodablePtr const& root, QString* error = nullptr);

    // For Codable::encode: stores a value of the current object under the key.
    void encode(QString const& key, QVariant const& value);
    void encode(QString const& key, CodablePtr const& object);

private:
    KeyedArchiver() = default;
    QVariant reference(QVariant const& value);
    PlistUid add(QVariant const& object);
    PlistUid classReference(QString const& name);
    void fail(QString const& reason);

    QVariantList m_objects;
    QHash<Codable const*, quint64> m_uids;
    QHash<QString, quint64> m_classes;
    QSet<Codable const*> m_encoding;
    QVariantMap* m_current = nullptr;
    QString m_error;
};

class KeyedUnarchiver {
public:
    using Factory = std::function<CodablePtr(KeyedUnarchiver&)>;

    // The classes that an unarchiver may create, by archived class name.
    class AllowedClasses {
    public:
        AllowedClasses& add(QString const& name, Factory factory);
        // A class with a static archiveName and a static decode(KeyedUnarchiver&).
        template <class T>
        AllowedClasses& add()
        {
            return add(T::archiveName, [](KeyedUnarchiver& u) -> CodablePtr { return T::decode(u); });
        }
        // Objects archived under one class name are created as another allowed class.
        AllowedClasses& rename(QString const& archivedName, QString const& decodeAs);
        Factory const* find(QString const& name) const;

    private:
        friend class KeyedUnarchiver;
        QHash<QString, Factory> m_factories;
        QHash<QString, QString> m_renamed;
    };

    // The archive's root value, objects as CodablePtr; invalid with the reason when refused.
    static QVariant unarchive(QByteArray const& data, AllowedClasses const& allowed, QString* error = nullptr,
                              PlistLimits const& limits = {});
    // The root object when it is a T; null with the reason otherwise.
    template <class T>
    static std::shared_ptr<T> unarchiveObject(QByteArray const& data, AllowedClasses const& allowed,
                                              QString* error = nullptr)
    {
        QVariant const root = unarchive(data, allowed, error);
        auto object = std::dynamic_pointer_cast<T>(root.value<CodablePtr>());
        if (!object && root.isValid() && error)
            *error = QStringLiteral("the archive holds an object of another class");
        return object;
    }

    // For the decoding functions: values of the current object by key. An absent key gives an
    // invalid value, null, 0, false or the empty text.
    bool contains(QString const& key) const;
    QVariant decode(QString const& key);
    QString decodeString(QString const& key);
    QDateTime decodeDate(QString const& key);
    qint64 decodeInt(QString const& key);
    bool decodeBool(QString const& key);
    double decodeDouble(QString const& key);
    // The object under the key; refuses the archive when it is there but not a T.
    template <class T>
    std::shared_ptr<T> decodeObject(QString const& key)
    {
        QVariant const value = decode(key);
        if (!value.isValid())
            return nullptr;
        auto object = std::dynamic_pointer_cast<T>(value.value<CodablePtr>());
        if (!object)
            fail(QStringLiteral("\"%1\" holds a value of another class").arg(key));
        return object;
    }

    // Creates objects archived under one class name as another allowed class, from here on (a
    // decoding function that stands its own class in for an older one).
    void setClassForName(QString const& archivedName, QString const& decodeAs);
    // Refuses the archive; the first reason is the one reported.
    void fail(QString const& reason);
    bool failed() const { return !m_error.isEmpty(); }

private:
    explicit KeyedUnarchiver(AllowedClasses const& allowed) : m_allowed(allowed), m_classNames(allowed.m_renamed) {}
    // Decoded straight from the binary list: an object's fields are looked up where they are.
    using Ref = quint64;  // an object of the binary list, by its number
    static constexpr Ref noObject = ~Ref(0);
    QVariant decodeRoot(PlistLimits const& limits);
    Ref field(QString const& key) const;
    // An integer or flag written in the field itself, read without a variant; none for any other
    // field, which decode takes.
    std::optional<qint64> literalInteger(QString const& key) const;
    QVariant value(Ref field, int depth);
    QVariant object(quint64 index, int depth);
    // What a reference to an object meets first, for every reference: it lies within the objects,
    // nests no deeper than the limit, is not within itself and is counted. Null for "$null" and
    // when the archive is refused; Decoded when the object's value is kept from before.
    enum class Reached : unsigned char { Null, Decoded, Entry };
    Reached reach(quint64 index, int depth);
    // The object other than "$null" that a field refers to; none for any other field. A typed
    // decoder reads a text or date object there without going through object().
    std::optional<quint64> referenceOf(Ref field) const;
    // The object reached, read from its entry and kept, or its value kept from before.
    template <class T, class Read>
    T typed(quint64 index, Read const& read);
    // Keeps a decoded object's value for every later reference to share, with the values counted
    // since `valuesBefore` as its weight; nothing once the archive is refused.
    void keep(quint64 index, QVariant const& value, quint64 valuesBefore);
    QDateTime dateOf(Ref fields) const;
    // Adds values to those the archive stands for so far; false (the archive refused) past the limit.
    bool count(quint64 values);
    QVariant instance(Ref fields, int depth);
    QVariantList items(Ref fields, QString const& key, int depth);
    // What an object entry's class description stands for, looked up once per description.
    struct ArchivedClass {
        enum class Kind : unsigned char { None, Array, Dictionary, Date, Codable };
        Kind kind = Kind::None;
        QString name;                     // the class created for it (after renaming)
        Factory const* factory = nullptr; // null when that class is not allowed
    };
    ArchivedClass const& archivedClass(Ref fields);

    class BinaryList;
    BinaryList const* m_list = nullptr;

    AllowedClasses const& m_allowed;
    // The entries of "$objects", by index.
    std::vector<Ref> m_objects;
    // Per object of the archive, by index: its state and, once decoded, its value.
    enum class State : unsigned char { Pending, Decoding, Decoded };
    std::vector<State> m_states;
    std::vector<QVariant> m_decoded;
    // The values a decoded object stands for: itself and every object it refers to, shared ones
    // counted at every reference, as the tree the archive stands for holds them. The whole tree
    // stays within the node limit, so that a few bytes cannot stand for billions of values.
    std::vector<quint64> m_weights;
    quint64 m_values = 0;
    quint64 m_maximumValues = 0;
    // The class descriptions met so far, by index; forgotten when a class name is mapped anew.
    QHash<quint64, ArchivedClass> m_archivedClasses;
    QHash<QString, QString> m_classNames;
    Ref m_current = noObject;  // the fields of the object being decoded
    int m_depth = 0;
    QString m_error;
    QString m_lastLost;  // why the object declined last was lost
};

} // namespace appframe

Q_DECLARE_METATYPE(appframe::CodablePtr)
