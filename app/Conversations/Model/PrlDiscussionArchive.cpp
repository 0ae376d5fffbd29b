/*
 * Stands for one conversation archive as an entry that knows it either by an index of plain values
 * or by the discussion itself. An entry starts from a file, a live discussion, an index or a URL;
 * one made from an index reads its file only when loadDiscussion is first called, which the text,
 * HTML and archive exports do. Once a discussion is held, most questions are answered from it and
 * no longer from the index. Exports render the transcript in memory and then replace the target
 * file, and entries are matched by path, date, URL or object.
 */
#include "app/Conversations/Model/PrlDiscussionArchive.h"

#include <QFileInfo>
#include <QStringBuilder>

#include "app/Conversations/Model/PrlLProcessor.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/FileReplacement.h"

QString const PrlDiscussionArchive::kPrlArchiveURLScheme APPFRAME_CONSTANT = QStringLiteral("prlarchive");

namespace {

QString const kParticipants = QStringLiteral("participants");
QString const kLastMessageDate = QStringLiteral("lastMessageDate");
QString const kHistory = QStringLiteral("history");
QString const kArchiveFileName = QStringLiteral("archiveFileName");

// The English text itself is the lookup key.
QString localized(char const* english)
{
    return appframe::Bundle::main().localizedString(QString::fromUtf8(english));
}

// The markup processor of the thread: its flags and its conversion are one step.
PrlLProcessor& markupProcessor(unsigned flags)
{
    // One processor per thread, so no other thread can change the flags between setFlags and a
    // conversion. The reference is shared by the callers on a thread: a second call with other
    // flags also changes what an earlier caller still holds.
    thread_local PrlLProcessor processor;
    processor.setFlags(flags);
    return processor;
}

// Accepts a participant in each form an index or caller may supply: an identity string as
// fileIndex writes it, a user, or a bare identity. Anything else gives null, which the callers
// drop from their lists.
PrlUserPtr userOf(QVariant const& value)
{
    if (value.typeId() == QMetaType::QString)
        return PrlUser::userWithIdentity(PrlIdentity::initWithString(value.toString()));
    if (value.canConvert<PrlUserPtr>())
        return value.value<PrlUserPtr>();
    if (value.canConvert<PrlIdentityPtr>())
        return PrlUser::userWithIdentity(value.value<PrlIdentityPtr>());
    return nullptr;
}

// Each value carries the list's own element type. History items are therefore wrapped as
// PrlHistoryEntry even when they are messages, and a reader has to ask for that type and cast from
// there.
QVariantList variantsOf(auto const& list)
{
    QVariantList values;
    for (auto const& item : list)
        values << QVariant::fromValue(item);
    return values;
}

// The name a message is shown under: "System", the sender's user ID, or none.
QString senderName(PrlDiscussionMessage const& message)
{
    switch (message.source()) {
    case PrlDiscussionMessage::SystemSource: return localized("System");
    case PrlDiscussionMessage::LocalSource:
    case PrlDiscussionMessage::RemoteSource: return message.sender() ? message.sender()->userID() : QString();
    default: return {};
    }
}

// Text as XML character data: markup escaped, characters that XML cannot hold left out.
QString escaped(QString const& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar const c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        default:
            // From 0x20 up, everything below 0xFFFE passes, which lets both halves of a surrogate
            // pair through; below 0x20 only tab, line feed and carriage return do. For example,
            // "a<b" followed by character 0x01 becomes "a&lt;b".
            if (c.unicode() >= 0x20 ? c.unicode() < 0xFFFE : c == u'\t' || c == u'\n' || c == u'\r')
                out += c;
        }
    }
    return out;
}

// Returns false so that a caller can store the reason and return in one expression; without an
// error pointer the reason is dropped.
bool failed(QString* error, QString const& reason)
{
    if (error)
        *error = reason;
    return false;
}

