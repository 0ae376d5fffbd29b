/*
 * Shows the chat room directory as a column browser and joins the picked room under a chosen
 * profile. The browser asks the delegate methods for its rows, which they take from the categories
 * cache for column 0 and from the selection one column to the left for the others. Clicking a
 * category requests its rooms, and chatRoomsCacheDownloaded fills the next column when they
 * arrive. Joining, cancelling, adding an alias and logging off hide the window, and the next show
 * lists profiles and categories afresh.
 */
#include "app/Conversations/Windows/PrlChatBrowserWindowController.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/Conversations/Controllers/PrlChatController.h"
#include "app/Preferences/PrlPreferences.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlIconAttributedString.h"
#include "app/UI/PrlImageAdditions.h"
#include "app/UI/PrlURLButton.h"
#include "app/Users/PrlAppUser.h"
#include "app/Users/PrlUserController.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Drawing.h"
#include "platform/appframe/NotificationCenter.h"
#include "platform/appframe/WindowController.h"

namespace {

// The pages the window links to, as the "URLs" table gives them.
QString const chatRulesAddress = QStringLiteral("https://www.parlane.invalid/info/guidelines/community.html");
// addAlias fills %1 with the percent-encoded product address.
QString const aliasAddress = QStringLiteral("https://login.parlane.invalid/identity/manage?show=a&.done=%1");
QString const productAddress = QStringLiteral("https://www.parlane.invalid/");

QString localizedURL(QString const& address)
{
    return appframe::Bundle::main().localizedString(address, address, QStringLiteral("URLs"));
}

QString localized(QString const& text)
{
    return appframe::Bundle::main().localizedString(text);
}

// Tells the alias command from the profiles in the pop-up, which are added without a tag.
constexpr int aliasItemTag = 1;
// The arrow's size counts in the title's width and in sizeToFitString as well as in the drawing,
// so a change here moves all three.
constexpr int arrowWidth = 7;
constexpr int arrowHeight = 9;

QFont systemFont(int points)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    return font;
}

// Measuring and drawing must both use this font, or the fitted column widths would not suit the
// titles drawn.
QFont titleFont()
{
    return systemFont(12);
}

QFont countFont()
{
    return systemFont(10);
}

// The branch arrow: a small triangle pointing right, centred in the rectangle.
void drawArrow(QPainter& painter, QRectF const& rect, QColor const& color)
{
    QPainterPath arrow;
    arrow.moveTo(rect.left(), rect.top());
    arrow.lineTo(rect.right(), rect.center().y());
    arrow.lineTo(rect.left(), rect.bottom());
    arrow.closeSubpath();
    painter.fillPath(arrow, color);
}

// Vertically centred in the frame, as the icon and the arrow are.
int centredTop(QRect const& frame, int height)
{
    // Halves are rounded up: in a frame with top 10 and height 34, an arrow 9 high starts at 10 +
    // 13 = 23. Something taller than the frame starts above it.
    return frame.top() + static_cast<int>(std::ceil((frame.height() - height) * 0.5));
}

} // namespace

// ---- the cell

QImage PrlChatBrowserCell::categoryImage()
{
    // Made on the first call and kept, since draw asks for it again for every cell it paints.
    static QImage const image = thumbnail(appframe::imageNamed(QStringLiteral("folder")), 24);
    return image;
}

QImage PrlChatBrowserCell::roomImage()
{
    static QImage const image = thumbnail(appframe::imageNamed(QStringLiteral("chatroom")), 24);
    return image;
}

int PrlChatBrowserCell::sizeToFitString(QString const& text)
{
    // A title 100 wide gives 100 + 7 + 52 = 159. In a frame of that width with a 24-wide icon,
    // draw takes 30 at the left and 9 at the right, so the title has 120 and is not cut short.
    return QFontMetrics(titleFont()).horizontalAdvance(text) + arrowWidth + 52;
}

