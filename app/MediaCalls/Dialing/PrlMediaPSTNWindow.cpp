/*
 * Runs one dialling window in two modes, told apart by m_isModal. The builder creates the widgets
 * and fills the outlets, and awakeFromNib then wires them to the controller, the search and the
 * account notifications. A confirmed entry ends in confirmPick, which either stops the modal
 * session or sends the stored action and hides the window. Escape and closing lead to cancelPick,
 * which acts only on this window's own modal session.
 */
#include "app/MediaCalls/Dialing/PrlMediaPSTNWindow.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "app/MediaCalls/Controls/PrlMediaButton.h"
#include "app/MediaCalls/Controls/PrlMediaKeypadMatrix.h"
#include "app/MediaCalls/Helpers/PrlPhoneNumberFormatter.h"
#include "app/Network/PrlService.h"
#include "app/PrlSearchField/PrlUserSearchController.h"
#include "app/Services/PrlWebPages.h"
#include "app/UI/PrlURLButton.h"
#include "app/Users/PrlUserController.h"
#include "mediakit/OrvMediaController.h"
#include "platform/appframe/Application.h"
#include "platform/appframe/Bundle.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/NotificationCenter.h"

QString const PrlMediaPSTNWindow::interfaceName APPFRAME_CONSTANT = QStringLiteral("MediaPSTNWindow");
QString const PrlMediaPSTNWindow::callsPage APPFRAME_CONSTANT = QStringLiteral("/phone_calls.php");
QString const PrlMediaPSTNWindow::numberPage APPFRAME_CONSTANT = QStringLiteral("/phone_number.php");
QString const PrlMediaPSTNWindow::teaserPage APPFRAME_CONSTANT = QStringLiteral("/voice_client_upsell.php");

namespace {

// The English text is itself the lookup key, so rewording it at a call also changes which
// translation is found.
QString localized(QString const& english)
{
    return appframe::Bundle::main().localizedString(english, {});
}

// Room for a title bar's buttons and margins around its title.
int const titleBarButtonsWidth = 160;

QString const voiceAccountSite = QStringLiteral("http://voice.parlane.invalid");

// A footer page: its texts and links in a row.
QWidget* footerPage(std::initializer_list<QWidget*> widgets)
{
    auto* const page = new QWidget;
    auto* const row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    // Adding a widget to the row makes the page its parent, so the page deletes it.
    for (QWidget* widget : widgets)
        row->addWidget(widget);
    row->addStretch();
    return page;
}

// Runs as the registered builder and must set every outlet, since awakeFromNib uses them without a
// check. The outlets are QPointers and own nothing: the layouts give the widgets their parents,
// and the window deletes them.
QWidget* buildWindow(PrlMediaPSTNWindow& owner)
{
    auto* const window = new QWidget;
    window->setObjectName(PrlMediaPSTNWindow::interfaceName);
    owner.numberField = new PrlSearchField;
    owner.dialpad = new PrlMediaKeypadMatrix;
    owner.dialpad->setFixedSize(180, 200);
    owner.actionButton = new PrlMediaButton(localized(QStringLiteral("Call")));
    owner.actionButton->setFixedHeight(26);
    owner.noVoiceButton = new PrlURLButton;
    owner.noVoiceButton->setTitle(localized(QStringLiteral("Add Voice Credit")));
    owner.balance1Button = new PrlURLButton;
    owner.balance2Button = new PrlURLButton;
    owner.dialHomeButton = new PrlURLButton;
    owner.footerTabView = new QStackedWidget;
    // The pages go in by the order of FooterPage, because setupBalanceString passes the enum's
    // value as the index: 0 without voice, 1 with a balance, 2 with a balance and dial-in numbers.
    owner.footerTabView->addWidget(footerPage({owner.noVoiceButton}));
    owner.footerTabView->addWidget(footerPage({new appframe::Label(localized(QStringLiteral("Balance:"))), owner.balance1Button}));
    owner.footerTabView->addWidget(footerPage({new appframe::Label(localized(QStringLiteral("Balance:"))), owner.balance2Button,
                                               new appframe::Label(localized(QStringLiteral("Dial-in:"))), owner.dialHomeButton}));
    auto* const column = new QVBoxLayout(window);
    column->addWidget(owner.numberField);
    column->addWidget(owner.dialpad, 0, Qt::AlignHCenter);
    column->addWidget(owner.actionButton);
    column->addWidget(owner.footerTabView);
    // Committing a match in the field confirms the pick.
    owner.numberField->setAction("confirmPick:");
    owner.numberField->setTarget(&owner);
    return window;
}

} // namespace

