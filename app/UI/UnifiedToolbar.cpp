/*
 * Implements a toolbar item made of several segments, and the toolbar that sizes such items. Each
 * setter stores its value per segment and passes what is visible to the item's view; segment 0's
 * label, palette label, target and action also go to, or live in, the base ToolbarItem. A click
 * travels from the view through performActionForSegment to that segment's target. The toolbar
 * configures items as they are added and when the display mode changes, and gathers cursor updates
 * into one delayed call.
 */
#include "app/UI/UnifiedToolbar.h"

#include "platform/appframe/Menu.h"
#include "platform/appframe/RunLoop.h"

UnifiedToolbarItem::UnifiedToolbarItem(QString identifier, int segmentCount, QObject* parent)
    : appframe::ToolbarItem(std::move(identifier), parent), m_segments(std::size_t(std::max(segmentCount, 0))),
      m_view(new UnifiedToolbarItemView(segmentCount, [this](int segment) { performActionForSegment(segment); }))
{
    setView(m_view);
}

UnifiedToolbarItem* UnifiedToolbarItem::copy() const
{
    auto* made = new UnifiedToolbarItem(itemIdentifier(), segmentCount());
    // The new item has no parent.
    copySegmentsInto(*made);
    return made;
}

void UnifiedToolbarItem::copySegmentsInto(UnifiedToolbarItem& made) const
{
    for (int segment = 0; segment < segmentCount(); ++segment) {
        UnifiedToolbarItemSegment const& each = m_segments[std::size_t(segment)];
        made.setLabel(each.label, segment);
        made.setPaletteLabel(each.paletteLabel, segment);
        made.setToolTip(each.toolTip, segment);
        made.setTag(each.tag, segment);
        // Read through the accessors and not from each, because segment 0 keeps its target and
        // action in the base class. Using the setters also brings the copy's view up to date.
        made.setTarget(targetForSegment(segment), segment);
        made.setAction(actionForSegment(segment), segment);
        made.setEnabled(each.isEnabled, segment);
        made.setImage(each.image, segment);
    }
}

UnifiedToolbarItemSegment const& UnifiedToolbarItem::at(int segment) const
{
    static UnifiedToolbarItemSegment const none = [] {
        UnifiedToolbarItemSegment zero;
        // One shared blank, disabled segment answers for an index out of range, so readers need no
        // check of their own; the setters ignore such an index.
        zero.isEnabled = false;
        return zero;
    }();
    return has(segment) ? m_segments[std::size_t(segment)] : none;
}

void UnifiedToolbarItem::reconfigure()
{
    // An item that is in no toolbar is laid out for mode 0.
    configureForDisplayMode(toolbar() ? int(toolbar()->displayMode()) : 0);
}

void UnifiedToolbarItem::setLabel(QString const& label, int segment)
{
    if (!has(segment))
        return;
    m_segments[std::size_t(segment)].label = label;
    if (segment == 0)
        appframe::ToolbarItem::setLabel(label);
    // In the palette the view shows the palette label, so the new label is just stored until
    // setInPalette(false) brings it out.
    if (!m_isInPalette) {
        m_view->setLabel(label, segment);
        reconfigure();
    }
}

void UnifiedToolbarItem::setPaletteLabel(QString const& label, int segment)
{
    if (!has(segment))
        return;
    m_segments[std::size_t(segment)].paletteLabel = label;
    if (segment == 0)
        appframe::ToolbarItem::setPaletteLabel(label);
    if (m_isInPalette) {
        m_view->setLabel(label, segment);
        reconfigure();
    }
}

void UnifiedToolbarItem::setImage(QImage const& image, int segment)
{
    if (!has(segment))
        return;
    m_segments[std::size_t(segment)].image = image;
    m_view->setImage(image, segment);
    // A new image can change the size the view needs, so the item is measured again; tool tips and
    // the enabled state skip this.
    reconfigure();
}

void UnifiedToolbarItem::setToolTip(QString const& toolTip, int segment)
{
    if (!has(segment))
        return;
    m_segments[std::size_t(segment)].toolTip = toolTip;
    m_view->setToolTip(toolTip, segment);
}

void UnifiedToolbarItem::setEnabled(bool enabled, int segment)
{
    if (!has(segment))
        return;
    m_segments[std::size_t(segment)].isEnabled = enabled;
    m_view->setEnabled(enabled, segment);
}

void UnifiedToolbarItem::setTag(int tag, int segment)
{
    if (has(segment))
        m_segments[std::size_t(segment)].tag = tag;
}

void UnifiedToolbarItem::setTarget(appframe::Responder* target, int segment)
{
    // Segment 0 uses the base class's target, so code that knows the item only as a plain
    // ToolbarItem sees the same one. The target field in m_segments stays unused for it, and
    // targetForSegment makes the same split when reading.
    if (segment == 0 && has(0))
        appframe::ToolbarItem::setTarget(target);
    else if (has(segment))
        m_segments[std::size_t(segment)].target = target;
}

void UnifiedToolbarItem::setAction(std::string action, int segment)
{
    if (segment == 0 && has(0))
        appframe::ToolbarItem::setAction(std::move(action));
    else if (has(segment))
        m_segments[std::size_t(segment)].action = std::move(action);
}

appframe::Responder* UnifiedToolbarItem::targetForSegment(int segment) const
{
    return segment == 0 && has(0) ? target() : at(segment).target;
}

std::string UnifiedToolbarItem::actionForSegment(int segment) const
{
    return segment == 0 && has(0) ? action() : at(segment).action;
}

