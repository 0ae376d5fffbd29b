/*
 * Builds statuses from codes, messages, link data and stored strings, and works out how they are
 * shown, ranked, compared and saved. A custom status adds a message and a do-not-disturb flag to
 * its code, and the link type steers both parsing and display. setMessage finds or makes a link
 * from the message; setLinkData may then replace it with a page built from tab-separated data, so
 * the link type must be set by then. Busy and idle are derived from code and flag on demand, and
 * rank, icons and storage build on them.
 */
#include "app/Users/PrlStatus.h"

#include <QHash>
#include <QRegularExpression>
#include <QStringList>
#include <QUrlQuery>

#include "app/Preferences/PrlPreferences.h"
#include "app/Utility/PrlStringAdditions.h"
#include "platform/appframe/Bundle.h"

namespace {

QChar const musicNote(0x266B);

// Built-in link templates, looked up as keys of the strings table "URLs" so that configuration
// gives the service's hosts.
QString const musicStoreSearch = QStringLiteral(
    "https://music-store.invalid/WebObjects/MZSearch.woa/wa/com.apple.jingle.search.DirectAction/search?term=%@");
QString const musicTrackPage = QStringLiteral("https://music.invalid/track/%d");
QString const musicSearchPage = QStringLiteral("https://music.invalid/search/?p=%@");
QString const gamePage = QStringLiteral("https://games.invalid/games/%@");

QStringList const webSchemes{QStringLiteral("http://"), QStringLiteral("https://"), QStringLiteral("ftp://"),
                             QStringLiteral("ftps://")};

QString localized(QString const& key)
{
    return appframe::Bundle::main().localizedString(key, {});
}

QString urlTemplate(QString const& builtIn)
{
    return appframe::Bundle::main().localizedString(builtIn, {}, QStringLiteral("URLs"));
}

bool startsWithScheme(QString const& text)
{
    return std::ranges::any_of(webSchemes, [&](QString const& scheme) { return text.startsWith(scheme); });
}

// Codes without an entry give a null string. Available and custom statuses do not reach this from
// displayString, which handles them first.
QString displayTextOfCode(int code)
{
    switch (code) {
    case 1: return localized(QStringLiteral("Be Right Back"));
    case 2: return localized(QStringLiteral("Busy"));
    case 3: return localized(QStringLiteral("Not At Home"));
    case 4: return localized(QStringLiteral("Not At My Desk"));
    case 5: return localized(QStringLiteral("Not In The Office"));
    case 6: return localized(QStringLiteral("On The Phone"));
    case 7: return localized(QStringLiteral("On Vacation"));
    case 8: return localized(QStringLiteral("Out To Lunch"));
    case 9: return localized(QStringLiteral("Stepped Out"));
    case 12: return localized(QStringLiteral("Invisible to Everyone"));
    case 999: return localized(QStringLiteral("Idle"));
    case -1: return localized(QStringLiteral("Sign Out"));
    default: return {};
    }
}

} // namespace

PrlStatus PrlStatus::statusWithCode(int code)
{
    PrlStatus status;
    status.m_code = code;
    return status;
}

// A dndFlag of 1 makes the status count as busy and 2 as idle; any other value is neither.
PrlStatus PrlStatus::customStatusWithDndFlag(int dndFlag, QString const& message, int linkType)
{
    PrlStatus status = statusWithCode(Custom);
    status.m_dndFlag = dndFlag;
    status.m_linkType = linkType;
    status.setMessage(message, linkType);
    return status;
}

PrlStatus PrlStatus::webcamStatus()
{
    return customStatusWithDndFlag(
        0, PrlPreferences::sharedPreferences().stringForKey(QStringLiteral("WebcamCustomStatusMessage")), WebcamLink);
}

PrlStatus PrlStatus::customStatusFromStorageString(QString const& storage)
{
    // The first two characters are the kind and a separator, so a text this short has nothing
    // after them to read.
    if (storage.size() <= 2)
        return statusWithCode(Available);
    switch (storage[0].unicode()) {
    case 'a':
    case 'b':
        // The link is not stored: passing NoLink lets setMessage search the message for it again.
        // Only two characters are dropped, so "b-back-soon" gives a busy status with the message
        // "back-soon".
        return customStatusWithDndFlag(storage[0] == u'b' ? 1 : 0, storage.mid(2), NoLink);
    case 'd':
        return statusWithCode(storage.mid(2).toInt());
    case 't': {
        PrlStatus status = statusWithCode(Available);
        status.m_linkType = MusicLink;
        return status;
    }
    default:
        return statusWithCode(Available);
    }
}

// The text is kept even when the address does not parse strictly; in that case url stays as it
// was.
void PrlStatus::setLink(QString const& text, QString const& address)
{
    Texts& texts = editTexts();
    texts.urlString = text;
    QUrl const url(address, QUrl::StrictMode);
    if (url.isValid() && !url.isEmpty())
        texts.url = url;
}

