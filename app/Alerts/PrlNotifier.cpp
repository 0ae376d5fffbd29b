/*
 * Builds notifiers, picks their icons, carries out their actions and writes them to and from
 * archives. The longer factory forms call the shorter ones and then the setters. An action goes to
 * the delegate first and then ends in a dismissal by the manager that holds the notifier. Since
 * that dismissal may release the last reference, notifiers must be owned by a shared_ptr from the
 * start. encode and decode share their key names and have to change together.
 */
#include "app/Alerts/PrlNotifier.h"

#include <QLocale>


#include "app/Alerts/PrlNotifierManager.h"
#include "app/UI/PrlImageAdditions.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Drawing.h"

// A notifier's family is archived as text, so changing one of these strings means that notifiers
// archived earlier no longer match it.
QString const kPrlNotifierIgnore APPFRAME_CONSTANT = QStringLiteral("Ignore");
QString const kPrlNotifierInvisible APPFRAME_CONSTANT = QStringLiteral("Invisible");
QString const kPrlNotifierSignIn APPFRAME_CONSTANT = QStringLiteral("Sign In");
QString const kPrlNotifierWebcam APPFRAME_CONSTANT = QStringLiteral("Webcam");
QString const kPrlNotifierFileTransfer APPFRAME_CONSTANT = QStringLiteral("File Transfer");
QString const kPrlNotifierConference APPFRAME_CONSTANT = QStringLiteral("Conference");
QString const kPrlNotifierChatCaptcha APPFRAME_CONSTANT = QStringLiteral("Chat Captcha");
QString const kPrlNotifierMedia APPFRAME_CONSTANT = QStringLiteral("Media");
QString const kPrlNotifierContactStatus APPFRAME_CONSTANT = QStringLiteral("Contact Status");
QString const kPrlNotifierContact APPFRAME_CONSTANT = QStringLiteral("Contact");
QString const kPrlNotifierCapabilities APPFRAME_CONSTANT = QStringLiteral("Capabilities");
QString const kPrlNotifierAlert APPFRAME_CONSTANT = QStringLiteral("Alert");
QString const PrlNotifier::archiveName APPFRAME_CONSTANT = QStringLiteral("PrlNotifier");

namespace {

qint32 nextIdentifier()
{
    // The first notifier of a run gets 1. The count is not saved between runs.
    static qint32 counter = 0;  // main thread only
    return ++counter;
}

QImage withBadge(QString const& name)
{
    QImage const bubble = appframe::imageNamed(QStringLiteral("notification_bubble"));
    QImage const badge = appframe::imageNamed(name);
    // Without the badge picture the plain bubble is used.
    return badge.isNull() ? bubble : addBadge(bubble, badge, 0.5);
}

// A null text becomes an invalid value, while an empty one stays a text, so decode can give back
// the same difference.
QVariant nilWhenNull(QString const& text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}

} // namespace

// Draws a new number and takes the current time; decode overwrites both when the archive has them.
// Create notifiers through notifierWithFamily, since perform relies on shared_from_this.
PrlNotifier::PrlNotifier(QString family, QString title)
    : m_family(std::move(family)), m_title(std::move(title)), m_created(QDateTime::currentDateTime()), m_identifier(nextIdentifier())
{
}

PrlNotifierPtr PrlNotifier::notifierWithFamily(QString const& family, QString const& title, QString const& message)
{
    auto notifier = std::make_shared<PrlNotifier>(family, title);
    notifier->setMessage(message);
    return notifier;
}

PrlNotifierPtr PrlNotifier::notifierWithFamily(QString const& family, QString const& title, QString const& message,
                                               QString const& defaultActionText, std::string defaultAction,
                                               appframe::Responder* delegate, QVariant actionObject)
{
    PrlNotifierPtr notifier = notifierWithFamily(family, title, message);
    notifier->setDefaultActionText(defaultActionText);
    notifier->setDefaultAction(std::move(defaultAction));
    // Kept as a plain pointer: the delegate must outlive the notifier or be reset before it goes.
    notifier->setDelegate(delegate);
    notifier->setActionObject(std::move(actionObject));
    return notifier;
}

// Adds the alternate pair to the form above. The extra action and the additional message have
// setters only.
PrlNotifierPtr PrlNotifier::notifierWithFamily(QString const& family, QString const& title, QString const& message,
                                               QString const& defaultActionText, std::string defaultAction,
                                               QString const& alternateActionText, std::string alternateAction,
                                               appframe::Responder* delegate, QVariant actionObject)
{
    PrlNotifierPtr notifier =
        notifierWithFamily(family, title, message, defaultActionText, std::move(defaultAction), delegate, std::move(actionObject));
    notifier->setAlternateActionText(alternateActionText);
    notifier->setAlternateAction(std::move(alternateAction));
    return notifier;
}

QString PrlNotifier::familyWithID(QString const& family, QString const& identifier)
{
    // "Contact" and "42" give "Contact:42". The result no longer equals the plain family constant,
    // so comparisons with that constant fail.
    return family + u':' + identifier;
}

QImage PrlNotifier::iconForNotifierOfFamily(QString const& family)
{
    if (family == kPrlNotifierChatCaptcha)
        return appframe::imageNamed(QStringLiteral("smileyshield"));
    if (family == kPrlNotifierWebcam)
        return withBadge(QStringLiteral("Webcam"));
    return appframe::imageNamed(QStringLiteral("notification_bubble"));
}