// Paints the background, icon, title and arrow, then the counts if the node has any. The
// highlighted state picks the background and the active state the text colours, so the two can
// differ.
void PrlChatBrowserCell::draw(QPainter& painter, QRect const& frame, appframe::BrowserCellState state,
                              PrlChatBrowserNode const& node, bool leaf)
{
    QPalette const palette = QGuiApplication::palette();
    bool const isCategory = dynamic_cast<PrlChatCategory const*>(&node) != nullptr;
    QImage const icon = isCategory ? categoryImage() : roomImage();
    // A missing picture still takes 24 by 24, which keeps the titles in line with those of other
    // rows.
    QSize const iconSize = icon.isNull() ? QSize(24, 24) : icon.deviceIndependentSize().toSize();
    QRect const text = frame.adjusted(iconSize.width() + 6, 0, 0, 0);

    painter.fillRect(frame, state.highlighted ? palette.color(QPalette::Highlight) : palette.color(QPalette::Base));
    if (!icon.isNull())
        painter.drawImage(QRect(QPoint(frame.left() + 2, centredTop(frame, iconSize.height())), iconSize), icon);

    QFontMetrics const metrics(titleFont());
    int const titleHeight = metrics.height();
    // The title takes one line at the top, which leaves the strip below it for the counts. A
    // category's title is centred in the full height instead.
    QRect title(text.left(), text.top(), text.width() - (arrowWidth + 2), titleHeight);
    if (isCategory)
        title.moveTop(text.top() + static_cast<int>(std::ceil((text.height() - titleHeight) * 0.5)));
    QColor const textColor = palette.color(state.active ? QPalette::HighlightedText : QPalette::Text);
    painter.setFont(titleFont());
    painter.setPen(textColor);
    painter.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(node.description(), Qt::ElideRight, title.width()));
    // QRect::right() is the last pixel inside, hence the + 1: in a frame from 0 with width 100 the
    // arrow runs from 91 to 98 and leaves a gap of 2.
    if (!leaf)
        drawArrow(painter, QRectF(frame.right() + 1 - arrowWidth - 2, centredTop(text, arrowHeight), arrowWidth, arrowHeight),
                  textColor);

    // The cast is null for a node that has no user, webcam and voice totals, and the cell is then
    // finished.
    auto const* totals = dynamic_cast<PrlChatRoomTotals const*>(&node);
    if (!totals)
        return;
    appframe::TextAttributes counts;
    counts.font = countFont();
    counts.color = state.active ? palette.color(QPalette::HighlightedText) : QColor(Qt::gray);
    QString const tone = state.active ? QStringLiteral("white") : QStringLiteral("grey");
    // Joins a value with its small icon, whose name is put together from the kind and the tone,
    // such as "user_link_status_grey". An icon that can't be found still reserves 12 by 12.
    auto countString = [&](QString const& iconName, QString const& value) {
        PrlIconAttributedString string(value, appframe::imageNamed(iconName + QStringLiteral("_link_status_") + tone));
        string.setIconSize(string.icon().isNull() ? QSize(12, 12) : string.icon().deviceIndependentSize().toSize());
        string.setOffset(0);
        string.setAttributes(counts);
        return string.attributedString();
    };
    // The step is measured once with six digits and not from the real values, so the counts stand
    // in the same places in every row.
    int const step = static_cast<int>(std::ceil(countString(QStringLiteral("webcam"), QStringLiteral("000000")).size(*counts.font).width()));
    QRectF area(text.left() + 2, frame.top() + titleHeight, frame.width(), frame.height() - titleHeight);
    struct Count {
        char const* icon;
        quint32 value;
    };
    for (Count const& count : {Count{"user", totals->users()}, Count{"webcam", totals->webcams()}, Count{"audio", totals->voice()}}) {
        countString(QString::fromLatin1(count.icon), QString::number(count.value)).draw(painter, area, *counts.font);
        // Just the left edge moves. With a step of 60 the three counts start at 2, 62 and 122 from
        // the text's left edge.
        area.adjust(step, 0, 0, 0);
    }
}

// ---- the window

namespace {
using Self = PrlChatBrowserWindowController;
// Buttons and browser name their actions by these strings, so a name changed here must change in
// buildWindow too; the compiler does not compare them.
appframe::ActionTable<Self> const chatBrowserActions{
    {"doJoinRoom:", &Self::doJoinRoom},
    {"doCancel:", &Self::doCancel},
    {"doRoomBrowserClick:", &Self::doRoomBrowserClick},
    {"addAlias:", &Self::addAlias},
};
} // namespace

// Built on the first call with the shared services and not deleted, so its observers stay in place
// for the whole run.
PrlChatBrowserWindowController& PrlChatBrowserWindowController::sharedController()
{
    static auto* const shared = new PrlChatBrowserWindowController(OrvContentController::sharedController(), PrlAppUser::currentAppUser(),
                                                                    PrlUserController::sharedController(),
                                                                    PrlPreferences::sharedPreferences());
    return *shared;
}

