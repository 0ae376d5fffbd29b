/*
 * Supplies the networks' order, names and logos from one partner cache, and a pop-up model that
 * lists, selects and draws them. The free functions go through currentPartnerCache at each call,
 * so a replaced cache takes effect at the next lookup. Items are copied from it in refreshContents
 * and stay as they were until the next refill. A choice in the menu comes back through
 * popUpChanged, while selections made by code go through selectItemWithTag.
 */
#include "app/UI/PrlCloudPopUpButtonCell.h"

#include <QActionGroup>

#include <cmath>

#include "app/ContentFeeds/OrvContentController.h"
#include "app/ContentFeeds/PrlPartnerCache.h"

namespace {

PrlPartnerCache const*& partnerCacheInUse()
{
    static PrlPartnerCache const* cache = nullptr;
    return cache;
}

} // namespace

PrlPartnerCache const* currentPartnerCache()
{
    PrlPartnerCache const* const used = partnerCacheInUse();
    return used ? used : OrvContentController::sharedController().partnerCache();
}

// The pointer is stored, not owned: the cache must stay alive until another one or null is put in
// its place.
void usePartnerCache(PrlPartnerCache const* cache)
{
    partnerCacheInUse() = cache;
}

// Puts 0 in front of the feed's order, so an order of 9, 2 gives 0, 9, 2.
QList<int> cloudDisplayOrder()
{
    PrlPartnerCache const* const cache = currentPartnerCache();
    if (!cache || cache->federatedPartnerOrder().isEmpty())
        return {0, 9, 1, 2};
    return QList<int>{0} + cache->federatedPartnerOrder();
}

QString nameForCloud(int cloudType)
{
    PrlPartnerCache const* const cache = currentPartnerCache();
    return cache ? cache->displayNameForCloudType(cloudType) : QString();
}

QImage cloudIcon(int cloudType)
{
    PrlPartnerCache const* const cache = currentPartnerCache();
    QString const path = cache ? cache->logoForCloudType(cloudType) : QString();
    return path.isEmpty() ? QImage() : QImage(path);
}

void PrlCloudPopUpButtonCell::addItem(QString const& title, int tag, QImage const& image)
{
    m_items.push_back({title, tag, image});
}

void PrlCloudPopUpButtonCell::removeAllItems()
{
    m_items.clear();
    m_selected = -1;
}

// The selection falls back to -1, so cloudType() reads 0 until an item is selected again. The
// picked-by-hand flag m_dirty survives the refill.
void PrlCloudPopUpButtonCell::refreshContents()
{
    removeAllItems();
    for (int const cloud : cloudDisplayOrder())
        addItem(nameForCloud(cloud), cloud, cloudIcon(cloud));
}

// Leaves m_dirty alone, so a selection made by code doesn't count as the user's.
bool PrlCloudPopUpButtonCell::selectItemWithTag(int tag)
{
    auto const found = std::ranges::find(m_items, tag, &Item::tag);
    if (found == m_items.end())
        return false;
    m_selected = static_cast<int>(found - m_items.begin());
    return true;
}

int PrlCloudPopUpButtonCell::tagOfSelectedItem() const
{
    return m_selected < 0 ? -1 : m_items[static_cast<size_t>(m_selected)].tag;
}

void PrlCloudPopUpButtonCell::popUpChanged(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    m_selected = index;
    m_dirty = true;
}

QRectF PrlCloudPopUpButtonCell::titleRectForBounds(QRectF const& bounds)
{
    return {bounds.x(), bounds.y(), bounds.width() - arrowPartWidth, bounds.height()};
}

QRectF PrlCloudPopUpButtonCell::logoRect(QRectF const& frame, QSizeF logoSize) const
{
    // The right 16 points of the frame hold the logo, 6 points further left (8 more when only
    // the own network is offered), centred in height.
    qreal const right = frame.x() + frame.width() - 16;
    // For a 100 by 22 frame at the origin and a 16 by 16 logo, x is 78, or 70 with m_orvaneOnly,
    // and the logo spans y 3 to 19.
    qreal const x = right - 6 - (m_orvaneOnly ? 8 : 0);
    qreal const bottom = frame.y() + std::ceil((frame.height() + logoSize.height()) / 2);
    return {x, bottom - logoSize.height(), logoSize.width(), logoSize.height()};
}

QPolygonF PrlCloudPopUpButtonCell::arrowPolygon(QRectF const& frame)
{
    // In the same 100 by 22 frame x is 69 and y is 10, giving the corners (70, 10), (76, 10) and
    // (73, 14), just left of the logo at 78.
    qreal const x = frame.x() + frame.width() - 31;
    qreal const y = frame.y() + std::ceil((frame.height() - 2) / 2);
    return QPolygonF({{x + 1, y}, {x + 7, y}, {x + 4, y + 4}});
}

void PrlCloudPopUpButtonCell::draw(QPainter& painter, QRectF const& frame) const
{
    QImage const logo = cloudIcon(cloudType());
    painter.save();
    if (!logo.isNull())
        painter.drawImage(logoRect(frame, logo.size()), logo);
    if (!m_orvaneOnly) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        painter.drawPolygon(arrowPolygon(frame));
    }
    painter.restore();
}

// Returns while the menu is still open; the choice arrives later from the event loop. The actions
// capture this cell, so it must outlive the menu. They also capture positions in m_items, so the
// items shouldn't be refilled in between.
appframe::Menu* PrlCloudPopUpButtonCell::popUpMenu(QWidget* view, QRect const& rect, std::function<void()> chosen)
{
    auto* const menu = new appframe::Menu({}, view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    auto* const group = new QActionGroup(menu);
    for (size_t index = 0; index < m_items.size(); ++index) {
        Item const& item = m_items[index];
        QAction* const action = menu->addAction(QIcon(QPixmap::fromImage(item.image)), item.title);
        action->setCheckable(true);
        action->setChecked(static_cast<int>(index) == m_selected);
        group->addAction(action);
        QObject::connect(action, &QAction::triggered, menu, [this, index, chosen] {
            popUpChanged(static_cast<int>(index));
            if (chosen)
                chosen();
        });
    }
    menu->popup(view->mapToGlobal(rect.bottomLeft()));
    return menu;
}