bool writeAtomically(QString const& path, QByteArray const& data, QString* error)
{
    // replaceFile hands back a reason only on failure, so an empty optional means success.
    std::optional<QString> const failure = appframe::replaceFile(path, data);
    return failure ? failed(error, *failure) : true;
}

QString unreadableDiscussion()
{
    return localized("The conversation could not be read.");
}

// The %1 in the title is the only place marker: the percent sign in "width:100%;" is not followed
// by a digit, so arg() leaves it alone. Keep it that way when changing the styles.
QString const htmlHead = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
    "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">\n"
    "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en\" lang=\"en\">\n\t<head>\n\t\t<title>%1</title>\n"
    "\t\t<style type=\"text/css\">\n\t\t\t*{font-size:9pt;font-family:Helvetica;}\n"
    "\t\t\t.localUser{color:grey;font-weight:bold;}\n\t\t\t.remoteUser{color:blue;font-weight:bold;}\n"
    "\t\t\t.title{color:grey;font-weight:bold;}\n"
    "\t\t\t.notifier{background-color:#f4f4f4;border-bottom:solid 1px #e0e0e0;opacity:.75;filter:alpha(opacity=75);"
    "border-collapse:collapse;width:100%;padding:4px;}\n"
    "\t\t\t.message{margin:4px;}\n\t\t</style>\n"
    "\t</head>\n\t<body>\n");

} // namespace

// Gives an entry even when the file cannot be read. It then has no discussion and an index holding
// nothing but an empty participant list.
PrlDiscussionArchivePtr PrlDiscussionArchive::initWithContentsOfFile(QString const& path)
{
    auto const entry = std::make_shared<PrlDiscussionArchive>();
    entry->m_discussion = PrlDiscussion::discussionWithContentsOfFile(path);
    entry->setIndex(entry->m_discussion ? entry->m_discussion->index() : QVariantMap());
    return entry;
}

PrlDiscussionArchivePtr PrlDiscussionArchive::initWithDiscussion(PrlDiscussionPtr const& discussion)
{
    auto const entry = std::make_shared<PrlDiscussionArchive>();
    entry->m_discussion = discussion;
    // The index is taken once, here. It does not follow later changes of the discussion, whereas
    // value() and participants() ask the discussion itself.
    entry->setIndex(discussion ? discussion->index() : QVariantMap());
    return entry;
}

PrlDiscussionArchivePtr PrlDiscussionArchive::initWithFileIndex(QVariantMap const& index)
{
    auto const entry = std::make_shared<PrlDiscussionArchive>();
    entry->setIndex(index);
    return entry;
}

// A file URL reads the file anew without looking through the entries. A URL of the archive scheme
// only finds an entry already in the list, and gives null when none matches.
PrlDiscussionArchivePtr PrlDiscussionArchive::initWithURL(QUrl const& url, QList<PrlDiscussionArchivePtr> const& entries)
{
    if (url.isLocalFile())
        return initWithContentsOfFile(url.toLocalFile());
    if (url.scheme() != kPrlArchiveURLScheme)
        return nullptr;
    for (PrlDiscussionArchivePtr const& entry : entries)
        if (entry && entry->isEqual(url))
            return entry;
    return nullptr;
}

// Establishes the rule the index readers rely on: whatever form the participants came in, m_index
// holds them as a list of PrlUserPtr. Participants that userOf cannot turn into a user are left
// out, and the key exists even when the list is empty.
void PrlDiscussionArchive::setIndex(QVariantMap const& index)
{
    m_index = index;
    QVariantList users;
    for (QVariant const& participant : index.value(kParticipants).toList())
        if (PrlUserPtr const user = userOf(participant))
            users << QVariant::fromValue(user);
    m_index.insert(kParticipants, users);
}

// The reverse of setIndex: users become their identity strings again, so the result can be stored
// as plain values and given to initWithFileIndex later.
QVariantMap PrlDiscussionArchive::fileIndex() const
{
    QVariantMap index = m_index;
    QStringList identities;
    for (QVariant const& participant : m_index.value(kParticipants).toList())
        if (PrlUserPtr const user = participant.value<PrlUserPtr>())
            identities << user->identity()->stringValue();
    index.insert(kParticipants, identities);
    return index;
}