PrlChatBrowserWindowController::PrlChatBrowserWindowController(OrvContentController& content, PrlAppUser& account,
                                                               PrlUserController& users, PrlPreferences& preferences)
    : m_content(content), m_account(account), m_users(users), m_preferences(preferences)
{
    // Both callbacks capture this, which is why the destructor has to remove the observer before
    // the object goes.
    auto& center = appframe::NotificationCenter::defaultCenter();
    center.addObserver(this, kPrlNetworkLogoffCompleted, {}, [this](appframe::Notification const&) { hide(); });
    center.addObserver(this, kOrvContentFeedLoadCompleted, {}, [this](appframe::Notification const& notification) {
        onFeedLoaded(notification.object.value<PrlContentCache*>());
    });
    buildWindow();
}

PrlChatBrowserWindowController::~PrlChatBrowserWindowController()
{
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    // The delegate is cleared only while it is still this window, so that one set since by someone
    // else stays in place.
    if (PrlChatCategoriesCache* const cache = m_content.chatCategoriesCache(); cache && cache->delegate() == this)
        cache->setDelegate(nullptr);
}

appframe::ActionTableBase const* PrlChatBrowserWindowController::actionTable() const
{
    return &chatBrowserActions;
}

// Builds the window once; show and hide afterwards change just its visibility and contents. The
// widgets hang below m_window, which owns them, so the raw member pointers are good as long as it
// lives.
void PrlChatBrowserWindowController::buildWindow()
{
    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(localized(QStringLiteral("Chat Rooms")));
    m_window->setObjectName(QStringLiteral("ChatBrowserWindow"));
    auto* layout = new QVBoxLayout(m_window.get());

    m_profileView = new QWidget(m_window.get());
    auto* profileRow = new QHBoxLayout(m_profileView);
    profileRow->setContentsMargins(0, 0, 0, 0);
    profileRow->addWidget(new QLabel(localized(QStringLiteral("Join as:")), m_profileView));
    m_profilePopUp = new appframe::PopUpButton(m_profileView);
    profileRow->addWidget(m_profilePopUp, 1);
    layout->addWidget(m_profileView);
    // The alias item acts when chosen; the profiles are listed afresh when the window shows again.
    connect(m_profilePopUp, &QComboBox::activated, this, [this] {
        // QComboBox sends activated for a choice by the user and not for setCurrentIndex, so
        // rebuilding the list can't open the alias page by itself.
        if (m_profilePopUp->selectedTag() == aliasItemTag)
            addAlias(m_profilePopUp);
    });

    m_browserView = new QWidget(m_window.get());
    auto* browserBox = new QVBoxLayout(m_browserView);
    browserBox->setContentsMargins(0, 0, 0, 0);
    m_roomBrowser = new appframe::Browser(m_browserView);
    // Wide enough for three columns at their smallest width, one each for categories, rooms and
    // lobbies.
    m_roomBrowser->setMinimumSize(3 * PrlChatBrowserCell::minimumColumnWidth + 20, 300);
    m_directoryNotice = new QLabel(localized(QStringLiteral("No chat rooms are listed: the service's chat room directory has not come yet.")),
                                   m_browserView);
    m_directoryNotice->setObjectName(QStringLiteral("directoryNotice"));
    m_directoryNotice->setWordWrap(true);
    browserBox->addWidget(m_directoryNotice);
    browserBox->addWidget(m_roomBrowser);
    layout->addWidget(m_browserView, 1);

    auto* buttons = new QHBoxLayout;
    m_chatRulesButton = new PrlURLButton(m_window.get());
    m_chatRulesButton->setURL(QUrl(localizedURL(chatRulesAddress)));
    m_chatRulesButton->setTitle(localized(QStringLiteral("Chat Rules")));
    buttons->addWidget(m_chatRulesButton);
    buttons->addStretch(1);
    m_cancelButton = new appframe::Button(localized(QStringLiteral("Cancel")), m_window.get());
    m_joinButton = new appframe::Button(localized(QStringLiteral("Join")), m_window.get());
    m_joinButton->setDefault(true);
    // Both buttons send their action to this object, where the action table resolves it. Cancel is
    // added first and so stands before Join.
    for (auto [button, action] : {std::pair{m_cancelButton, "doCancel:"}, std::pair{m_joinButton, "doJoinRoom:"}}) {
        button->setTarget(this);
        button->setAction(action);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    m_roomBrowser->setTarget(this);
    m_roomBrowser->setAction("doRoomBrowserClick:");
    // A double click takes the same path as the Join button, so what may be joined is decided in
    // one place, joinRoomNode.
    m_roomBrowser->setDoubleAction("doJoinRoom:");
    if (PrlChatCategoriesCache* const cache = m_content.chatCategoriesCache())
        cache->setDelegate(this);
    m_roomBrowser->setDelegate(this);
    appframe::setWindowClosesOnEscape(m_window.get());  // as its Cancel button
    appframe::setWindowPressesDefaultButton(m_window.get());
}

void PrlChatBrowserWindowController::show()
{
    // The refresh is asked for on every call, and what it brings is taken up by onFeedLoaded. The
    // lists are rebuilt only if the window was hidden, so calling show on an open window keeps the
    // selection and the chosen profile.
    m_content.refreshChatCategoriesContent();
    if (!m_window->isVisible()) {
        rebuildProfilePopUp();
        loadCategories();
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// Lists the profiles first, then a separator, then the alias command. With two profiles these are
// rows 0 and 1, row 2 and row 3; the choice of the current row below relies on that order.
void PrlChatBrowserWindowController::rebuildProfilePopUp()
{
    m_profilePopUp->clear();
    QList<PrlUserPtr> const profiles = m_account.listedProfiles();
    for (PrlUserPtr const& profile : profiles)
        m_profilePopUp->addItem(profile->userID());
    m_profilePopUp->insertSeparator(m_profilePopUp->count());
    m_profilePopUp->addItem(localized(QStringLiteral("Add Orvane alias\u2026")), aliasItemTag);
    PrlUserPtr const remembered = m_preferences.lastChatProfile();
    PrlUserPtr const current = m_account.currentUser();
    auto indexOf = [this](PrlUserPtr const& user) {
        return user ? m_profilePopUp->findText(user->userID(), Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    };
    int const rememberedIndex = indexOf(remembered);
    // The search runs over the command's row as well, so a remembered index counts only below the
    // number of profiles. Failing that the current user is taken.
    int const index = rememberedIndex >= 0 && rememberedIndex < profiles.size() ? rememberedIndex : indexOf(current);
    // With neither found the index is -1, and the first row is chosen.
    m_profilePopUp->setCurrentIndex(std::max(index, 0));
}

// Works out the rows afresh on each call, so counting, widths and cells follow the cache and the
// selection of the moment. No cache, or no selection to the left, gives an empty column.
QList<PrlChatBrowserNodePtr> PrlChatBrowserWindowController::nodesOfColumn(int column) const
{
    if (column == 0) {
        PrlChatCategoriesCache const* const cache = m_content.chatCategoriesCache();
        return cache ? cache->childNodes() : QList<PrlChatBrowserNodePtr>();
    }
    PrlChatBrowserNodePtr const parent = selectedNode(column - 1);
    return parent ? parent->childNodes() : QList<PrlChatBrowserNodePtr>();
}

PrlChatBrowserNodePtr PrlChatBrowserWindowController::selectedNode(int column) const
{
    // Gives back the node that willDisplayCell stored as the cell's object; an empty value
    // converts to a null pointer, which callers must expect.
    return m_roomBrowser->selectedCellObject(column).value<PrlChatBrowserNodePtr>();
}

int PrlChatBrowserWindowController::numberOfRowsInColumn(appframe::Browser&, int column)
{
    return static_cast<int>(nodesOfColumn(column).size());
}

void PrlChatBrowserWindowController::willDisplayCell(appframe::Browser& browser, appframe::BrowserCell& cell, int row, int column)
{
    QList<PrlChatBrowserNodePtr> const nodes = nodesOfColumn(column);
    // The list is fetched again here and may be shorter than when the rows were counted, so the
    // row is checked before it is used.
    if (row < 0 || row >= nodes.size())
        return;
    PrlChatBrowserNodePtr const node = nodes[row];
    int const fitted = PrlChatBrowserCell::sizeToFitString(node->description());
    // Columns are widened for a long title but not narrowed, so one the user has made wider stays
    // so. A width of 0 is left alone.
    if (browser.widthOfColumn(column) > 0 && browser.widthOfColumn(column) < fitted)
        browser.setWidthOfColumn(fitted, column);
    cell.objectValue = QVariant::fromValue(node);
    // Lobbies end the tree; categories and rooms keep their arrow and can open another column.
    cell.leaf = dynamic_cast<PrlChatRoomLobby const*>(node.get()) != nullptr;
    cell.height = PrlChatBrowserCell::height;
    // The node is captured by shared pointer, so it outlives a change of the directory for as long
    // as the cell may still be drawn.
    cell.draw = [node, leaf = cell.leaf](QPainter& painter, QRect const& frame, appframe::BrowserCellState state) {
        PrlChatBrowserCell::draw(painter, frame, state, *node, leaf);
    };
}

int PrlChatBrowserWindowController::widthOfColumn(appframe::Browser&, int column)
{
    int width = PrlChatBrowserCell::minimumColumnWidth;
    // The widest title decides, with the minimum as the floor, which is also the width of an empty
    // column.
    for (PrlChatBrowserNodePtr const& node : nodesOfColumn(column))
        width = std::max(width, PrlChatBrowserCell::sizeToFitString(node->description()));
    return width;
}

void PrlChatBrowserWindowController::doJoinRoom(appframe::Sender)
{
    joinRoomNode(selectedNode());
}

void PrlChatBrowserWindowController::joinRoomNode(PrlChatBrowserNodePtr const& node)
{
    // Casting a null node gives null, so pressing Join with nothing selected ends here, as it does
    // for a node without totals.
    auto const* totals = dynamic_cast<PrlChatRoomTotals const*>(node.get());
    if (!totals)
        return;
    // The pop-up holds plain user IDs, so the profile is looked up again by its text, with cloud
    // type 0.
    PrlUserPtr const profile = m_users.userWithID(m_profilePopUp->currentText(), 0);
    m_preferences.setLastChatProfile(profile);
    // The selection may be a room or a lobby inside one; for a lobby the parent room is the one to
    // remember.
    auto const* room = dynamic_cast<PrlChatRoom const*>(node.get());
    if (!room)
        room = dynamic_cast<PrlChatRoom const*>(node->parentNode());
    // Holding Alt joins without adding to the recent rooms or rebuilding the chat menu. The
    // profile was stored before this test and is remembered either way.
    if (room && !(QGuiApplication::keyboardModifiers() & Qt::AltModifier)) {
        QString const recent = PrlChatRoomIdentity::identityWithJoinName(room->displayName(), room->roomID())->stringValue();
        m_preferences.addLastChatRoom(recent);
        m_preferences.setLastChatRoom(recent, profile);
        if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
            main->buildChatMenu();
    }
    // Joins the selected node itself, so a picked lobby is entered directly although the recent
    // list names its room.
    PrlChatController::sharedController().chatWithRoom(totals->identity(), profile);
    hide();
}

void PrlChatBrowserWindowController::doCancel(appframe::Sender)
{
    hide();
}

void PrlChatBrowserWindowController::doRoomBrowserClick(appframe::Sender)
{
    // The cast is null for rooms, lobbies and an empty selection, so only a category starts a
    // download. Its rooms come later, through chatRoomsCacheDownloaded.
    auto const category = std::dynamic_pointer_cast<PrlChatCategory>(selectedNode());
    PrlChatCategoriesCache* const cache = m_content.chatCategoriesCache();
    if (category && cache)
        cache->downloadRoomCacheForCategory(category);
}

void PrlChatBrowserWindowController::chatRoomsCacheDownloaded(PrlChatRoomCache& cache)
{
    int const column = m_roomBrowser->selectedColumn();
    PrlChatCategoryPtr const category = cache.category();
    PrlChatBrowserNodePtr const selected = selectedNode(column);
    // The user may have clicked elsewhere while the rooms were on their way, so the column is
    // reloaded only if the selection is still their category. isEqual is used because the two may
    // be different objects.
    if (category && selected && category->isEqual(*selected))
        m_roomBrowser->reloadColumn(column + 1);
}

void PrlChatBrowserWindowController::addAlias(appframe::Sender)
{
    // Encoded because it becomes a value within another address's query: its ':' and '/' turn into
    // %3A and %2F.
    QString const back = QString::fromLatin1(QUrl::toPercentEncoding(localizedURL(productAddress)));
    if (PrlMainControllerServices* const main = PrlMainControllerServices::shared())
        main->launchOrvaneURLWithLogin(QUrl(localizedURL(aliasAddress).arg(back)));
    hide();
}

void PrlChatBrowserWindowController::onFeedLoaded(PrlContentCache const* cache)
{
    // The notification comes for other feeds too, hence the comparison. Once a column beyond the
    // first is open the list is left as it is, since reloading column 0 would lose the user's
    // place.
    if (cache && cache == m_content.chatCategoriesCache() && m_roomBrowser->lastColumn() <= 0)
        loadCategories();
}

// The directory's categories, or the word that there are none yet.
void PrlChatBrowserWindowController::loadCategories()
{
    m_roomBrowser->loadColumnZero();
    // Checked after every load, so the notice goes away once categories have come and returns if
    // the list is empty again.
    m_directoryNotice->setVisible(nodesOfColumn(0).isEmpty());
}

void PrlChatBrowserWindowController::hide()
{
    // The window is kept and not destroyed; being hidden is what makes the next show rebuild its
    // lists.
    m_window->hide();
}
