#pragma once
// A unified toolbar item whose view shows a pop-up image button (the item's icon with the
// "arrow" indicator) in place of its buttons; a click on the button or on the item's label pops
// the item's menu up under the item.

#include "app/UI/PopUpImage.h"
#include "app/UI/UnifiedToolbar.h"

class UnifiedToolbarPopUpItem : public UnifiedToolbarItem {
    Q_OBJECT
public:
    UnifiedToolbarPopUpItem(QString identifier, QImage const& icon, QObject* parent = nullptr);

    PopUpImage* button() const { return m_button; }
    // The same icon and segments, and no menu until it is given one.
    UnifiedToolbarItem* copy() const override;
    // The button's menu, and a menu form of the label and the icon with the menu as submenu.
    void setMenu(appframe::Menu* menu);
    appframe::MenuItem* menuFormRepresentation() override;
    // Pops the menu up, whatever the segment.
    void performActionForSegment(int segment) override;

private:
    QPointer<PopUpImage> m_button;
    QPointer<appframe::MenuItem> m_menuForm;
};