// The window's closing and its Escape key, for the controller. Escape in the number field ends
// the pick as anywhere in the window, also with a number typed (the field itself would clear the
// number and keep the window up); only a shown list of matches is closed first.
class PrlMediaPSTNWindow::WindowEvents final : public QObject, public appframe::WindowDelegate {
public:
    explicit WindowEvents(PrlMediaPSTNWindow& owner) : m_owner(owner) {}
    // Closing by the title bar counts as cancelling. Outside a modal pick cancelPick does nothing,
    // so this also holds for the shared window.
    void windowWillClose(QWidget*) override { m_owner.cancelPick(&m_owner); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning false lets the event go on to the watched widget; true swallows it. The filter
        // sits on both the window and the number field, so the field's own handling of Escape does
        // not come first.
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
            return false;
        if (watched == m_owner.numberField && m_owner.numberField->isDropdownVisible())
            return false;
        m_owner.cancelOperation(&m_owner);
        return true;
    }

private:
    PrlMediaPSTNWindow& m_owner;
};

PrlMediaPSTNWindow& PrlMediaPSTNWindow::defaultWindow()
{
    // The window is never deleted, and its title is localized once, on the first call.
    static auto* const shared = new PrlMediaPSTNWindow(localized(QStringLiteral("New Phone Call")));
    return *shared;
}

PrlUserPtr PrlMediaPSTNWindow::pickPhoneNumber(QString const& title, QString const& actionTitle, PickCheck check)
{
    // The picker lives only for this call, so the result is read before it goes out of scope, and
    // only after a confirmed run. A confirmation with nothing chosen also gives null.
    PrlMediaPSTNWindow picker(title);
    if (!actionTitle.isEmpty())
        picker.setActionTitle(actionTitle);
    picker.setPickCheck(std::move(check));
    return picker.runModalPicker() ? picker.selectedUserNumber() : nullptr;
}

PrlMediaPSTNWindow::PrlMediaPSTNWindow(QString const& title)
    : PrlMediaPSTNWindow(title, PrlUserController::sharedController(), std::make_shared<PrlUserSearchController>())
{
}

PrlMediaPSTNWindow::PrlMediaPSTNWindow(QString const& title, PrlUserController& users,
                                       std::shared_ptr<PrlUserSearchController> search)
    : appframe::WindowController(interfaceName),
      m_users(users),
      m_searchController(std::move(search)),
      m_windowEvents(std::make_unique<WindowEvents>(*this)),
      m_title(title)
{
    // One builder serves every window of this class, so only the first one constructed registers
    // it.
    if (!hasBuilder(interfaceName))
        registerBuilder<PrlMediaPSTNWindow>(interfaceName, std::function(buildWindow));
    m_searchController->setOnlyShowsMobile(true);
    // The delegate is a plain pointer to an object this controller owns; the destructor takes it
    // back before that object goes.
    WindowController::setDelegate(m_windowEvents.get());
}

PrlMediaPSTNWindow::~PrlMediaPSTNWindow()
{
    // The observer's lambda captures this, so it must be gone before the controller is.
    appframe::NotificationCenter::defaultCenter().removeObserver(this);
    WindowController::setDelegate(nullptr);
}