void UnifiedToolbarItem::setInPalette(bool inPalette)
{
    m_isInPalette = inPalette;
    // Swaps all labels in the view but does not measure the item again; a caller that needs the
    // new size has to configure it afterwards, as willAddItem does.
    for (int segment = 0; segment < segmentCount(); ++segment) {
        UnifiedToolbarItemSegment const& each = m_segments[std::size_t(segment)];
        m_view->setLabel(inPalette ? each.paletteLabel : each.label, segment);
    }
    m_view->setInPalette(inPalette);
}

void UnifiedToolbarItem::configureForDisplayMode(int mode)
{
    QSize const size = m_view->configureForDisplayMode(mode);
    // Equal minimum and maximum sizes fix the item at what the view asks for.
    setMinSize(size);
    setMaxSize(size);
}

void UnifiedToolbarItem::performActionForSegment(int segment)
{
    if (!has(segment))
        return;
    // A segment without a target does nothing. The item passes itself as sender, not the segment
    // number.
    if (appframe::Responder* const target = targetForSegment(segment))
        target->performAction(actionForSegment(segment), this);
}

void UnifiedToolbarItem::validate()
{
    // Segment 0's target decides for the whole item. If it can validate by segment, each segment
    // is asked about in turn; if it validates whole items only, just segment 0 is updated and the
    // others keep their state.
    appframe::Responder* const target = targetForSegment(0);
    if (auto* bySegment = dynamic_cast<UnifiedToolbarSegmentValidation*>(target)) {
        for (int segment = 0; segment < segmentCount(); ++segment)
            setEnabled(bySegment->validateToolbarItem(*this, segment), segment);
    } else if (auto* byItem = dynamic_cast<appframe::ToolbarItemValidation*>(target)) {
        setEnabled(byItem->validateToolbarItem(*this), 0);
    }
}

appframe::MenuItem* UnifiedToolbarItem::menuFormRepresentationForSegment(int segment)
{
    UnifiedToolbarItemSegment const& each = at(segment);
    auto* entry = new appframe::MenuItem(each.label, actionForSegment(segment), QKeySequence(), this);
    entry->appframe::TargetAction::setTarget(targetForSegment(segment));
    if (!each.image.isNull())
        entry->setIcon(QIcon(QPixmap::fromImage(each.image)));
    return entry;
}

appframe::MenuItem* UnifiedToolbarItem::menuFormRepresentation()
{
    // A single segment becomes a plain entry. Otherwise an untitled entry carries a submenu with
    // one entry per segment in order, which is empty for an item without segments.
    if (segmentCount() == 1)
        return menuFormRepresentationForSegment(0);
    auto* entry = new appframe::MenuItem(QString(), {}, QKeySequence(), this);
    auto* submenu = new appframe::Menu(QString());
    for (int segment = 0; segment < segmentCount(); ++segment)
        submenu->addItem(menuFormRepresentationForSegment(segment));
    entry->setSubmenu(submenu);
    return entry;
}

UnifiedToolbar::UnifiedToolbar(QString identifier, QWidget* parent) : appframe::Toolbar(std::move(identifier), parent)
{
    setAutoFillBackground(false);  // the toolbar paints no background of its own
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
}

UnifiedToolbar::~UnifiedToolbar()
{
    // The delayed call captures this and must not run after the toolbar is gone.
    appframe::cancelPreviousPerformRequests(this);
}

void UnifiedToolbar::setDisplayMode(DisplayMode mode)
{
    // The items are sized with the mode passed in, since displayMode() still gives the old one
    // until the base class is called.
    configureItemsForDisplayMode(mode);
    appframe::Toolbar::setDisplayMode(mode);
}

void UnifiedToolbar::configureItemsForDisplayMode(DisplayMode mode)
{
    for (appframe::ToolbarItem* item : items())
        if (auto* unified = qobject_cast<UnifiedToolbarItem*>(item))
            unified->configureForDisplayMode(int(mode));
}

void UnifiedToolbar::setSizeMode(SizeMode mode)
{
    // Requests for another size mode are dropped, so the present one stays.
    if (mode == SizeMode::Default)
        appframe::Toolbar::setSizeMode(mode);
}

void UnifiedToolbar::resetItemCursorRects()
{
    ++m_cursorRectResets;
    for (appframe::ToolbarItem* item : items())
        if (auto* view = qobject_cast<UnifiedToolbarItemView*>(item->view()))
            view->resetCursorRects();
}

void UnifiedToolbar::scheduleCursorRectReset()
{
    // Once the toolbar has placed its items, on a later pass of the run loop; one for many changes.
    appframe::cancelPreviousPerformRequests(this, QStringLiteral("resetItemCursorRects"));
    // The name ties this request to the cancel above, and both must use the same string. Five
    // items added in a row cancel four requests and leave one reset to run.
    appframe::performAfterDelay(this, QStringLiteral("resetItemCursorRects"), std::chrono::microseconds(10),
                                [this] { resetItemCursorRects(); });
}

void UnifiedToolbar::willAddItem(appframe::ToolbarItem& item)
{
    appframe::Toolbar::willAddItem(item);
    if (auto* unified = qobject_cast<UnifiedToolbarItem*>(&item)) {
        // The normal labels have to be back in the view before the next line measures it, or the
        // item would get the size of its palette labels.
        unified->setInPalette(false);
        unified->configureForDisplayMode(int(displayMode()));
    }
    scheduleCursorRectReset();
}

void UnifiedToolbar::didRemoveItem(appframe::ToolbarItem& item)
{
    appframe::Toolbar::didRemoveItem(item);
    scheduleCursorRectReset();
}
