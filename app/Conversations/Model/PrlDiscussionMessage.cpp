/*
 * Turns rich text into the service's wire text, and copies, orders, archives and restores the
 * messages of a discussion. The base class handles the shared fields; a decode makes an empty
 * message of its class, lets the base read those and then reads its own, if it has such. A field
 * added to a class therefore has to be added to its copying, encoding and decoding together. The
 * wire text is a stream of changes: each run is compared with the one before it and only the
 * differences are written.
 */
#include "app/Conversations/Model/PrlDiscussionMessage.h"

#include <QLocale>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <cmath>

#include "platform/appframe/Constants.h"

QString const PrlConversationMessage::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlConversationMessage");
QString const PrlConferenceMessage::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlConferenceMessage");
QString const PrlChatMessage::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlChatMessage");

namespace {

QChar const esc(0x1B);

// What the wire text follows of a run.
struct RunState {
    // These defaults are also the state a wire text starts from, so a first run that is plain,
    // black and without a font emits no codes.
    bool bold = false;
    bool italic = false;
    bool underline = false;
    quint32 color = 0;
    QString family;
    int size = 0;
};

// A font family, size or colour the format does not set keeps its default here, so the document's
// default font is not written to the wire.
RunState stateOf(QTextCharFormat const& format)
{
    RunState state;
    state.bold = format.fontWeight() >= QFont::Bold;
    state.italic = format.fontItalic();
    state.underline = format.fontUnderline();
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        QColor const color = format.foreground().color().toRgb();
        // Scales 0 to 1 onto 0 to 255, dropping the fraction; packed as red, green, blue, pure red
        // is 0xFF0000.
        auto const part = [](float value) { return static_cast<quint32>(value * 255); };
        state.color = part(color.redF()) << 16 | part(color.greenF()) << 8 | part(color.blueF());
    }
    if (format.hasProperty(QTextFormat::FontFamilies))
        state.family = format.fontFamilies().toStringList().value(0);
    if (format.hasProperty(QTextFormat::FontPointSize))
        state.size = static_cast<int>(format.fontPointSize());
    return state;
}

// Bold switched on is ESC and [1m, switched off ESC and [x1m; an unchanged flag writes nothing.
void emitCode(QString& out, bool was, bool is, char digit)
{
    if (was != is)
        out += esc + (is ? QStringLiteral("[%1m") : QStringLiteral("[x%1m")).arg(QLatin1Char(digit));
}

} // namespace

PrlDiscussionMessage::PrlDiscussionMessage() : PrlDiscussionMessage(QDateTime::currentSecsSinceEpoch()) {}

PrlDiscussionMessage::PrlDiscussionMessage(qint64 timestamp) : m_timestamp(timestamp) {}

PrlDiscussionMessage::~PrlDiscussionMessage() = default;

void PrlDiscussionMessage::setRecipient(PrlUserPtr const& recipient)
{
    m_recipient = recipient;
    m_recipientIdentity = recipient ? recipient->identity() : nullptr;
}

void PrlDiscussionMessage::setText(QString const& text)
{
    m_text = text;
    m_hasFormatting = false;
}

void PrlDiscussionMessage::setAttributedText(QTextDocument const& document)
{
    // Order matters: setText clears the formatting flag, so it is raised only afterwards.
    setText(wireText(document));
    m_hasFormatting = true;
    m_plainText = document.toPlainText();
    // Null means no plain text, and plainText would then fall back to the wire text; an empty
    // document must stay empty instead.
    if (m_plainText.isNull())
        m_plainText = QStringLiteral("");
}