void PrlMediaPSTNWindow::awakeFromNib()
{
    window()->setWindowTitle(m_title);
    // Wide enough that the title bar shows the whole title beside the window manager's buttons.
    QFont titleFont = window()->font();
    titleFont.setBold(true);
    // A title 120 pixels wide in bold gives a minimum width of 280.
    window()->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(m_title) + titleBarButtonsWidth);
    window()->installEventFilter(m_windowEvents.get());
    numberField->installEventFilter(m_windowEvents.get());
    numberField->setDataSource(m_searchController);
    numberField->setDelegate(m_searchController.get());
    numberField->setValidator(new appframe::FormatterValidator(std::make_shared<PrlPhoneNumberFormatter>(), numberField));

    dialpad->setIntercellSpacing({2.0, 2.0});
    dialpad->setCornerRadius(4.0f);
    dialpad->setAction("handleKeypadKey:");
    dialpad->setTarget(this);
    dialpad->setNumberSize(20.0f);
    dialpad->setLetterSize(10.0f);

    // Sets the footer from the account as it is now; the observer added at the end repeats this on
    // each account update.
    setupBalanceString();

    // The field is no responder: the button's "selectItem:" reaches it through the controller.
    actionButton->setConstructive(true);
    actionButton->setAction("selectItem:");
    actionButton->setTarget(this);

    noVoiceButton->setTarget(this);
    noVoiceButton->setAction("showVoiceTeaser:");
    // The balance is shown on two footer pages, each with its own button, so both get the same
    // address.
    balance1Button->setURL(voiceAccountAddress(callsPage));
    balance2Button->setURL(voiceAccountAddress(callsPage));
    dialHomeButton->setURL(voiceAccountAddress(numberPage));
    QFont font;
    font.setPointSizeF(10.0);
    appframe::TextAttributes links;
    links.font = font;
    links.color = QColor::fromRgbF(0.2f, 0.6f, 0.8f, 1.0f);
    for (PrlURLButton* button : {noVoiceButton.data(), balance1Button.data(), balance2Button.data(), dialHomeButton.data()})
        button->setAttributes(links);

    appframe::NotificationCenter::defaultCenter().addObserver(this, kPrlMediaAccountUpdated, {},
                                                              [this](appframe::Notification const&) { setupBalanceString(); });
}

QUrl PrlMediaPSTNWindow::voiceAccountAddress(QString const& path)
{
    QString const builtIn = voiceAccountSite + path;
    // The built-in address doubles as the lookup key: changing the site or a page constant also
    // changes which table entry is found.
    return QUrl(appframe::Bundle::main().localizedString(builtIn, {}, QStringLiteral("URLs")));
}

void PrlMediaPSTNWindow::showWindow(appframe::Sender sender)
{
    QWidget* const window = this->window();
    // Visibility has to be tested before the base class shows the window; afterwards a reopened
    // window could not be told from one already up with a half-typed number.
    if (window && !window->isVisible())
        numberField->clearSearch();
    WindowController::showWindow(sender);
}

void PrlMediaPSTNWindow::setActionTitle(QString const& title)
{
    // The button exists only once the window is built, so without a window the title is dropped.
    if (window())
        actionButton->setText(title);
}

PrlIdentityPtr PrlMediaPSTNWindow::selectedNumber() const
{
    return m_selectedUserNumber ? m_selectedUserNumber->identity() : nullptr;
}

void PrlMediaPSTNWindow::selectItem(appframe::Sender)
{
    numberField->selectItem();
}

void PrlMediaPSTNWindow::confirmPick(appframe::Sender)
{
    // The field gives its choice in two shapes: a user for a match, or a map with an "identity"
    // entry for a typed number, which the registry turns into a user. Anything else, an empty
    // field included, leaves no number chosen.
    QVariant const item = numberField->selectedItem();
    if (item.metaType() == QMetaType::fromType<PrlUserPtr>())
        m_selectedUserNumber = item.value<PrlUserPtr>();
    else if (PrlIdentityPtr const typed = item.toMap().value(QStringLiteral("identity")).value<PrlIdentityPtr>())
        m_selectedUserNumber = m_users.userWithIdentity(typed);
    else
        m_selectedUserNumber = nullptr;
    if (m_isModal) {
        // A refused number is dropped before returning, so selectedUserNumber() never offers it,
        // and the modal session goes on with the focus back in the field. With nothing chosen the
        // check is not asked.
        if (m_selectedUserNumber && m_pickCheck && !m_pickCheck(m_selectedUserNumber)) {
            m_selectedUserNumber = nullptr;
            numberField->setFocus();
            return;
        }
        // Stops the loop only if the current session is this window's; stopping another would end
        // someone else's dialog. The stop makes runModalPicker return true.
        if (appframe::Application::shared().modalWindow() == window())
            appframe::Application::shared().stopModal();
        return;
    }
    // The action goes out while the window is still up and the chosen user is set. With nothing
    // chosen the window just hides.
    if (m_selectedUserNumber)
        performAction(this);
    window()->hide();
}

