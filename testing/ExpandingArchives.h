/*
 * Builds a keyed archive in two layers, entirely in memory. The lower layer appends encoded
 * objects to a list and hands back each one's position, which later containers store as their
 * reference, so contents are made before what holds them. The upper layer lists some of those
 * objects again in "$objects" and refers to them by UID, an index into that second list. Equal
 * values are not merged: sharing comes from passing the same reference twice.
 */
#pragma once
// Archive files of a discussion made by hand, as no writer makes them: a transcript of many
// references, either to one message or to distinct messages that share one text and sender, so
// that a small file stands for a great deal. For the readers' limits. Written as a binary
// property list directly: a million references take a fraction of a second.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace expanding_archives {

// A binary property list of texts, integers, UIDs, arrays and dictionaries, four-byte references.
class BinaryPlist {
public:
    using Ref = std::uint32_t;

    // ASCII when it is, else UTF-16.
    Ref text(QString const& value)
    {
        // The count written is in UTF-16 units, so a character outside the basic plane counts as
        // two. An empty text passes as ASCII and becomes the single byte 0x50.
        bool const ascii = std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 0x80; });
        QByteArray const units = ascii ? value.toLatin1() : utf16(value);
        return add(counted(ascii ? 0x50 : 0x60, std::uint64_t(value.size())) + units.toStdString());
    }
    Ref integer(std::int64_t value)
    {
        // The low half of an integer's marker is the power of two of its width: 3 means eight
        // bytes. Negative values go out in two's complement.
        std::string bytes(1, char(0x13));
        put(bytes, std::uint64_t(value), 8);
        return add(bytes);
    }
    Ref uid(std::uint32_t index)
    {
        // Here the low half is the width less one, so 3 means four bytes, unlike an integer's.
        std::string bytes(1, char(0x83));
        put(bytes, index, 4);
        return add(bytes);
    }
    Ref array(std::vector<Ref> const& items)
    {
        std::string bytes = counted(0xa0, items.size());
        for (Ref item : items)
            put(bytes, item, 4);
        return add(bytes);
    }
    Ref dictionary(std::vector<std::pair<Ref, Ref>> const& entries)
    {
        // The count is of pairs, and all keys precede all values: {(5,7),(6,8)} gives 0xd2, then
        // 5, 6, 7, 8.
        std::string bytes = counted(0xd0, entries.size());
        for (auto const& entry : entries)
            put(bytes, entry.first, 4);
        for (auto const& entry : entries)
            put(bytes, entry.second, 4);
        return add(bytes);
    }

    QByteArray bytes(Ref top) const
    {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (std::string const& object : m_objects) {
            offsets.push_back(out.size());
            out += object;
        }
        std::uint64_t const table = out.size();
        // Entry i must locate object i, since references are positions in this table. Four bytes
        // each limit the list to offsets below 4 GiB.
        for (std::uint64_t offset : offsets)
            put(out, offset, 4);
        // The trailer is 32 bytes, which readers find from the end of the file: six zeros, the
        // widths of offsets and references, then three eight-byte numbers.
        out += std::string(6, '\0');
        out += char(4);
        out += char(4);
        put(out, m_objects.size(), 8);
        put(out, top, 8);
        put(out, table, 8);
        return QByteArray::fromStdString(out);
    }

private:
    static void put(std::string& out, std::uint64_t value, int width)
    {
        // Most significant byte first; bits above the width are dropped. 300 in four bytes gives
        // 00 00 01 2c.
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            out += char((value >> shift) & 0xff);
    }
    static std::string counted(unsigned marker, std::uint64_t count)
    {
        std::string bytes;
        // A low half of 15 says that an integer object with the count follows, so 14 items still
        // fit in the marker (0xae) but 15 need 0xaf, 0x13 and eight bytes.
        if (count < 15)
            return bytes += char(marker | unsigned(count)), bytes;
        bytes += char(marker | 0x0f);
        bytes += char(0x13);
        put(bytes, count, 8);
        return bytes;
    }
    static QByteArray utf16(QString const& value)
    {
        QByteArray units;
        for (QChar const c : value) {
            units += char(c.unicode() >> 8);
            units += char(c.unicode() & 0xff);
        }
        return units;
    }
    Ref add(std::string bytes)
    {
        m_objects.push_back(std::move(bytes));
        return Ref(m_objects.size() - 1);
    }

    std::vector<std::string> m_objects;
};