QVariant PrlDiscussionArchive::value(QString const& key) const
{
    if (!m_discussion)
        return m_index.value(key);
    if (key == kLastMessageDate) {
        QDateTime const date = m_discussion->lastMessageDate();
        // An invalid date becomes an empty variant, so that a discussion without entries looks the
        // same as an index without the key, not like a date that happens to be null.
        return date.isValid() ? QVariant(date) : QVariant();
    }
    if (key == kParticipants)
        return variantsOf(m_discussion->participants());
    if (key == QLatin1String("messages"))
        return variantsOf(m_discussion->messages());
    if (key == kHistory)
        return variantsOf(m_discussion->history());
    if (key == kArchiveFileName)
        return m_discussion->archiveFileName().isEmpty() ? QVariant() : QVariant(m_discussion->archiveFileName());
    return {};
}

void PrlDiscussionArchive::setValue(QString const& key, QVariant const& value)
{
    // Without a discussion the value goes into the index as it is, under any key. With one, only
    // the participants and the archive file name can be set, each only in the expected type; the
    // rest is ignored.
    if (!m_discussion) {
        m_index.insert(key, value);
        return;
    }
    if (key == kParticipants && value.typeId() == QMetaType::QVariantList) {
        QList<PrlUserPtr> users;
        for (QVariant const& participant : value.toList())
            if (PrlUserPtr const user = userOf(participant))
                users << user;
        m_discussion->setParticipants(users);
    } else if (key == kArchiveFileName && value.typeId() == QMetaType::QString) {
        m_discussion->setArchiveFileName(value.toString());
    }
}

QList<PrlUserPtr> PrlDiscussionArchive::participants() const
{
    if (m_discussion)
        return m_discussion->participants();
    QList<PrlUserPtr> users;
    for (QVariant const& participant : m_index.value(kParticipants).toList())
        if (PrlUserPtr const user = participant.value<PrlUserPtr>())
            users << user;
    return users;
}

bool PrlDiscussionArchive::isGroupDiscussion() const
{
    if (m_discussion)
        return m_discussion->isGroupDiscussion();
    // Without the discussion, the folder directly around the file decides: for "/a/b/c.orvchat"
    // the inner path() gives "/a/b" and the outer fileName() gives "b", which is compared with the
    // group chats' folder name.
    return QFileInfo(QFileInfo(archiveFileName()).path()).fileName() == PrlDiscussion::kPrlDiscussionArchiveGroupChats;
}

// Reads the file at the first call and keeps the discussion, so later calls return the same
// object. A failed read leaves m_discussion null, and the next call tries the file again.
PrlDiscussionPtr PrlDiscussionArchive::loadDiscussion()
{
    if (!m_discussion && m_index.contains(kArchiveFileName))
        m_discussion = PrlDiscussion::discussionWithContentsOfFile(m_index.value(kArchiveFileName).toString());
    return m_discussion;
}

QString PrlDiscussionArchive::plainText()
{
    PrlDiscussionPtr const discussion = loadDiscussion();
    if (!discussion)
        return {};
    PrlLProcessor& processor = markupProcessor(PrlLProcessor::PlainOutput);
    QString text;
    for (PrlHistoryEntry const& entry : discussion->history()) {
        if (auto const message = std::dynamic_pointer_cast<PrlDiscussionMessage>(entry)) {
            // One line appended at once: the index renders every message of every file.
            text += senderName(*message) % QLatin1StringView(": ") % processor.plainText(message->text()) % u'\n';
        } else if (auto const notifier = std::dynamic_pointer_cast<PrlNotifier>(entry)) {
            text += notifier->title().isEmpty() ? QStringLiteral("* %1\n").arg(notifier->message())
                                                : QStringLiteral("* %1: %2\n").arg(notifier->title(), notifier->message());
        }
        // Checked after each entry, so the text may pass the limit by one entry before it is cut
        // back to it. Stopping here also spares rendering the rest of a long transcript.
        if (text.size() > maximumPlainTextLength) {
            text.truncate(maximumPlainTextLength);
            break;
        }
    }
    return text;
}