void PrlMediaPSTNWindow::cancelPick(appframe::Sender)
{
    // Only this window's own session ends: never one that runs around it.
    if (m_isModal && isWindowLoaded() && appframe::Application::shared().modalWindow() == window())
        appframe::Application::shared().abortModal();
}

bool PrlMediaPSTNWindow::runModalPicker()
{
    QWidget* const window = this->window();
    if (!window)
        return false;
    // Set before the loop starts, since confirmPick, cancelPick and cancelOperation choose their
    // branch by it.
    m_isModal = true;
    // In the modal run the button confirms directly instead of going through the field's
    // selectItem.
    actionButton->setAction("confirmPick:");
    actionButton->setTarget(this);
    numberField->clearSearch();  // as for any window that is not yet visible
    numberField->setFocus();
    // Forgets the number of an earlier run, so a cancelled pick on a reused window does not leave
    // it readable.
    m_selectedUserNumber = nullptr;
    // Blocks until confirmPick stops the session or cancelPick aborts it; only a stop counts as
    // confirmed.
    int const response = appframe::Application::shared().runModalForWindow(window);
    // The pick is over before the window closes: its closing asks nothing of a modal loop.
    m_isModal = false;
    close();
    return response == appframe::ModalResponseStop;
}

void PrlMediaPSTNWindow::performAction(appframe::Sender)
{
    // With no action set, a confirmation sends nothing.
    if (!m_confirmation.action().empty())
        appframe::Application::shared().sendAction(m_confirmation.action(), m_confirmation.target(), this);
}

void PrlMediaPSTNWindow::handleKeypadKey(appframe::Sender sender)
{
    // Another kind of sender casts to null and appends nothing.
    auto const* const matrix = qobject_cast<PrlMediaKeypadMatrix*>(sender);
    PrlMediaKeypadCell const* const key = matrix ? matrix->selectedCell() : nullptr;
    // Only the title's first character is dialled, and it goes to the end wherever the cursor is:
    // "555" and a key titled "7" give "5557".
    if (key)
        numberField->setText(numberField->text() + key->title().left(1));
}

void PrlMediaPSTNWindow::showVoiceTeaser(appframe::Sender)
{
    // Without the form services no form opens, but the window still closes.
    if (PrlWebFormWindowControllerServices* const forms = PrlWebFormWindowControllerServices::shared()) {
        PrlWebFormWindowControllerServices::Form form;
        form.url = voiceAccountAddress(teaserPage);
        form.requiresLogin = true;
        form.title = localized(QStringLiteral("Add Voice Credit"));
        form.size = teaserSize;
        form.backgroundColor = Qt::white;
        form.isSingleton = true;
        forms->showWebForm(form);
    }
    close();
}

void PrlMediaPSTNWindow::cancelOperation(appframe::Sender sender)
{
    // A modal pick is only aborted here; runModalPicker closes the window once its loop has
    // returned.
    if (m_isModal)
        cancelPick(sender);
    else
        close();
}

void PrlMediaPSTNWindow::setupBalanceString()
{
    // The stack is missing until the window is built, and the outlet turns null if the widget is
    // deleted. The buttons below are created with it, so this one test covers them too.
    if (!footerTabView)
        return;
    OrvMediaAccount const account = OrvMediaController::sharedController().userAccount();
    QString const balance = account.balanceString();
    QStringList const numbers = account.phoneNumbers();
    // The footer's row fits each link to its new title.
    if (!balance.isEmpty()) {
        // With an empty balance the old titles stay, unseen, because the page without a balance is
        // then chosen.
        balance1Button->setTitle(balance);
        balance2Button->setTitle(balance);
    }
    if (!numbers.isEmpty())
        dialHomeButton->setTitle(numbers.size() > 1 ? localized(QStringLiteral("multiple")) : numbers.first());
    // A balance with two numbers shows "multiple" on page 2, and a balance with none shows page 1.
    // An empty balance gives page 0 even if there are numbers.
    FooterPage const page = !balance.isEmpty() ? (numbers.isEmpty() ? BalancePage : BalanceAndDialInPage) : NoVoicePage;
    footerTabView->setCurrentIndex(page);
}

PrlMediaPSTNWindow::FooterPage PrlMediaPSTNWindow::footerPage() const
{
    return footerTabView ? FooterPage(footerTabView->currentIndex()) : NoVoicePage;
}
