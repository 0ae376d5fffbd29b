#pragma once
// Property lists as Qt values: the one conversion between QVariant and libplist that the user
// defaults, the bundle and the keyed archives share.
//
// Kinds: QString (text), bool, integers (read back as qint64), double, QByteArray (data),
// QDateTime (date), QVariantList or QStringList (array), QVariantMap (dictionary) and PlistUid
// (the object references of keyed archives). Any other QVariant has no property-list form.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVariant>

#include <plist/plist.h>

#include <memory>

namespace appframe {

// A reference to an object of a keyed archive by its index.
struct PlistUid {
    quint64 index = 0;
    friend bool operator==(PlistUid a, PlistUid b) { return a.index == b.index; }
};

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistNode = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// Bounds on what a property list read from outside may hold; the defaults suit preference files,
// resources and archives alike.
struct PlistLimits {
    qsizetype maximumBytes = 16 * 1024 * 1024;
    int maximumDepth = 64;
    qsizetype maximumNodes = 1'000'000;
};

enum class PlistFormat { Xml, Binary };

// The node of a value, or null when the value or something inside it has no property-list form (a
// dictionary key that is not text counts as such, as does text holding a NUL). Dates keep their
// milliseconds, in either form.
PlistNode plistNode(QVariant const& value);

// The value of a node; an invalid QVariant and the reason in *error when the tree goes deeper or
// holds more nodes than the limits allow.
QVariant plistValue(plist_t node, QString* error = nullptr, PlistLimits const& limits = {});

// The serialised form; empty when the value has none.
QByteArray plistBytes(QVariant const& value, PlistFormat format);
// The serialised form when the program's readers take it again (parsePlist and readPlistFile with
// their default limits); otherwise empty, with the reason in *error.
QByteArray readablePlistBytes(QVariant const& value, PlistFormat format, QString* error = nullptr);
// Reads either form; an invalid QVariant with the reason in *error for input that is not a
// property list, is truncated, or is beyond the limits.
QVariant parsePlist(QByteArray const& bytes, QString* error = nullptr, PlistLimits const& limits = {});
// The tree of either form, for a reader that walks it itself: null with the reason in *error for
// input that is not a property list, is truncated, or is larger than the byte limit. The walker
// keeps the other limits.
PlistNode parsePlistTree(QByteArray const& bytes, QString* error = nullptr, PlistLimits const& limits = {});
// The binary form of an XML list's tree, read behind the same checks as parsePlistTree, without a
// tree of libplist's: each key written once, the other objects once for each place they hold.
QByteArray parseXmlPlistAsBinary(QByteArray const& bytes, QString* error = nullptr, PlistLimits const& limits = {});

// Why the bytes are refused before they are read (too large, too deep, too many values, a
// malformed binary list); empty when they pass. A binary list that passes has sound offsets,
// container counts and references for a reader of its own to walk (bounds of texts, data and
// numbers are that reader's to check).
QString plistInputProblem(QByteArray const& bytes, PlistLimits const& limits = {});

// Up to `limit` bytes from the file's position, in a buffer of what a regular file holds: Qt's
// read(limit) reserves twice the limit whatever the file's size, and a large block freed lifts the
// allocator's thresholds, so that freed memory stays with the process.
QByteArray readAtMost(QFile& file, qint64 limit);

// Reads a property-list file; an invalid QVariant and the reason when it is missing or unreadable.
QVariant readPlistFile(QString const& path, QString* error = nullptr, PlistLimits const& limits = {});
// Writes the value atomically (a temporary file renamed over the target), when readPlistFile reads
// what is written; otherwise, or when the writing fails, the file keeps what it held and false comes
// with the reason in *error.
bool writePlistFile(QString const& path, QVariant const& value, PlistFormat format = PlistFormat::Xml, QString* error = nullptr);

} // namespace appframe

Q_DECLARE_METATYPE(appframe::PlistUid)