PrlStatus::Texts const& PrlStatus::texts() const
{
    // One shared empty block serves statuses without texts, so reading never allocates.
    static Texts const none;
    return m_texts ? *m_texts : none;
}

PrlStatus::Texts& PrlStatus::editTexts()
{
    if (!m_texts)
        m_texts = new Texts;
    return *m_texts;
}

void PrlStatus::setMessage(QString const& message, int linkType)
{
    // A null message on a status without texts needs no block; if there is one, its old message
    // must still be overwritten.
    if (!message.isNull() || m_texts)
        editTexts().message = message;
    m_linkType = linkType;
    if (linkType == NoLink || linkType == WebLink) {
        qsizetype const own = message.indexOf(u"kalor:", 0, Qt::CaseInsensitive);
        qsizetype const www = message.indexOf(u"www.", 0, Qt::CaseInsensitive);
        qsizetype start = own;
        if (start < 0) {
            for (QString const& scheme : webSchemes) {
                qsizetype const at = message.indexOf(scheme, 0, Qt::CaseInsensitive);
                if (at >= 0 && (www < 0 || at < www)) {
                    start = at;
                    break;
                }
            }
            if (start < 0)
                start = www;
        }
        if (start < 0)
            return;
        qsizetype end = start;
        while (end < message.size() && message[end] != u' ' && message[end] != u'\t')
            ++end;
        QString const link = message.mid(start, end - start);
        setLink(link, own < 0 && !startsWithScheme(link) ? QStringLiteral("http://") + link : link);
    } else if (linkType == MusicLink) {
        QString const link = urlTemplate(musicStoreSearch).replace(QStringLiteral("%@"), PrlStringAdditions::stringByAddingPercentEscapes(message));
        setLink(link, link);
        // The three-argument arg() fills all places in one pass; chained calls would take an
        // escape such as "%20" in the link for a place marker. For a custom status, displayString
        // drops the link again as its urlString.
        editTexts().message = QStringLiteral("%1 %2 %3").arg(musicNote, message, link);
    }
}

void PrlStatus::setLinkData(QString const& data)
{
    editTexts().linkData = data;
    // Empty parts are skipped only to see whether there is any content. The parsers get a split
    // that keeps them, because they read fields by position: in "1\t\t\t\tchess" the game is field
    // 4.
    QStringList const fields = data.split(u'\t', Qt::SkipEmptyParts);
    if (data.isNull() || fields.isEmpty())
        return;
    if (m_linkType == MusicLink)
        parseSongwaveData(data.split(u'\t'));
    else if (m_linkType == GameLink)
        parseGameData(data.split(u'\t'));
}

void PrlStatus::parseSongwaveData(QStringList const& fields)
{
    QString const first = fields.value(0);
    qsizetype const equals = first.indexOf(u'=');
    if (equals < 0 || first.left(equals) != u"ORVSTATUS" || first.mid(equals + 1).toInt() != 2 || fields.size() < 2)
        return;  // music data without its second field is ignored
    QString const link = fields[1];
    if (link.startsWith(u"prlp://")) {
        QString songID;
        for (QString const& part : QUrl(link).query(QUrl::FullyDecoded).split(u'&')) {
            qsizetype const at = part.indexOf(u'=');
            if (at >= 0 && part.left(at) == u"songID")
                songID = part.mid(at + 1);
        }
        // toInt gives 0 for a missing, non-numeric or overflowing ID, so these leave the link
        // unchanged as well.
        if (songID.toInt() <= 0)
            return;
        QString const page = urlTemplate(musicTrackPage).replace(QStringLiteral("%d"), QString::number(songID.toInt()));
        setLink(page, page);
    } else if (startsWithScheme(link)) {
        setLink(link, link);
    } else {
        QString const search = urlTemplate(musicSearchPage).replace(QStringLiteral("%@"), PrlStringAdditions::stringByAddingPercentEscapes(texts().message));
        setLink(search, search);
    }
}

void PrlStatus::parseGameData(QStringList const& fields)
{
    // The first field must be 1, and the size check guards the access to fields[4].
    if (fields.value(0).toInt() != 1 || fields.size() < 5)
        return;
    QString const page = urlTemplate(gamePage).replace(QStringLiteral("%@"), fields[4]);
    setLink(page, page);
}

bool PrlStatus::isBusy() const
{
    // Codes 1 to 9 include the away states, so a status can be busy and away at once; callers that
    // tell them apart must ask isAway too.
    return (m_code >= 1 && m_code <= 9) || (m_code == Custom && m_dndFlag == 1);
}

bool PrlStatus::isAway() const
{
    // Of the do-not-disturb states, Busy and On the Phone are busy; the others say the user is away.
    return m_code >= BeRightBack && m_code <= SteppedOut && m_code != Busy && m_code != OnThePhone;
}

bool PrlStatus::isIdle() const
{
    return m_code == Idle || (m_code == Custom && m_dndFlag == 2);
}

