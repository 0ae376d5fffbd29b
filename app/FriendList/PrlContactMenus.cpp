/*
 * Builds the contact, webcam and phone menus of one person as new Menu objects that the caller
 * owns; a null user gives no menu. The contact menu starts with a styled header and then asks the
 * user's capabilities, the sender and the ignore list which items to add, through a builder that
 * places separators. Its webcam items come from the same helper as the separate webcam menu. The
 * phone menu gathers up to three numbers and falls back to one general item when it finds none.
 * Each action finds its person in the item's represented object, and the phone items carry a tag
 * besides.
 */
#include "app/FriendList/PrlContactMenus.h"

#include <QFont>

#include <utility>
#include <vector>

#include "app/UI/PrlIconAttributedString.h"
#include "app/Users/PrlAppUser.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"

using appframe::AttributedString;
using appframe::Menu;
using appframe::MenuItem;
using appframe::TextAttributes;

namespace {

QString text(QString const& key)
{
    return appframe::Bundle::main().localizedString(key, {}, {});
}

// The format's "%@" places filled in turn; the values are not searched again.
QString fill(QString const& format, QStringList const& values)
{
    // With "Call %@ %@" and the values "555" and "- home", the first place is at 5, so "Call 555"
    // is taken and the search goes on from 7; the second is at 8 and adds " - home". Searching the
    // format alone means that a "%@" inside a value stays as it is.
    QString filled;
    qsizetype from = 0;
    for (QString const& value : values) {
        qsizetype const place = format.indexOf(QStringLiteral("%@"), from);
        // Values left over are dropped here, while places left over stay in the text as "%@".
        if (place < 0)
            break;
        filled += format.mid(from, place - from) + value;
        from = place + 2;
    }
    return filled + format.mid(from);
}

TextAttributes withFont(int size, bool bold, QColor color = {})
{
    QFont font;
    font.setPointSize(size);
    font.setBold(bold);
    TextAttributes attributes;
    attributes.font = font;
    // A default QColor is invalid, so a call without a colour leaves that attribute untouched.
    if (color.isValid())
        attributes.color = color;
    return attributes;
}

// Items that follow the header share one separator after it.
class ContactMenuBuilder {
public:
    explicit ContactMenuBuilder(Menu& menu) : m_menu(menu) {}
    MenuItem* add(QString const& key, std::string action, QVariant const& object)
    {
        // Reading and clearing the flag in one step puts the separator before the first item added
        // and no other. When nothing follows, the menu doesn't end in a separator.
        if (std::exchange(m_separatorPending, false))
            m_menu.addSeparatorItem();
        MenuItem* const item = m_menu.addItem(text(key), std::move(action));
        item->setRepresentedObject(object);
        return item;
    }
    void pendSeparator() { m_separatorPending = true; }

private:
    Menu& m_menu;
    bool m_separatorPending = false;
};

// The webcam items the user's capabilities and this computer's camera allow: title key, action.
using WebcamItems = std::vector<std::pair<QString, std::string>>;
WebcamItems webcamItems(PrlUser const& user)
{
    // The empty list makes the contact menu skip these items and webcamMenuForUser() return null.
    if (!user.isCapableOf(PrlUser::WEBCAM))
        return {};
    WebcamItems items;
    // Inviting needs a camera here, but viewing doesn't, so the list has one entry without a
    // camera or installed sources, and two with them.
    if (PrlContactMenuSources* const sources = PrlContactMenuSources::shared(); sources && sources->hasWebcam())
        items.emplace_back(QStringLiteral("Invite to View My Webcam"), "inviteParticipantToViewMyWebcam:");
    items.emplace_back(QStringLiteral("View Webcam…"), "viewWebcamOfParticipant:");
    return items;
}

MenuItem* styledItem(Menu& menu, AttributedString const& title, std::string action = {})
{
    MenuItem* const item = menu.addItem(title.string(), std::move(action));
    item->setAttributedTitle(title);
    return item;
}

} // namespace

