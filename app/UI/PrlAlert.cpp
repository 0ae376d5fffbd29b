/*
 * Extends the alert with a check box whose title and state are read and set only while
 * m_showsCheckbox is on. It also redirects Escape for a two-button question and gives the first
 * button the focus when the panel appears.
 */
#include "app/UI/PrlAlert.h"

#include <QCheckBox>
#include <QPushButton>

#include "platform/appframe/Controls.h"

PrlAlert* PrlAlert::alertWithMessageText(QString const& message, QString const& defaultButton, QString const& alternateButton,
                                         QString const& otherButton, QString const& informativeText)
{
    auto* const alert = new PrlAlert;
    alert->setUp(message, defaultButton, alternateButton, otherButton, informativeText);
    return alert;
}

void PrlAlert::setShowsCheckbox(bool shows)
{
    if (shows == m_showsCheckbox)
        return;
    m_showsCheckbox = shows;
    if (!shows) {
        checkBox()->setText({});
        checkBox()->setChecked(false);
    }
    setShowsCheckBox(shows);
}

QString PrlAlert::checkboxText() const
{
    return m_showsCheckbox ? const_cast<PrlAlert*>(this)->checkBox()->text() : QString();
}

void PrlAlert::setCheckboxText(QString const& text)
{
    if (m_showsCheckbox)
        checkBox()->setText(text);
}

int PrlAlert::checkboxState() const
{
    return m_showsCheckbox ? int(const_cast<PrlAlert*>(this)->checkBox()->isChecked()) : -1;
}

void PrlAlert::setCheckboxState(int state)
{
    if (m_showsCheckbox)
        checkBox()->setChecked(state != 0);
}

void PrlAlert::reject()
{
    std::vector<QPushButton*> const shown = buttons();
    // The question is recognised by its second button's text, which must equal this class's
    // translation of "No"; any other title or number of buttons goes to the base class. The click
    // takes the same path as a user's press.
    bool const question = shown.size() == 2 && shown[1]->text() == tr("No");
    if (question)
        shown[1]->click();
    else
        appframe::Alert::reject();
}

void PrlAlert::showEvent(QShowEvent* event)
{
    // The box takes the informative text's font: the second text of the panel.
    QList<appframe::Label*> const texts = findChildren<appframe::Label*>(Qt::FindDirectChildrenOnly);
    if (m_showsCheckbox && texts.size() >= 2)
        checkBox()->setFont(texts[1]->font());
    appframe::Alert::showEvent(event);
    // Comes after the base class has handled the event, so that this choice of focus is the last
    // one made here.
    if (!buttons().empty())
        buttons().front()->setFocus(Qt::OtherFocusReason);
}
