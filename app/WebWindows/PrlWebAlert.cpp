/*
 * Turns the XML text of a web alert into an object, or into null when the text is refused.
 * alertWithID() makes a bare alert and hands the text to parseData(), which fills in either the
 * HTML and edit address of a plain alert or the notifiers of an activity alert. A notifier carries
 * its page as action object and has the alert as delegate, so a click comes back to
 * notifierClicked(), which opens that page signed in. The alert therefore has to outlive its
 * clickable notifiers, and PrlWebAlertController keeps it for as long as they are held elsewhere.
 */
#include "app/WebWindows/PrlWebAlert.h"

#include <QTimeZone>

#include <cmath>

#include "app/ContentFeeds/PrlContentCache.h"
#include "app/FriendList/PrlDisplayImage.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/Users/PrlUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "kalo/XML/NyxXMLNode.h"

// The data is XML whose document element is one of:
//   <alert editurl="absolute URL">HTML as the element's text and CDATA</alert>
//   <soiree><pulsefeed event="change"><buddy id="user"><item id="kind" u="page">text</item>…
// An activity alert needs at least one news item of a known kind (1 to 6, 8).

namespace {

QString const socialHomePage = QStringLiteral("https://pulse.orvane.net/");

QDateTime const referenceDate(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);

struct NewsKind {
    int id;
    char const* title;
    char const* emptyMessage;  // nullptr: N " - " T
    bool combinesText;         // a non-empty text gives N " - " T
};

NewsKind const newsKinds[] = {
    {1, "Updated Profile Photo", "%@ updated their profile photo.", false},
    {2, "New Pulse Status", nullptr, true},
    {3, "New Blog Post", "%@ wrote a new blog post.", true},
    {4, "New Pulse Message", "%@ sent you a message.", true},
    {5, "New Friend", "%@ has joined your network.", false},
    {6, "New Testimonial", "%@ has written a testimonial about you.", true},
    {8, "New Blog Comment", "%@ replied to one of your blog posts.", true},
};

NewsKind const* newsKind(int id)
{
    // Ids without a row, such as 0 and 7, give null, and parseData() then skips the item.
    for (NewsKind const& kind : newsKinds)
        if (kind.id == id)
            return &kind;
    return nullptr;
}

QUrl absoluteURL(QString const& text)
{
    // An address without a scheme, such as "page.html", is relative and gives an empty QUrl, as
    // does one that strict parsing rejects, so callers need to test just isValid().
    QUrl const url(text, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() ? url : QUrl();
}

QString text(NyxXMLNode const& element)
{
    std::string const value = element.valueText();
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// The date of a time in seconds from the reference date, to the nearest millisecond; a time that is
// not a number, or lies beyond any date, is the reference date.
QDateTime dateOf(double seconds)
{
    double const ms = std::round(seconds * 1000);
    // Tested before the cast, since converting a NaN or an oversized double to qint64 is
    // undefined. A NaN fails the comparison and takes the 0 branch; 1.5 seconds gives 1500 ms.
    bool const representable = std::fabs(ms) < 1e15;  // some 31,000 years
    return referenceDate.addMSecs(representable ? qint64(ms) : 0);
}

} // namespace

PrlWebAlert::PrlWebAlert(int identifier, double receiveTime) : m_time(dateOf(receiveTime)), m_alertID(identifier)
{
}

std::shared_ptr<PrlWebAlert> PrlWebAlert::alertWithID(int identifier, double receiveTime, QString const& data,
                                                      PrlUserController& users, PrlPreferences& preferences)
{
    std::shared_ptr<PrlWebAlert> alert(new PrlWebAlert(identifier, receiveTime));
    if (!alert->parseData(data, users, preferences))
        return nullptr;
    return alert;
}

std::shared_ptr<PrlWebAlert> PrlWebAlert::alertWithID(int identifier, double receiveTime, QString const& data)
{
    return alertWithID(identifier, receiveTime, data, PrlUserController::sharedController(), PrlPreferences::sharedPreferences());
}

bool PrlWebAlert::parseData(QString const& data, PrlUserController& users, PrlPreferences& preferences)
{
    if (data.size() > largestData)
        return false;
    NyxSharedPtr<NyxXMLNode> const root = PrlContent::parse(data);
    if (!root.get())
        return false;
    if (PrlContent::isNamed(root, "alert")) {
        m_editURL = absoluteURL(PrlContent::attribute(root, "editurl"));
        m_html = text(*root);
        // The edit address alone decides: empty HTML is accepted, while a missing or relative
        // address refuses the alert.
        return m_editURL.isValid();
    }
    if (!PrlContent::isNamed(root, "soiree"))
        return false;
    m_alertType = Activity;
    NyxSharedPtr<NyxXMLNode> const feed = root->findFirstChildWithName(PrlContent::name("pulsefeed"));
    if (!feed.get() || PrlContent::attribute(feed, "event") != u"change")
        return false;

    appframe::Bundle& bundle = preferences.bundle();
    QUrl const homePage(bundle.localizedString(socialHomePage, {}, QStringLiteral("URLs")));
    for (NyxSharedPtr<NyxXMLNode> const& buddy : feed->childElements()) {
        if (!PrlContent::isNamed(buddy, "buddy"))
            continue;
        PrlUserPtr const user = users.userWithID(PrlContent::attribute(buddy, "id"), 0);
        if (!user)
            continue;
        QString const name = user->displayName();
        for (NyxSharedPtr<NyxXMLNode> const& item : buddy->childElements()) {
            NewsKind const* const kind = newsKind(PrlContent::leadingInteger(PrlContent::attribute(item, "id")));
            if (!kind)
                continue;
            QString const news = text(*item);
            // For a contact named Ann, kind 3 with the text Trip gives "Ann - Trip", and without
            // text "Ann wrote a new blog post." Kind 1 keeps its sentence whatever the text, as
            // combinesText is false. Kind 2 has no sentence, so an empty text gives "Ann - ". The
            // name goes in after the translation, which must keep the %@.
            QString const message = (news.isEmpty() || !kind->combinesText) && kind->emptyMessage
                                        ? bundle.localizedString(QString::fromLatin1(kind->emptyMessage)).replace(QStringLiteral("%@"), name)
                                        : name + QStringLiteral(" - ") + news;
            PrlNotifierPtr const notifier =
                PrlNotifier::notifierWithFamily(kPrlNotifierAlert, bundle.localizedString(QString::fromLatin1(kind->title)), message);
            QUrl const page = absoluteURL(PrlContent::attribute(item, "u"));
            // An item without a usable address still gets a notifier, which leads to the home
            // page.
            notifier->setActionObject(page.isValid() ? page : homePage);
            notifier->setDelegate(this);
            // The name must match the entry in the header's action table, through which the click
            // reaches notifierClicked().
            notifier->setDefaultAction("notifierClicked:");
            if (std::shared_ptr<PrlDisplayImage> const image = user->displayImage())
                notifier->setIcon(image->image());
            m_notifiers << notifier;
        }
    }
    // Unusable contacts and items were skipped one by one; the alert is refused when none was
    // left.
    return !m_notifiers.isEmpty();
}

QString PrlWebAlert::description() const
{
    return QStringLiteral("<PrlWebAlert: ID: %1, Time: %2>").arg(m_alertID).arg(m_time.toString(Qt::ISODate));
}

void PrlWebAlert::notifierClicked(appframe::Sender sender)
{
    // The cast gives null for a sender that is not a notifier, and the click then does nothing.
    auto const* const notifier = qobject_cast<PrlNotifier const*>(sender);
    PrlMainControllerServices* const main = PrlMainControllerServices::shared();
    if (notifier && main)
        main->launchOrvaneURLWithLogin(notifier->actionObject().toUrl());
}