std::unique_ptr<Menu> PrlContactMenus::menuForUser(PrlUserPtr const& user, appframe::MenuValidation* sender) const
{
    if (!user)
        return nullptr;
    auto menu = std::make_unique<Menu>();
    menu->setTitle(user->displayName());
    QVariant const person = QVariant::fromValue(user);

    // Two lines in one title: the name in bold, then the status with its icon, or for a chat user
    // the text of aslString() if there is one.
    AttributedString header(user->displayName(), withFont(13, true));
    QVariant headerObject = person;
    if (!user->isChatUser()) {
        PrlIconAttributedString status(user->userID(), appframe::imageNamed(user->statusModifierImage()));
        status.setIcon(status.icon());
        status.setOffset(0);
        header.append(AttributedString(QStringLiteral("\n")));
        header.append(status.attributedString());
        // The header then represents the status string, not the person; a chat user's header keeps
        // the person.
        headerObject = QVariant::fromValue(status);
    } else if (QString const asl = user->aslString(); !asl.isEmpty()) {
        header.append(AttributedString(u'\n' + asl));
    }
    MenuItem* const headerItem = styledItem(*menu, header);
    headerItem->setRepresentedObject(headerObject);
    headerItem->setIcon(QPixmap::fromImage(user->mediumFriendIcon()));

    ContactMenuBuilder items(*menu);
    items.pendSeparator();
    if (user->canViewProfile())
        items.add(QStringLiteral("View Profile…"), "viewParticipantProfile:", person);
    // The account's own entry ends after the header and, where allowed, the profile item; what
    // follows is for dealing with someone else.
    if (user->isSelf(m_account))
        return menu;
    if (user->isCapableOf(PrlUser::NEW_FT))
        items.add(QStringLiteral("Send File…"), "sendFileToParticipant:", person);
    if (sender) {
        // The probe has the same action and person as the real item but never enters the menu. It
        // lets the sender decide before anything is added; without a sender the item is left out.
        MenuItem probe(text(QStringLiteral("Send Instant Message…")), "startInstantMessageWithParticipant:");
        probe.setRepresentedObject(person);
        if (sender->validateMenuItem(probe))
            items.add(QStringLiteral("Send Instant Message…"), "startInstantMessageWithParticipant:", person);
    }
    // Both items represent the mobile identity instead of the contact, so their actions receive
    // the number's user.
    if (PrlUserPtr const mobile = user->mobileUser()) {
        items.add(QStringLiteral("Send SMS…"), "startSMSWithParticipant:", QVariant::fromValue(mobile));
        items.add(QStringLiteral("Call Mobile…"), "doNewCall:", QVariant::fromValue(mobile));
    }
    if (user->isCapableOf(PrlUser::CLIENT_CONFERENCE))
        items.add(QStringLiteral("Invite to Conference…"), "inviteParticipantToConference:", person);
    for (auto const& [title, action] : webcamItems(*user))
        items.add(title, action, person);
    // Ignoring is offered for neither friends nor SMS users. The one action serves both titles, so
    // its receiver has to look up the current state.
    if (!user->isFriend() && !user->isSMS()) {
        items.pendSeparator();
        items.add(m_account.userIsInMyIgnoreList(*user) ? QStringLiteral("Unignore") : QStringLiteral("Ignore"), "ignoreSelection:",
                  person);
    }
    return menu;
}

std::unique_ptr<Menu> PrlContactMenus::webcamMenuForUser(PrlUserPtr const& user) const
{
    // A null user becomes an empty list, so one test covers both reasons for having no menu.
    WebcamItems const items = user ? webcamItems(*user) : WebcamItems();
    if (items.empty())
        return nullptr;
    auto menu = std::make_unique<Menu>();
    menu->setTitle(text(QStringLiteral("Webcam")));
    for (auto const& [title, action] : items)
        menu->addItem(text(title), action)->setRepresentedObject(QVariant::fromValue(user));
    return menu;
}

