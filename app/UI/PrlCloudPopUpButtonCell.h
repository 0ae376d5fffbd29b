#pragma once
// The small network pop-up inside the user-ID fields: one item for each network, tagged with its
// cloud type, drawn as the chosen network's logo and a small arrow. It remembers whether the
// user picked the network by hand, after which the fields stop choosing it from the typed text.

#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <functional>
#include <vector>

#include "platform/appframe/Menu.h"

class PrlPartnerCache;
class PrlCloudPopUpButtonCell;

// What the user cells offer their formatter.
class PrlUserCell {
public:
    virtual ~PrlUserCell() = default;
    virtual bool useAttributedString() const = 0;
    virtual PrlCloudPopUpButtonCell const& popup() const = 0;
};

// The partner cache of the shared content controller (null when it has none), or the one put
// in its place (tests put their own).
PrlPartnerCache const* currentPartnerCache();
void usePartnerCache(PrlPartnerCache const* cache);  // null: the shared controller's again
// The networks in the order the pop-up lists them: the own network, then the feed's order, or
// 0, 9, 1, 2 when the feed gives none.
QList<int> cloudDisplayOrder();
QString nameForCloud(int cloudType);
// The network's logo; a null image for none.
QImage cloudIcon(int cloudType);

class PrlCloudPopUpButtonCell {
public:
    struct Item {
        QString title;
        int tag = 0;
        QImage image;
    };

    // Width of the part right of the title rectangle; the pop-up is this plus the logo's 16.
    static constexpr int arrowPartWidth = 18;

    void addItem(QString const& title, int tag, QImage const& image = {});
    void removeAllItems();
    std::vector<Item> const& items() const { return m_items; }
    // Empties the pop-up and adds every network of cloudDisplayOrder; the selection is not kept.
    void refreshContents();

    // The first item with the tag; false (the selection unchanged) when there is none.
    bool selectItemWithTag(int tag);
    int tagOfSelectedItem() const;  // -1 without selection
    int indexOfSelectedItem() const { return m_selected; }
    bool setCloudType(int cloudType) { return selectItemWithTag(cloudType); }
    int cloudType() const { return m_selected < 0 ? 0 : tagOfSelectedItem(); }

    bool isCloudDirty() const { return m_dirty; }
    bool isOrvaneOnly() const { return m_orvaneOnly; }
    void setOrvaneOnly(bool only) { m_orvaneOnly = only; }

    // The user chose the item at the index: it becomes selected and the network counts as
    // picked by hand.
    void popUpChanged(int index);

    // The title rectangle of a borderless pop-up of the bounds: all but the arrow part.
    static QRectF titleRectForBounds(QRectF const& bounds);
    // The logo's and the arrow's places in the frame (Qt's coordinates); the arrow as its three
    // corners, its tip pointing down.
    QRectF logoRect(QRectF const& frame, QSizeF logoSize) const;
    static QPolygonF arrowPolygon(QRectF const& frame);
    // Only the logo and, unless only the own network is offered, the arrow.
    void draw(QPainter& painter, QRectF const& frame) const;

    // Opens the menu of the items at the rectangle of the view, the selected one checked; a
    // choice calls popUpChanged and then `chosen`. The menu belongs to the view and is deleted
    // when it closes.
    appframe::Menu* popUpMenu(QWidget* view, QRect const& rect, std::function<void()> chosen);

private:
    std::vector<Item> m_items;
    int m_selected = -1;
    bool m_dirty = false;
    bool m_orvaneOnly = false;
};
