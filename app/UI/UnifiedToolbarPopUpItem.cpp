/*
 * Puts a pop-up image button in the item's view and keeps a menu form for the same menu. Without
 * an icon there is no button: setMenu and clicks then do nothing, and the item keeps its ordinary
 * button row.
 */
#include "app/UI/UnifiedToolbarPopUpItem.h"

#include "platform/appframe/Drawing.h"

UnifiedToolbarPopUpItem::UnifiedToolbarPopUpItem(QString identifier, QImage const& icon, QObject* parent)
    : UnifiedToolbarItem(std::move(identifier), 1, parent)
{
    if (!icon.isNull()) {
        m_button = new PopUpImage(icon, appframe::imageNamed(QStringLiteral("arrow")));
        m_button->setToolbarItem(this);
        setCallersView(m_button);
    }
    setImage(icon);
}

UnifiedToolbarItem* UnifiedToolbarPopUpItem::copy() const
{
    auto* made = new UnifiedToolbarPopUpItem(itemIdentifier(), m_button ? m_button->fullSizeIcon() : QImage());
    copySegmentsInto(*made);
    return made;
}

void UnifiedToolbarPopUpItem::setMenu(appframe::Menu* menu)
{
    if (!m_button)
        return;
    m_button->setMenu(menu);
    // The old form goes before its replacement is made; the new one takes the label as it stands
    // at this call.
    delete m_menuForm;
    m_menuForm = new appframe::MenuItem(label(), {}, QKeySequence(), this);
    m_menuForm->setIcon(QIcon(QPixmap::fromImage(m_button->fullSizeIcon())));
    m_menuForm->setSubmenu(menu);
}

appframe::MenuItem* UnifiedToolbarPopUpItem::menuFormRepresentation()
{
    return m_menuForm ? m_menuForm.data() : UnifiedToolbarItem::menuFormRepresentation();
}

void UnifiedToolbarPopUpItem::performActionForSegment(int)
{
    if (m_button)
        m_button->popUpMenu();
}