QImage PrlNotifier::icon() const
{
    // The notifier's own icon wins over the family: a "Webcam" notifier with an icon set shows
    // that icon as the badge, not the webcam picture.
    if (!m_icon.isNull())
        return addBadge(appframe::imageNamed(QStringLiteral("notification_bubble")), m_icon, 0.5);
    if (m_family == kPrlNotifierWebcam)
        return withBadge(QStringLiteral("Webcam"));
    return appframe::imageNamed(QStringLiteral("notification_bubble"));
}

QString PrlNotifier::formattedTimestamp(QDateTime const& now) const
{
    QLocale const locale;
    // Compares calendar days, not elapsed time: a notifier created at 23:59 and shown at 00:01
    // gets the date as well, though it is two minutes old.
    if (m_created.date() == now.date())
        return locale.toString(m_created.time(), QLocale::ShortFormat);
    return locale.toString(m_created, QLocale::ShortFormat);
}

// Gives, for example, "<PrlNotifier 0x5f10: 3> Hello". operator< compares these texts, so for
// notifiers of one class the address decides the order, not the age or the message.
QString PrlNotifier::description() const
{
    return QStringLiteral("<%1 0x%2: %3> %4")
        .arg(QString::fromLatin1(metaObject()->className()), QString::number(reinterpret_cast<quintptr>(this), 16))
        .arg(m_identifier)
        .arg(m_message);
}

PrlNotifierManager* PrlNotifier::manager() const
{
    // m_manager watches a handle that holds the manager's address; once the handle is released,
    // lock gives null and the address is not read.
    auto const manager = m_manager.lock();
    return manager ? *manager : nullptr;
}

void PrlNotifier::setManager(PrlNotifierManager* manager)
{
    m_manager = manager ? manager->handle() : nullptr;
}

// The common end of all three actions. An empty action, a missing delegate or one that lacks the
// selector skips the call but not the dismissal, so a notifier without actions can still be
// closed.
void PrlNotifier::perform(std::string const& action)
{
    PrlNotifierPtr const self = shared_from_this();  // the manager may drop the last hold
    if (m_delegate && !action.empty() && m_delegate->respondsToSelector(action))
        m_delegate->performAction(action, this);
    // Looked up after the action has run, because the action may have changed or destroyed the
    // manager.
    if (PrlNotifierManager* const holder = manager())
        holder->dismissNotifier(self);
}

void PrlNotifier::encode(appframe::KeyedArchiver& archiver) const
{
    archiver.encode(QStringLiteral("family"), nilWhenNull(m_family));
    // Unlike the family and message, a null title is written as an empty text and so comes back
    // empty rather than null.
    archiver.encode(QStringLiteral("title"), m_title.isNull() ? QStringLiteral("") : m_title);
    archiver.encode(QStringLiteral("message"), nilWhenNull(m_message));
    archiver.encode(QStringLiteral("created"), m_created);
    archiver.encode(QStringLiteral("identifier"), m_identifier);
    // An empty map is written as no value; decode turns that back into an empty map.
    archiver.encode(QStringLiteral("userInfo"), m_userInfo.isEmpty() ? QVariant() : QVariant(m_userInfo));
}

// Starts from a fresh notifier and overwrites what the archive holds, so a missing entry leaves a
// usable default. A value of the wrong type is reported through fail.
PrlNotifierPtr PrlNotifier::decode(appframe::KeyedUnarchiver& unarchiver)
{
    auto text = [&](QString const& key) {
        QVariant const value = unarchiver.decode(key);
        // A missing value is accepted and gives a null text.
        if (value.isValid() && value.typeId() != QMetaType::QString)
            unarchiver.fail(QStringLiteral("\"%1\" is not a text").arg(key));
        return value.toString();
    };
    PrlNotifierPtr notifier = notifierWithFamily(text(QStringLiteral("family")), text(QStringLiteral("title")), text(QStringLiteral("message")));
    QVariant const created = unarchiver.decode(QStringLiteral("created"));
    if (created.isValid() && created.typeId() != QMetaType::QDateTime)
        unarchiver.fail(QStringLiteral("\"created\" is not a date"));
    // Without a stored date the moment of reading stays as the creation date.
    if (created.isValid())
        notifier->m_created = created.toDateTime();
    // Without the key the number drawn by the constructor stays. encode wrote a qint32, so the
    // cast back keeps its value.
    if (unarchiver.contains(QStringLiteral("identifier")))
        notifier->m_identifier = static_cast<qint32>(unarchiver.decodeInt(QStringLiteral("identifier")));
    QVariant const info = unarchiver.decode(QStringLiteral("userInfo"));
    if (info.isValid() && info.typeId() != QMetaType::QVariantMap)
        unarchiver.fail(QStringLiteral("\"userInfo\" is not a dictionary"));
    notifier->m_userInfo = info.toMap();
    return notifier;
}

appframe::KeyedUnarchiver::AllowedClasses const& PrlNotifier::allowedClasses()
{
    static appframe::KeyedUnarchiver::AllowedClasses const classes = appframe::KeyedUnarchiver::AllowedClasses().add<PrlNotifier>();
    return classes;
}
