/*
 * Turns a chosen entry of an address-book card into a link and opens it. An action is a property,
 * a title and a link format; performing it looks the value up by its identifier, builds the link
 * through the virtual urlForValue and opens it if it is valid. An empty value gives an invalid
 * link, which is how unusable entries end without effect.
 */
#include "plugins/AddressBookActions/ParlaneABActions.h"

#include <QCoreApplication>

#include "platform/desktop/Workspace.h"

namespace ab = platform::addressbook;

namespace {

// The value as a link's argument: everything but the unreserved characters, "+" and the
// delimiters that cannot end a query value is percent-encoded.
QString escaped(QString const& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "+!$'()*,;:@/?"));
}

// There is no check for an unknown identifier here: labelAt and valueAt get whatever index the
// lookup gives. Callers rely on an empty value or a label other than mobile in that case.
QString valueOf(ab::Person const& person, QString const& property, QString const& identifier, QString* label = nullptr)
{
    ab::MultiValue const values = person.multiValue(property);
    int const index = values.indexForIdentifier(identifier);
    if (label)
        *label = values.labelAt(index);
    return values.valueAt(index).toString();
}

} // namespace

// The actions are built on the first call and live until the program ends, so the pointers may be
// kept. The order is a contract: the call module takes entry 0 by its index.
std::vector<ParlaneABAction const*> const& ParlaneABAction::all()
{
    static ParlaneCallABPlugin const call;
    static ParlaneSmsABPlugin const sms;
    static ParlaneMsnABPlugin const msn;
    static ParlaneOrvimABPlugin const chat;
    static std::vector<ParlaneABAction const*> const actions{&call, &sms, &msn, &chat};
    return actions;
}

// The title is kept as a bare pointer, so it must outlive the action; string literals do.
ParlaneABAction::ParlaneABAction(QString property, char const* title, QString format)
    : m_property(std::move(property)), m_title(title), m_format(std::move(format))
{
}

QString ParlaneABAction::titleForPerson(ab::Person const&, QString const&) const
{
    return QCoreApplication::translate("ParlaneABAction", m_title);
}

bool ParlaneABAction::shouldEnableActionForPerson(ab::Person const&, QString const&) const
{
    return true;
}

void ParlaneABAction::performActionForPerson(ab::Person const& person, QString const& identifier) const
{
    if (QUrl const url = urlForValue(valueOf(person, actionProperty(), identifier)); url.isValid())
        platform::desktop::Workspace::shared().openUrl(url);
}

QUrl ParlaneABAction::urlForValue(QString const& value) const
{
    if (value.isEmpty())
        return {};
    // The value is escaped before it goes into the format, and the result is parsed as already
    // encoded, so its percent signs are not encoded again: "ann b=1" gives
    // kalor:im?to=ann%20b%3D1.
    return QUrl::fromEncoded(QString(m_format).replace(QLatin1String("%@"), escaped(value)).toUtf8(), QUrl::StrictMode);
}

ParlaneCallABPlugin::ParlaneCallABPlugin()
    : ParlaneABAction(ab::property::phone, "Call with Parlane", QStringLiteral("kalor:callphone?%@"))
{
}

// "(8) 7 ext. 6" becomes 876. Text without digits or "+" becomes empty, for which the base gives
// an invalid link.
QUrl ParlaneCallABPlugin::urlForValue(QString const& value) const
{
    QString number;
    for (QChar const c : value)
        if ((c >= u'0' && c <= u'9') || c == u'+')
            number += c;
    return ParlaneABAction::urlForValue(number);
}

ParlaneSmsABPlugin::ParlaneSmsABPlugin()
    : ParlaneABAction(ab::property::phone, "Send SMS with Parlane", QStringLiteral("kalor:im?to=%@"))
{
}

bool ParlaneSmsABPlugin::shouldEnableActionForPerson(ab::Person const& person, QString const& identifier) const
{
    QString label;
    valueOf(person, actionProperty(), identifier, &label);
    return label == ab::label::mobile;
}

// The "&n=2" belongs to the format and is not escaped, unlike an "&" in the value.
ParlaneMsnABPlugin::ParlaneMsnABPlugin()
    : ParlaneABAction(ab::property::msnInstant, "Chat with Parlane", QStringLiteral("kalor:im?to=%@&n=2"))
{
}

ParlaneOrvimABPlugin::ParlaneOrvimABPlugin()
    : ParlaneABAction(ab::property::orvaneInstant, "Chat with Parlane", QStringLiteral("kalor:im?to=%@"))
{
}