QUrl PrlDiscussionArchive::archiveURL() const
{
    if (QString const path = archiveFileName(); !path.isEmpty())
        return QUrl::fromLocalFile(path);
    // Without a file, the date of the first transcript entry names the conversation, in seconds
    // with six decimals: 1700000000123 ms gives "1700000000.123000". The fixed notation keeps an
    // exponent out of the host part.
    if (QDateTime const date = lastMessageDate(); date.isValid())
        return QUrl(QStringLiteral("%1://%2").arg(kPrlArchiveURLScheme, QString::number(date.toMSecsSinceEpoch() / 1000.0, 'f', 6)));
    return {};
}

bool PrlDiscussionArchive::isEqual(PrlDiscussion const& discussion) const
{
    // A held discussion is matched by object, so a second discussion read from the same file is
    // not equal. Otherwise the paths decide, and a discussion that has no file name yet matches
    // nothing.
    if (m_discussion)
        return m_discussion.get() == &discussion;
    return !discussion.archiveFileName().isEmpty() && discussion.archiveFileName() == archiveFileName();
}

// Paths are compared as text: two spellings of one file's path are not equal. The empty path is
// refused first, since entries without a file would otherwise all match it.
bool PrlDiscussionArchive::isEqual(QString const& path) const
{
    return !path.isEmpty() && path == archiveFileName();
}

bool PrlDiscussionArchive::isEqual(QDateTime const& date) const
{
    // QDateTime compares instants, so the UTC date made from a URL equals a local date of the same
    // moment.
    return date.isValid() && date == lastMessageDate();
}

bool PrlDiscussionArchive::isEqual(QUrl const& url) const
{
    if (url.isLocalFile())
        return isEqual(url.toLocalFile());
    if (url.scheme() != kPrlArchiveURLScheme)
        return false;
    bool number = false;
    double const seconds = url.host().toDouble(&number);
    // Rounding to the nearest millisecond undoes the inexact double: 1700000000.123 times 1000 may
    // come out just below 1700000000123, and cutting off the fraction would miss the entry by one
    // millisecond.
    return number && isEqual(QDateTime::fromMSecsSinceEpoch(qRound64(seconds * 1000), QTimeZone::utc()));
}

bool PrlDiscussionArchive::isEqual(PrlDiscussionArchive const& other) const
{
    QString const path = archiveFileName();
    QString const otherPath = other.archiveFileName();
    // The paths decide only when both entries have one. If either lacks it, the dates are
    // compared, and two entries without a valid date are not equal.
    if (!path.isEmpty() && !otherPath.isEmpty())
        return path == otherPath;
    return isEqual(other.lastMessageDate());
}

// Sorts an object of unknown type to the matching overload. Null and objects of other classes give
// false, because qobject_cast returns null for them.
bool PrlDiscussionArchive::isEqual(QObject const* other) const
{
    if (auto const* const entry = qobject_cast<PrlDiscussionArchive const*>(other))
        return isEqual(*entry);
    if (auto const* const discussion = qobject_cast<PrlDiscussion const*>(other))
        return isEqual(*discussion);
    return false;
}

QString PrlDiscussionArchive::description() const
{
    QStringList pairs;
    for (auto item = m_index.cbegin(); item != m_index.cend(); ++item)
        pairs << item.key() + QStringLiteral(" = ") + item.value().toString();
    return QStringLiteral("<PrlDiscussionArchive: {%1}>").arg(pairs.join(QStringLiteral("; ")));
}

