#pragma once
// A borderless icon button with a pop-up menu: the icon, optionally followed by a small pop-up
// indicator, composed into the one image it shows. A click or a key pops the menu up below the
// button; the item last chosen is the selected item, which may carry a check mark, lend its
// image to the button, and be performed by a click on the icon part.

#include <QImage>
#include <QPointer>

#include <functional>

#include "platform/appframe/Controls.h"
#include "platform/appframe/Menu.h"
#include "platform/appframe/Toolbar.h"

class PopUpImage : public appframe::Button {
    Q_OBJECT
public:
    enum ControlSize { Regular = 0, Small = 1, Mini = 2 };

    explicit PopUpImage(QImage const& icon, QImage const& popIcon = {}, QWidget* parent = nullptr);
    ~PopUpImage() override;

    // The icon side and the toolbar item's width for a control size (any other value: regular).
    static int iconSide(int controlSize);
    static int toolbarItemWidth(int controlSize);

    // Appends an item, making the menu first if there is none; the first item becomes selected.
    appframe::MenuItem* addItem(QString const& title, QImage const& image, appframe::Responder* target,
                                std::string action, QVariant representedObject = {});
    void addSeparator();
    appframe::Menu* menu() const { return m_menu; }
    // Owned from here on. Clears the selection, then selects the new menu's first item.
    void setMenu(appframe::Menu* menu);
    appframe::MenuItem* selectedItem() const { return m_selectedItem; }
    void setSelectedItem(appframe::MenuItem* item);
    QString titleOfSelectedItem() const;
    // -1 without a menu or a selected item.
    int indexOfSelectedItem() const;

    int controlSize() const { return m_controlSize; }
    // Sizes the icon (scaled down to the side when larger) and the toolbar item, then fits.
    void setControlSize(int size);
    // The frame takes the icon and the indicator; then the image is recomposed.
    void resizeToFit();
    void updateImage();
    QImage const& image() const { return m_image; }
    QImage const& icon() const { return m_icon; }
    void setIcon(QImage const& icon);
    void setPopIcon(QImage const& popIcon);
    QImage const& fullSizeIcon() const { return m_fullSizeIcon; }
    void setFullSizeIcon(QImage const& icon) { m_fullSizeIcon = icon; }
    QSize lastIconFrameSize() const { return m_lastIconFrameSize; }
    void setLastIconFrameSize(QSize size) { m_lastIconFrameSize = size; }
    appframe::ToolbarItem* toolbarItem() const { return m_toolbarItem; }
    void setToolbarItem(appframe::ToolbarItem* item) { m_toolbarItem = item; }

    bool canGetKeyboardFocus() const { return m_canGetKeyboardFocus; }
    void setCanGetKeyboardFocus(bool on);
    bool showsMenuWhenIconClicked() const { return m_showsMenuWhenIconClicked; }
    void setShowsMenuWhenIconClicked(bool on) { m_showsMenuWhenIconClicked = on; }
    bool showsSelectedItem() const { return m_showsSelectedItem; }
    void setShowsSelectedItem(bool on) { m_showsSelectedItem = on; }
    bool displaysIconOfSelectedItem() const { return m_displaysIconOfSelectedItem; }
    void setDisplaysIconOfSelectedItem(bool on) { m_displaysIconOfSelectedItem = on; }

    // Where the menu's top-left corner goes (global coordinates) and the view it is shown for:
    // 1 left of and 2 below the button's bottom-left corner, or 4 below the unified toolbar item
    // view that holds the button for a toolbar item.
    QWidget* menuView(QPoint* globalLocation) const;
    // Pops the menu up and takes the highlight off once it closes.
    void popUpMenu();

    // Shows the menu as a contextual menu at the place for the view, returning when it closes;
    // the default runs the menu there.
    using MenuPresenter = std::function<void(appframe::Menu& menu, QPoint globalLocation, QWidget* view)>;
    void setMenuPresenter(MenuPresenter presenter) { m_presenter = std::move(presenter); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void menuDidSendAction(QAction* action);
    // Sends the selected item's action when the button lends it its icon; false when it can't.
    bool performSelectedItem();

    MenuPresenter m_presenter;
    QImage m_fullSizeIcon, m_icon, m_popIcon, m_image;
    QSize m_lastIconFrameSize;
    QPointer<appframe::Menu> m_menu;
    QPointer<appframe::MenuItem> m_selectedItem;
    QMetaObject::Connection m_menuConnection;
    bool m_canGetKeyboardFocus = true;
    bool m_showsMenuWhenIconClicked = true;
    bool m_showsSelectedItem = false;
    bool m_displaysIconOfSelectedItem = false;
    QPointer<appframe::ToolbarItem> m_toolbarItem;
    int m_controlSize = Regular;
};
