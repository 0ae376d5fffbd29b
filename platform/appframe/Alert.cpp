/*
 * Turns a button press, Escape or a quit into one return code for whoever opened the alert. The
 * three routes meet in press(): during a modal run it stops the session that runModal() is waiting
 * in, otherwise endSheet() hands the code to the callback and closes the dialog. A button's index
 * in m_buttons is also its index in the table of codes, so the order of adding decides what each
 * button answers.
 */
#include "platform/appframe/Alert.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/appframe/Application.h"
#include "platform/appframe/Controls.h"

namespace appframe {

namespace {

int const maximumButtons = 3;
int const codes[maximumButtons] = {AlertDefaultReturn, AlertAlternateReturn, AlertOtherReturn};

} // namespace

Alert::Alert(QWidget* parent) : QDialog(parent), m_message(new Label), m_informative(new Label)
{
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);
    m_message->setWordWrap(true);
    m_informative->setWordWrap(true);
    auto* const layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_informative);
    auto* const row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("buttons"));
    row->addStretch();
    layout->addLayout(row);
}

Alert* Alert::alertWithMessageText(QString const& message, QString const& defaultButton, QString const& alternateButton,
                                   QString const& otherButton, QString const& informativeText)
{
    auto* const alert = new Alert;
    alert->setUp(message, defaultButton, alternateButton, otherButton, informativeText);
    return alert;
}

void Alert::setUp(QString const& message, QString const& defaultButton, QString const& alternateButton,
                  QString const& otherButton, QString const& informativeText)
{
    setMessageText(message);
    setInformativeText(informativeText);
    // A skipped title moves the later ones up: with no alternate title, the other button gets
    // index 1 and answers 0, not -1.
    for (QString const& title : {defaultButton, alternateButton, otherButton}) {
        if (!title.isEmpty())
            addButtonWithTitle(title);
    }
}

void Alert::setMessageText(QString const& text)
{
    m_message->setText(text);
}

QString Alert::messageText() const
{
    return m_message->text();
}

void Alert::setInformativeText(QString const& text)
{
    m_informative->setText(text);
    m_informative->setVisible(!text.isEmpty());
}

QString Alert::informativeText() const
{
    return m_informative->text();
}

QPushButton* Alert::addButtonWithTitle(QString const& title)
{
    if (m_buttons.size() >= maximumButtons)
        return nullptr;
    int const index = static_cast<int>(m_buttons.size());
    auto* const button = new QPushButton(title, this);
    // Auto-default would let a focused button take Return from the first one.
    button->setAutoDefault(false);
    button->setDefault(index == 0);
    // Buttons read from the right: the first at the right end.
    findChild<QHBoxLayout*>(QStringLiteral("buttons"))->insertWidget(1, button);
    connect(button, &QPushButton::clicked, this, [this, index] { press(index); });
    m_buttons.push_back(button);
    return button;
}

void Alert::setAccessoryView(QWidget* view)
{
    delete m_accessory.data();
    m_accessory = view;
    if (view)
        static_cast<QVBoxLayout*>(layout())->insertWidget(2, view);
}

QCheckBox* Alert::checkBox()
{
    if (!m_checkBox) {
        m_checkBox = new QCheckBox(this);
        // Message and informative text hold positions 0 and 1, the accessory view 2 if set; the
        // box then goes to 3. An accessory view set later enters at 2 and pushes the box down.
        int const below = 2 + (m_accessory ? 1 : 0);
        static_cast<QVBoxLayout*>(layout())->insertWidget(below, m_checkBox);
        m_checkBox->hide();
    }
    return m_checkBox;
}

void Alert::setShowsCheckBox(bool shows)
{
    checkBox()->setVisible(shows);
}

int Alert::runModal()
{
    if (m_buttons.empty())
        addButtonWithTitle(tr("OK"));
    m_modal = true;
    m_answered = false;
    m_code = AlertOtherReturn;
    int const code = Application::shared().runModalForWindow(this);
    m_modal = false;
    // A button ends the session but leaves the window shown, and application-modal until it hides.
    hide();
    return code == ModalResponseAbort ? AlertOtherReturn : code;
}

void Alert::beginSheetModalForWindow(QWidget* window, std::function<void(Alert&, int)> end)
{
    if (m_buttons.empty())
        addButtonWithTitle(tr("OK"));
    m_sheetEnd = std::move(end);
    // Giving a widget a new parent hides it, so show() has to come last.
    setParent(window, Qt::Sheet);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    show();
}

void Alert::press(int index)
{
    if (m_modal) {
        if (std::exchange(m_answered, true))
            return;  // the session ends with the first answer (a quit closes the windows after it)
        m_code = codes[index];
        Application::shared().stopModalForWindow(this, m_code);
        return;
    }
    endSheet(codes[index]);
}

void Alert::endSheet(int code)
{
    m_code = code;
    // Hidden first, so that close() below is simply accepted: QDialog sends the close of a visible
    // dialog to reject(), which could press a button again.
    hide();
    // Emptied before the call, so the callback runs once even if it ends the sheet again.
    if (auto const end = std::exchange(m_sheetEnd, nullptr))
        end(*this, m_code);
    close();
}

std::optional<int> Alert::escapeAnswer() const
{
    for (std::size_t index = 0; index < m_buttons.size(); ++index)
        if (m_buttons[index]->text() == tr("Cancel"))
            return static_cast<int>(index);
    if (m_buttons.size() == 1)  // a notice: nothing to choose
        return 0;
    return std::nullopt;
}

int Alert::quitAnswer() const
{
    int const buttons = static_cast<int>(m_buttons.size());
    if (m_quitAnswer) {
        // The place in the table is the button's index: AlertOtherReturn gives 2, which an alert
        // with two buttons lacks, so the titles decide.
        int const named = static_cast<int>(std::find(std::begin(codes), std::end(codes), *m_quitAnswer) - std::begin(codes));
        if (named < buttons)
            return named;
    }
    if (std::optional<int> const cancel = escapeAnswer())
        return *cancel;
    return buttons > 1 ? 1 : 0;  // the alternate button, the refusal of a question without Cancel
}

void Alert::reject()
{
    // QDialog's own reject() is not called, since it would hide the dialog without an answer; with
    // no escape answer the dialog stays open.
    if (std::optional<int> const index = escapeAnswer())
        press(*index);
}

} // namespace appframe