QString PrlDiscussionMessage::wireText(QTextDocument const& document)
{
    QString out;
    // Carried across blocks: bold that runs over a line break is not switched off and on again.
    RunState previous;
    bool fontOpen = false;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block != document.begin())
            out += u'\n';
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            QTextFragment const run = fragment.fragment();
            RunState const state = stateOf(run.charFormat());
            emitCode(out, previous.bold, state.bold, '1');
            emitCode(out, previous.italic, state.italic, '2');
            emitCode(out, previous.underline, state.underline, '4');
            // Six hexadecimal digits, padded with zeros: blue is [#0000ffm, and a run without a
            // colour after it writes [#000000m.
            if (state.color != previous.color)
                out += esc + QStringLiteral("[#%1m").arg(state.color, 6, 16, QLatin1Char('0'));
            if (state.family != previous.family || state.size != previous.size) {
                if (!previous.family.isEmpty())
                    out += QStringLiteral("</font>");
                // Sizes round to the nearest, halves up: 12 becomes 9, 11 becomes 8 and 10, at
                // 7.5, becomes 8.
                out += QStringLiteral("<font face=\"%1\" size=\"%2\">").arg(state.family).arg(std::lround(state.size * 0.75));
                fontOpen = true;
            }
            out += run.text();
            previous = state;
        }
    }
    // Never reset above, because the font tag written last is still open when the runs end.
    if (fontOpen)
        out += QStringLiteral("</font>");
    return out;
}

QString PrlDiscussionMessage::formattedTimestamp(QDateTime const& now) const
{
    // Made local before its date is compared with that of now, which is local by default: 23:30
    // UTC is already the next day two hours east.
    QDateTime const time = timeDate().toLocalTime();
    QLocale const locale = QLocale::system();
    QString const clock = locale.toString(time.time(), QLocale::ShortFormat);
    if (time.date() == now.date())
        return clock;
    return locale.toString(time.date(), QLocale::ShortFormat) + u' ' + clock;
}

int PrlDiscussionMessage::compareWithDate(PrlDiscussionMessage const* other) const
{
    if (!other || other->m_timestamp == m_timestamp)
        return 0;
    // Compared, not subtracted: a 64-bit difference need not fit the int returned.
    return m_timestamp < other->m_timestamp ? -1 : 1;
}

PrlDiscussionMessagePtr PrlDiscussionMessage::copy() const
{
    // makeEmpty picks the class; fields a subclass adds are not covered, which is why
    // PrlConversationMessage has a copy of its own.
    PrlDiscussionMessagePtr const made = makeEmpty();
    copyInto(*made);
    return made;
}

void PrlDiscussionMessage::copyInto(PrlDiscussionMessage& copy) const
{
    copy.m_timestamp = m_timestamp;
    copy.m_source = m_source;
    copy.m_type = m_type;
    copy.m_hasFormatting = m_hasFormatting;
    copy.m_sender = m_sender;
    copy.m_recipient = m_recipient;
    copy.m_recipientIdentity = m_recipientIdentity;  // identities are immutable: sharing is copying
    copy.m_text = m_text;
    copy.m_plainText = m_plainText;
}

void PrlDiscussionMessage::encode(appframe::KeyedArchiver& archiver) const
{
    archiver.encode(QStringLiteral("sender"), appframe::CodablePtr(m_sender));
    archiver.encode(QStringLiteral("recipient"), appframe::CodablePtr(m_recipient));
    archiver.encode(QStringLiteral("recipientIdentity"), appframe::CodablePtr(m_recipientIdentity));
    // The stored text, not what text() returns. The plain text is not written, so after decoding
    // plainText falls back to the text.
    archiver.encode(QStringLiteral("text"), m_text);
    archiver.encode(QStringLiteral("type"), m_type);
    archiver.encode(QStringLiteral("source"), m_source);
    archiver.encode(QStringLiteral("date"), timeDate());
    archiver.encode(QStringLiteral("hasFormatting"), m_hasFormatting);
}