// Differs from isClickable only for the webcam link, which can be clicked but leads to no address.
// Without a fixed answer for the link type, a parsed address decides.
bool PrlStatus::isURL() const
{
    switch (m_linkType) {
    case MusicLink:
    case WebLink: return true;
    case WebcamLink: return false;
    default: return !texts().url.isEmpty();
    }
}

bool PrlStatus::isClickable() const
{
    switch (m_linkType) {
    case WebcamLink:
    case MusicLink:
    case WebLink: return true;
    default: return !texts().url.isEmpty();
    }
}

bool PrlStatus::isDisplayStringSignificant() const
{
    if (m_code == Offline)
        return false;
    if (m_code != Available)
        return true;
    // A message that merely repeats the localized word for available adds nothing to show.
    return !texts().message.isEmpty() && texts().message != localized(QStringLiteral("Available"));
}

QString PrlStatus::displayString() const
{
    if (m_code == Available)
        return isDisplayStringSignificant() ? texts().message : localized(QStringLiteral("Available"));
    if (m_code != Custom)
        return displayTextOfCode(m_code);
    if (m_linkType == WebcamLink || m_linkType == GameLink)
        return texts().message;
    static QRegularExpression const whiteSpace(QStringLiteral("\\s+"));
    QStringList words = texts().message.split(whiteSpace, Qt::SkipEmptyParts);
    if (!texts().urlString.isEmpty())
        words.removeOne(texts().urlString);
    QString const shown = words.join(u' ').trimmed();
    return shown.isEmpty() ? texts().urlString : shown;
}

// Busy is tested first and ranks highest, so compare puts available statuses before idle ones and
// idle before busy.
int PrlStatus::rank() const
{
    return isBusy() ? 2 : (isIdle() ? 1 : 0);
}

int PrlStatus::compare(PrlStatus const& other) const
{
    return rank() < other.rank() ? -1 : (rank() > other.rank() ? 1 : 0);
}

bool PrlStatus::isEqual(PrlStatus const& other) const
{
    // The music status is its own kind: two music statuses are equal whatever their codes, and a
    // music status never equals a status of another kind (so that equality is an equivalence that
    // a hash can follow).
    if ((m_linkType == MusicLink) != (other.m_linkType == MusicLink))
        return false;
    if (m_linkType == MusicLink)
        return true;
    if (m_code != other.m_code)
        return false;
    // Messages count only for custom statuses: two available ones with different messages are
    // equal.
    return m_code != Custom || (texts().message == other.texts().message && isBusy() == other.isBusy());
}

// Must use no more than isEqual compares, or equal statuses would get different hashes. Music
// statuses are all equal, so they share one constant.
size_t PrlStatus::hash() const
{
    if (m_linkType == MusicLink)
        return 0x266B;
    if (m_code != Custom)
        return ::qHash(m_code);
    return ::qHash(texts().message) ^ (isBusy() ? 1 : 2);
}

size_t qHash(PrlStatus const& status, size_t seed)
{
    return status.hash() ^ seed;
}

QString PrlStatus::customStatusStorageString() const
{
    if (m_linkType == MusicLink)
        return QStringLiteral("t-2");
    // Invisible, idle and offline are stored by their codes too, so they read back as they were
    // and never as available.
    if ((m_code >= 1 && m_code <= 9) || m_code == Invisible || m_code == Idle || m_code == Offline)
        return QStringLiteral("d-%1").arg(m_code);
    // Writes the form that customStatusFromStorageString reads: a busy custom status with the
    // message "lunch" becomes "b-lunch".
    return QStringLiteral("%1-%2").arg(QChar(isBusy() ? u'b' : u'a'), texts().message);
}

QString PrlStatus::modifierImage() const
{
    if (!texts().customModifier.isEmpty())
        return texts().customModifier;
    // The away test sits inside the busy one because away codes count as busy; after it, they
    // could not be reached.
    if (isBusy())
        return isAway() ? QStringLiteral("away_modifier") : QStringLiteral("busy_modifier");
    if (isIdle())
        return QStringLiteral("idle_modifier");
    if (isInvisible())
        return QStringLiteral("offline_modifier");
    return isOnline() ? QStringLiteral("available_modifier") : QStringLiteral("offline_modifier");
}

QString PrlStatus::alternateModifierImage() const
{
    // A custom modifier is used unchanged; others get the suffix, as in "busy_modifier_smiley".
    return texts().customModifier.isEmpty() ? modifierImage() + QStringLiteral("_smiley") : texts().customModifier;
}

QString PrlStatus::description() const
{
    QString const kind = isBusy() ? QStringLiteral("Busy")
                                  : (isIdle() ? QStringLiteral("Idle")
                                              : (isInvisible() ? QStringLiteral("Invisible") : QStringLiteral("Available")));
    return QStringLiteral("<PrlStatus: (%1) %2>").arg(kind, displayString());
}