// A conversation with "anna" of `entries` transcript entries whose texts are `text`: the same
// message at every entry when `oneMessage`, else a message of its own at each.
inline QByteArray conversation(int entries, bool oneMessage, QString const& text = QStringLiteral("x"))
{
    BinaryPlist plist;
    std::vector<BinaryPlist::Ref> objects;  // the archive's objects, by index
    // Returns the reference of a new UID object, not of the object given. The first call below
    // lists object 2 at index 0 and returns 3, the UID holding 0.
    auto const add = [&](BinaryPlist::Ref object) {
        objects.push_back(object);
        return plist.uid(std::uint32_t(objects.size() - 1));
    };
    auto const key = [&](char const* name) { return plist.text(QString::fromLatin1(name)); };
    BinaryPlist::Ref const classKey = key("$class"), itemsKey = key("items");
    auto const classNamed = [&](char const* name) {
        BinaryPlist::Ref const title = key(name);
        return add(plist.dictionary({{key("$classname"), title}, {key("$classes"), plist.array({title})}}));
    };
    // Must be the first one added: keyed archives reserve UID 0 for null.
    add(key("$null"));
    BinaryPlist::Ref const arrayClass = classNamed("Array");
    BinaryPlist::Ref const messageClass = classNamed("PrlConversationMessage");
    BinaryPlist::Ref const userClass = classNamed("PrlUser");
    BinaryPlist::Ref const identityClass = classNamed("PrlIdentity");
    BinaryPlist::Ref const name = add(plist.text(QStringLiteral("anna")));
    BinaryPlist::Ref const identity =
        add(plist.dictionary({{classKey, identityClass}, {key("userID"), name}, {key("cloudType"), plist.integer(0)}}));
    BinaryPlist::Ref const anna = add(plist.dictionary({{classKey, userClass}, {key("identity"), identity}, {key("prettyName"), name}}));
    BinaryPlist::Ref const words = add(plist.text(text));
    BinaryPlist::Ref const one = plist.integer(1);
    // Keys and values are made once and reused, so a further distinct message costs 62 bytes: 41
    // for its dictionary, 5 for its UID, 8 for two offsets and 8 for two references. A repeated
    // one costs only the 4-byte reference in the history.
    std::vector<std::pair<BinaryPlist::Ref, BinaryPlist::Ref>> const message{
        {classKey, messageClass}, {key("sender"), anna}, {key("text"), words}, {key("type"), one}, {key("source"), one}};
    std::vector<BinaryPlist::Ref> history;
    // A negative count would turn into a huge size here and throw.
    history.reserve(std::size_t(entries));
    BinaryPlist::Ref const shared = oneMessage ? add(plist.dictionary(message)) : 0;
    for (int i = 0; i < entries; ++i)
        history.push_back(oneMessage ? shared : add(plist.dictionary(message)));
    BinaryPlist::Ref const transcript = add(plist.dictionary({{classKey, arrayClass}, {itemsKey, plist.array(history)}}));
    BinaryPlist::Ref const participants = add(plist.dictionary({{classKey, arrayClass}, {itemsKey, plist.array({anna})}}));
    BinaryPlist::Ref const conversationClass = classNamed("PrlConversation");
    BinaryPlist::Ref const root = add(plist.dictionary({{classKey, conversationClass},
                                                        {key("version"), plist.integer(0)},
                                                        {key("identity"), anna},
                                                        {key("participants"), participants},
                                                        {key("history"), transcript}}));
    // Comes after the last add(), because "$objects" copies the list as it stands; a UID made
    // later would point past its end.
    BinaryPlist::Ref const top = plist.dictionary({{key("$archiver"), key("KeyedArchiver")},
                                                   {key("$version"), plist.integer(100000)},
                                                   {key("$top"), plist.dictionary({{key("root"), root}})},
                                                   {key("$objects"), plist.array(objects)}});
    return plist.bytes(top);
}

} // namespace expanding_archives