void PrlDiscussionMessage::decodeFields(appframe::KeyedUnarchiver& unarchiver)
{
    // The constructor put in the present; a missing or invalid date must give 1970 instead.
    m_timestamp = 0;
    m_sender = unarchiver.decodeObject<PrlUser>(QStringLiteral("sender"));
    m_recipient = unarchiver.decodeObject<PrlUser>(QStringLiteral("recipient"));
    m_recipientIdentity = unarchiver.decodeObject<PrlIdentity>(QStringLiteral("recipientIdentity"));
    m_text = unarchiver.decodeString(QStringLiteral("text"));
    m_type = static_cast<int>(unarchiver.decodeInt(QStringLiteral("type")));
    m_source = static_cast<int>(unarchiver.decodeInt(QStringLiteral("source")));
    if (QDateTime const date = unarchiver.decodeDate(QStringLiteral("date")); date.isValid())
        m_timestamp = date.toMSecsSinceEpoch() / 1000;  // toward zero
    m_hasFormatting = unarchiver.decodeBool(QStringLiteral("hasFormatting"));
}

std::shared_ptr<PrlConversationMessage> PrlConversationMessage::conversationMessageOfType(int type)
{
    return conversationMessageOfType(type, QDateTime::currentSecsSinceEpoch());
}

std::shared_ptr<PrlConversationMessage> PrlConversationMessage::conversationMessageOfType(int type, qint64 timestamp)
{
    auto const message = std::make_shared<PrlConversationMessage>(timestamp);
    message->setType(type);
    return message;
}

// Only the reading changes: description, compare and the archive still use the stored text, while
// plainText gets the fixed one when no plain text is held.
QString PrlConversationMessage::text() const
{
    return type() == BuzzMessage ? QStringLiteral("<ding>") : PrlDiscussionMessage::text();
}

PrlDiscussionMessagePtr PrlConversationMessage::copy() const
{
    auto const made = std::make_shared<PrlConversationMessage>();
    copyInto(*made);
    made->m_voxclipID = m_voxclipID;
    made->m_voxclipHash = m_voxclipHash;
    made->m_status = m_status;
    return made;
}

void PrlConversationMessage::encode(appframe::KeyedArchiver& archiver) const
{
    PrlDiscussionMessage::encode(archiver);
    archiver.encode(QStringLiteral("status"), m_status);
    // Null is written as an invalid variant rather than a text, so it is kept apart from an empty
    // string.
    archiver.encode(QStringLiteral("voxclipID"), m_voxclipID.isNull() ? QVariant() : QVariant(m_voxclipID));
    archiver.encode(QStringLiteral("voxclipHash"), m_voxclipHash.isNull() ? QVariant() : QVariant(m_voxclipHash));
}

std::shared_ptr<PrlConversationMessage> PrlConversationMessage::decode(appframe::KeyedUnarchiver& unarchiver)
{
    auto const message = std::make_shared<PrlConversationMessage>();
    message->decodeFields(unarchiver);
    message->m_status = static_cast<int>(unarchiver.decodeInt(QStringLiteral("status")));
    message->m_voxclipID = unarchiver.decode(QStringLiteral("voxclipID")).toString();
    message->m_voxclipHash = unarchiver.decode(QStringLiteral("voxclipHash")).toString();
    return message;
}

std::shared_ptr<PrlConferenceMessage> PrlConferenceMessage::decode(appframe::KeyedUnarchiver& unarchiver)
{
    // The room needs no field of its own: roomIdentity reads the recipient identity that
    // decodeFields restores.
    auto const message = conferenceMessage();
    message->decodeFields(unarchiver);
    return message;
}

std::shared_ptr<PrlChatMessage> PrlChatMessage::chatMessageOfType(int type)
{
    // The type starts as 0, which is none of the values of Type, until it is set here; its range
    // is not checked.
    auto const message = std::make_shared<PrlChatMessage>();
    message->setType(type);
    return message;
}

std::shared_ptr<PrlChatMessage> PrlChatMessage::decode(appframe::KeyedUnarchiver& unarchiver)
{
    auto const message = std::make_shared<PrlChatMessage>();
    message->decodeFields(unarchiver);
    return message;
}