// The last suffix of the path picks the format, whatever its case: "Talk.HTML" is written as a
// page. An unknown suffix fails before the discussion is loaded or a file touched.
bool PrlDiscussionArchive::writeToFile(QString const& path, QString* error)
{
    QString const extension = QFileInfo(path).suffix().toLower();
    if (extension == u"html")
        return writeHTMLToFile(path, error);
    if (extension == u"txt")
        return writeTextToFile(path, error);
    if (extension == PrlDiscussion::archiveExtension)
        return writeOrvChatToFile(path, error);
    return failed(error, localized("Conversations are exported as .html, .txt or .orvchat files."));
}

bool PrlDiscussionArchive::writeTextToFile(QString const& path, QString* error)
{
    return writeAtomically(path, plainText().toUtf8(), error);
}

bool PrlDiscussionArchive::writeOrvChatToFile(QString const& path, QString* error)
{
    PrlDiscussionPtr const discussion = loadDiscussion();
    // Encodes the whole discussion as the root object. No discussion and an encoder that yields no
    // bytes end in the same error, so an empty archive never replaces the target file.
    QByteArray const data = discussion ? appframe::KeyedArchiver::archivedData(appframe::CodablePtr(discussion)) : QByteArray();
    return data.isEmpty() ? failed(error, unreadableDiscussion()) : writeAtomically(path, data, error);
}

bool PrlDiscussionArchive::writeHTMLToFile(QString const& path, QString* error)
{
    QString const page = html();
    // html() is empty only when the discussion could not be loaded, as a discussion without
    // entries still yields the head and the closing tags.
    return page.isEmpty() ? failed(error, unreadableDiscussion()) : writeAtomically(path, page.toUtf8(), error);
}

// Names, titles and notifier texts come from peers and rooms: they are escaped; message texts go
// through the markup processor, whose HTML escapes every character of the text.
QString PrlDiscussionArchive::html()
{
    PrlDiscussionPtr const discussion = loadDiscussion();
    if (!discussion)
        return {};
    QList<PrlUserPtr> const users = discussion->participants();
    QString title = localized("Conversation with ");
    // Runs from the last participant to the first. With A, B and C the title reads "Conversation
    // with C, B, and A"; with A alone the "and " is left out.
    for (qsizetype i = users.size() - 1; i >= 0; --i) {
        if (i == 0 && users.size() > 1)
            title += localized("and ");
        title += users[i] ? users[i]->userID() : QString();
        if (i > 0)
            title += QStringLiteral(", ");
    }
    QString page = htmlHead.arg(escaped(title));
    PrlLProcessor& processor = markupProcessor(PrlLProcessor::LinkAddresses | PrlLProcessor::FormatSpans);
    for (PrlHistoryEntry const& entry : discussion->history()) {
        if (auto const message = std::dynamic_pointer_cast<PrlDiscussionMessage>(entry)) {
            int const source = message->source();
            QString const kind = source == PrlDiscussionMessage::RemoteSource ? QStringLiteral("remoteUser")
                                 : source == PrlDiscussionMessage::LocalSource || source == PrlDiscussionMessage::SystemSource
                                     ? QStringLiteral("localUser")
                                     : QString();
            // All three texts go into a single arg() call, which does not search inserted text for
            // markers. With chained calls, a name containing "%3" would be taken for a place
            // marker and filled with the message.
            page += QStringLiteral("\t\t<div class=\"message\">\n\t\t\t<span class=\"%1\">%2:</span> %3\n\t\t</div>\n")
                        .arg(kind, escaped(senderName(*message)), processor.HTMLize(message->text()));
        } else if (auto const notifier = std::dynamic_pointer_cast<PrlNotifier>(entry)) {
            // A notifier without a title gets a plain box, so that no lone colon stands before its
            // message.
            page += notifier->title().isEmpty()
                        ? QStringLiteral("\t\t<div class=\"notifier\">%1</div>\n").arg(escaped(notifier->message()))
                        : QStringLiteral("\t\t<div class=\"notifier\">\n\t\t\t<span class=\"title\">%1:</span> %2\n\t\t</div>\n")
                              .arg(escaped(notifier->title()), escaped(notifier->message()));
        }
    }
    return page + QStringLiteral("\t</body>\n</html>\n");
}