std::unique_ptr<Menu> PrlContactMenus::phonesMenuForUser(PrlUserPtr const& user) const
{
    if (!user)
        return nullptr;
    TextAttributes const headerStyle = withFont(11, true);
    TextAttributes const itemStyle = withFont(12, false);
    TextAttributes const detailStyle = withFont(10, false, Qt::gray);
    auto menu = std::make_unique<Menu>();
    menu->setTitle(text(QStringLiteral("User Phone Menu")));
    auto const headerItem = [&](QString const& key, QString const& shown) {
        // The second text, when given, replaces the first as the key that is looked up. Headings
        // are disabled, so they can't be chosen.
        styledItem(*menu, AttributedString(text(shown.isEmpty() ? key : shown), headerStyle))->setEnabled(false);
    };
    auto const item = [&](QString const& title, std::string action, QVariant const& object, int tag) {
        MenuItem* const added = styledItem(*menu, AttributedString(title, itemStyle), std::move(action));
        added->setRepresentedObject(object);
        added->setTag(tag);
        return added;
    };

    headerItem(QStringLiteral("Call Computer"), QStringLiteral("Computer"));
    // No person is represented here; the tag ComputerCall tells this item from the others with the
    // same action.
    item(text(QStringLiteral("Start Voice Conversation")), "doNewCall:", {}, ComputerCall);

    PrlContactMenuSources* const sources = PrlContactMenuSources::shared();
    auto const phoneUser = [&](int label) -> PrlUserPtr {
        // Without installed sources the number is empty. The loop below skips a null user, so this
        // function need not report a failure in another way.
        QString const number = sources ? sources->firstPhoneNumberWithLabel(*user, label) : QString();
        return PrlUser::initWithIdentity(PrlIdentity::identityWithPhoneNumber(number, {}));
    };
    struct Phone {
        PrlUserPtr user;
        QString label;
        int tag;
    };
    Phone const phones[] = {
        {phoneUser(PrlContactMenuSources::Home), QStringLiteral("- home"), CallHome},
        {phoneUser(PrlContactMenuSources::Work), QStringLiteral("- work"), CallWork},
        {user->mobileUser(), QStringLiteral("- mobile"), CallMobile},
    };
    menu->addSeparatorItem();
    headerItem(QStringLiteral("Call Regular Phones"), {});
    bool anyPhone = false;
    for (Phone const& phone : phones) {
        if (!phone.user)
            continue;
        anyPhone = true;
        QString const label = text(phone.label);
        QString const filled = fill(text(QStringLiteral("Call %@ %@")), {phone.user->userID(), label});
        AttributedString title(filled, itemStyle);
        // The range is counted back from the end: "Call 555 - home" has 15 characters and the
        // label 6, so the grey starts at 9. A translated format must therefore keep the label
        // last.
        title.setAttributes(static_cast<int>(filled.size() - label.size()), static_cast<int>(label.size()), detailStyle);
        MenuItem* const added = styledItem(*menu, title, "doNewCall:");
        added->setRepresentedObject(QVariant::fromValue(phone.user));
        added->setTag(phone.tag);
    }
    // The section is never empty: without a number, one item represents the contact itself under
    // the tag CallUser.
    if (!anyPhone)
        item(fill(text(QStringLiteral("Call %@'s Phone")), {user->displayName()}), "doNewCall:",
             QVariant::fromValue(user), CallUser);

    menu->addSeparatorItem();
    headerItem(QStringLiteral("Send Text Message (SMS)"), {});
    // The object and the tag go together: TextMobile with the mobile identity, TextUser with the
    // contact.
    if (PrlUserPtr const mobile = user->mobileUser())
        item(fill(text(QStringLiteral("Text %@")), {mobile->userID()}), "sendSMSTo:", QVariant::fromValue(mobile),
             TextMobile);
    else
        item(text(QStringLiteral("Send a Text Message")), "sendSMSTo:", QVariant::fromValue(user), TextUser);
    return menu;
}
