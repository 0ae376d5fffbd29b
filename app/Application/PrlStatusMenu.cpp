/*
 * Builds the status menu from top to bottom in addStatusItems(), turning each status into an item
 * through menuItemForStatus(). The items carry the status as represented object, so one shared
 * action can serve them all; the signed-out "Offline" item and "New Status Message" are plain
 * items without one. The contents are a snapshot of the account, preferences and sources at the
 * time of the call, so later changes need a newly built menu.
 */
#include "app/Application/PrlStatusMenu.h"

#include "app/Preferences/PrlPreferences.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/AttributedString.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/Values.h"

namespace {

QString localized(QString const& english) { return appframe::Bundle::main().localizedString(english, {}); }

// A title of 40 characters stays whole; one of 41 becomes its first 40 plus an ellipsis, thus 41
// again.
QString cut(QString const& title)
{
    return title.size() > PrlStatusMenu::longestTitle ? title.left(PrlStatusMenu::longestTitle) + QChar(0x2026) : title;
}

PrlStatus availableWithMessage(QString const& message)
{
    PrlStatus status = PrlStatus::statusWithCode(PrlStatus::Available);
    status.setMessage(message, PrlStatus::NoLink);
    return status;
}

} // namespace

appframe::MenuItem* PrlStatusMenu::menuItemForStatus(PrlStatus const& status, appframe::Responder* target,
                                                     std::string const& action, std::optional<QString> const& playingTrack,
                                                     QObject* parent)
{
    // A music status shows a note sign and the playing track, or a general text when nothing
    // plays, instead of its own display string. It is also kept out of the tooltip and link
    // styling below, which would show that display string.
    bool const music = status.linkType() == PrlStatus::MusicLink;
    QString const title = music ? QStringLiteral("%1 %2").arg(QChar(0x266B), playingTrack ? *playingTrack
                                                                                           : localized(QStringLiteral("Current music track")))
                                : status.displayString();
    auto* item = new appframe::MenuItem(cut(title), action, {}, parent);
    item->setTarget(target);
    item->setIcon(QIcon(QPixmap::fromImage(appframe::imageNamed(status.modifierImage()))));
    item->setRepresentedObject(QVariant::fromValue(status));
    item->setTag(status.linkType());
    // The tooltip holds the uncut text and the address, since the title may have been shortened.
    if (status.isURL() && !music)
        item->setToolTip(QStringLiteral("\"%1\"\n%2").arg(status.displayString(), status.urlString()));
    if (status.isClickable() && !music) {
        appframe::TextAttributes link;
        QFont font;
        font.setBold(true);
        font.setPointSize(13);
        link.font = font;
        link.underline = true;
        link.color = QColor(Qt::blue);
        // The attributed title is given its own cut text, so the length limit has to be applied
        // here as well.
        item->setAttributedTitle(appframe::AttributedString(cut(status.displayString()), link));
    }
    return item;
}

appframe::Menu* PrlStatusMenu::statusMenuForAppUser(PrlAppUser const* account, PrlStatusMenuSources const& sources,
                                                    appframe::Responder* target, std::string const& action)
{
    auto* menu = new appframe::Menu(QStringLiteral("Status Menu"));
    addStatusItems(*menu, account, sources, target, action);
    return menu;
}

void PrlStatusMenu::addStatusItems(appframe::Menu& into, PrlAppUser const* account, PrlStatusMenuSources const& sources,
                                   appframe::Responder* target, std::string const& action)
{
    appframe::Menu* const menu = &into;
    auto add = [&](PrlStatus const& status) { menu->addItem(menuItemForStatus(status, target, action, sources.playingTrack, menu)); };
    qsizetype const visibleTo = sources.registry.visibleToList().size();
    // An invisible account with a visible-to list gets two choices in place of plain "Available":
    // appearing to everyone, or staying available to the listed contacts only, marked with the
    // offline modifier. An invisible account with an empty list gets the plain item.
    if (account && account->isInvisible() && visibleTo > 0) {
        add(availableWithMessage(localized(QStringLiteral("Appear Online to Everyone"))));
        PrlStatus some = availableWithMessage(
            visibleTo == 1 ? localized(QStringLiteral("Available to 1 contact"))
                           : appframe::format(localized(QStringLiteral("Available to %d contacts")), static_cast<int>(visibleTo)));
        some.setCustomModifier(QStringLiteral("offline_modifier"));
        add(some);
    } else {
        add(PrlStatus::statusWithCode(PrlStatus::Available));
    }
    // Signed out, the menu ends here with two entries, "Available" and "Offline".
    if (!account || !account->currentUser()) {
        menu->addItem(localized(QStringLiteral("Offline")), action)->setTarget(target);
        return;
    }
    QStringList const recent = sources.preferences.recentCustomStatusStorageStrings();
    // The last stored status stands directly below the available entries; the remaining ones
    // follow after the busy statuses.
    if (!recent.isEmpty())
        add(PrlStatus::customStatusFromStorageString(recent.last()));
    menu->addSeparatorItem();
    // An available status whose link type alone marks it as music; menuItemForStatus() takes the
    // title from the playing track.
    PrlStatus music = PrlStatus::statusWithCode(PrlStatus::Available);
    music.setLinkType(PrlStatus::MusicLink);
    add(music);
    if (sources.webcamBroadcasting)
        add(PrlStatus::webcamStatus());
    if (sources.gameStatus)
        add(*sources.gameStatus);
    menu->addSeparatorItem();
    for (int code : {PrlStatus::BeRightBack, PrlStatus::Busy, PrlStatus::SteppedOut})
        add(PrlStatus::statusWithCode(code));
    menu->addSeparatorItem();
    // Starts at the entry before the last, which is already shown above: for three stored statuses
    // it adds index 1, then 0. With one or none the signed index starts below zero and the loop
    // adds nothing.
    for (qsizetype at = recent.size() - 2; at >= 0; --at)
        add(PrlStatus::customStatusFromStorageString(recent[at]));
    // This item has its own fixed action, not the caller's, because it carries no status to apply;
    // the target is the same.
    menu->addItem(localized(QStringLiteral("New Status Message\u2026")), "doNewStatusMessage:")->setTarget(target);
    menu->addSeparatorItem();
    add(PrlStatus::statusWithCode(PrlStatus::Invisible));
    menu->addSeparatorItem();
    add(PrlStatus::statusWithCode(PrlStatus::Offline));
}
