/*
 * Two small value classes write themselves to a keyed archive and are rebuilt by static decode
 * functions, and one shared list names them both as classes a reader may create. In each class
 * encode and decode are tied together only by their string keys, so a key changed on one side has
 * to change on the other. Nodes hold their neighbours and their Status by shared pointer, so
 * several nodes can refer to one object.
 */
#pragma once
// Small archivable classes for the keyed-archive tests and the fuzz target.

#include "platform/appframe/KeyedArchive.h"

namespace archive_test {

using appframe::KeyedArchiver;
using appframe::KeyedUnarchiver;

class Status : public appframe::Codable {
public:
    static inline QString const archiveName = QStringLiteral("PrlStatus");
    Status(int code, QString text) : code(code), text(std::move(text)) {}
    QString archiveClassName() const override { return archiveName; }
    void encode(KeyedArchiver& archiver) const override
    {
        archiver.encode(QStringLiteral("code"), code);
        archiver.encode(QStringLiteral("text"), text);
    }
    static std::shared_ptr<Status> decode(KeyedUnarchiver& u)
    {
        // The two arguments may be evaluated in either order. That is fine because each value is
        // found by its key, not by its position in the archive.
        return std::make_shared<Status>(int(u.decodeInt(QStringLiteral("code"))), u.decodeString(QStringLiteral("text")));
    }
    int code;
    QString text;
};

// A node that refers to other nodes, so that graphs can be shared or (in crafted archives) cyclic.
class Node : public appframe::Codable {
public:
    static inline QString const archiveName = QStringLiteral("Node");
    QString archiveClassName() const override { return archiveName; }
    void encode(KeyedArchiver& archiver) const override
    {
        archiver.encode(QStringLiteral("name"), name);
        archiver.encode(QStringLiteral("next"), next);
        archiver.encode(QStringLiteral("status"), status);
        archiver.encode(QStringLiteral("extras"), extras);
        // A node without a date writes no "when" key at all, so decode also has to cope with
        // archives that lack it.
        if (when.isValid())
            archiver.encode(QStringLiteral("when"), when);
    }
    // A node named "nobody" stands for no node: its decoder declines it.
    static std::shared_ptr<Node> decode(KeyedUnarchiver& u)
    {
        auto node = std::make_shared<Node>();
        node->name = u.decodeString(QStringLiteral("name"));
        if (node->name == QLatin1StringView("nobody"))
            return nullptr;
        // The name is read first so that a declined node returns before any of its references are
        // followed.
        node->next = u.decodeObject<Node>(QStringLiteral("next"));
        node->status = u.decodeObject<Status>(QStringLiteral("status"));
        node->extras = u.decode(QStringLiteral("extras"));
        node->when = u.decodeDate(QStringLiteral("when"));
        return node;
    }
    QString name;
    std::shared_ptr<Node> next;
    std::shared_ptr<Status> status;
    QVariant extras;
    QDateTime when;
};

inline KeyedUnarchiver::AllowedClasses const& allowed()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static KeyedUnarchiver::AllowedClasses const classes =
        KeyedUnarchiver::AllowedClasses().add<Status>().add<Node>();
    return classes;
}

} // namespace archive_test
