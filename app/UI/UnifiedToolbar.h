#pragma once
// The discussion and archive windows' toolbar family: items of one or more segments, each with
// its own label, palette label, tool tip, image, target, action, enabled flag and tag, shown by a
// UnifiedToolbarItemView; and the toolbar that sizes them for its display mode, moves them out of
// the palette look as they join, and rebuilds their cursor rectangles after each change.

#include <QImage>
#include <QPointer>

#include <vector>

#include "app/UI/UnifiedToolbarItemView.h"
#include "platform/appframe/Toolbar.h"

class UnifiedToolbarItem;

// A target that enables each segment of an item separately.
class UnifiedToolbarSegmentValidation {
public:
    virtual ~UnifiedToolbarSegmentValidation() = default;
    virtual bool validateToolbarItem(UnifiedToolbarItem& item, int segment) = 0;
};

struct UnifiedToolbarItemSegment {
    QString label, paletteLabel, toolTip;
    QImage image;
    appframe::Responder* target = nullptr;  // not retained; segment 0's is the item's
    std::string action;                     // segment 0's is the item's
    bool isEnabled = true;
    int tag = 0;
};

class UnifiedToolbarItem : public appframe::ToolbarItem {
    Q_OBJECT
public:
    explicit UnifiedToolbarItem(QString identifier, int segmentCount = 1, QObject* parent = nullptr);

    int segmentCount() const { return int(m_segments.size()); }
    UnifiedToolbarItemView& itemView() const { return *m_view; }
    // A copy in the palette state with the same segments and no menu.
    virtual UnifiedToolbarItem* copy() const;

    // A caller's view in place of the buttons (null gives them back).
    void setCallersView(QWidget* view) { m_view->setView(view); }

    // Segments outside 0 to count − 1 are ignored by the setters; the getters answer nothing.
    void setLabel(QString const& label, int segment);
    void setPaletteLabel(QString const& label, int segment);
    void setImage(QImage const& image, int segment);
    void setToolTip(QString const& toolTip, int segment);
    void setEnabled(bool enabled, int segment);
    void setTag(int tag, int segment);
    void setTarget(appframe::Responder* target, int segment);
    void setAction(std::string action, int segment);
    QString labelForSegment(int segment) const { return at(segment).label; }
    QString paletteLabelForSegment(int segment) const { return at(segment).paletteLabel; }
    QString toolTipForSegment(int segment) const { return at(segment).toolTip; }
    QImage imageForSegment(int segment) const { return at(segment).image; }
    bool isEnabledForSegment(int segment) const { return at(segment).isEnabled; }
    int tagForSegment(int segment) const { return at(segment).tag; }
    appframe::Responder* targetForSegment(int segment) const;
    std::string actionForSegment(int segment) const;
    // The item-level attributes are segment 0's; its target and action are the item's own, so
    // that whoever sets them through the toolbar item's interface sets segment 0's.
    using appframe::ToolbarItem::setAction;
    using appframe::ToolbarItem::setTarget;
    void setLabel(QString const& label) { setLabel(label, 0); }
    void setPaletteLabel(QString const& label) { setPaletteLabel(label, 0); }
    void setImage(QImage const& image) { setImage(image, 0); }
    void setToolTip(QString const& toolTip) { setToolTip(toolTip, 0); }
    void setTag(int tag) { setTag(tag, 0); }

    bool isInPalette() const { return m_isInPalette; }
    void setInPalette(bool inPalette);
    void configureForDisplayMode(int mode);
    // Sends the segment's action to its target with the item; nothing without a target.
    virtual void performActionForSegment(int segment);
    // Segment 0's target enables every segment, one by one when it can, else segment 0.
    void validate() override;
    appframe::MenuItem* menuFormRepresentation() override;
    appframe::MenuItem* menuFormRepresentationForSegment(int segment);

protected:
    // Gives the other item this one's segments, through its setters.
    void copySegmentsInto(UnifiedToolbarItem& other) const;

private:
    UnifiedToolbarItemSegment const& at(int segment) const;
    bool has(int segment) const { return segment >= 0 && segment < segmentCount(); }
    void reconfigure();

    std::vector<UnifiedToolbarItemSegment> m_segments;
    UnifiedToolbarItemView* m_view;
    bool m_isInPalette = true;
};

class UnifiedToolbar : public appframe::Toolbar {
    Q_OBJECT
public:
    explicit UnifiedToolbar(QString identifier, QWidget* parent = nullptr);
    ~UnifiedToolbar() override;

    // The items are sized for the new mode before the toolbar takes it.
    void setDisplayMode(DisplayMode mode) override;
    void configureItemsForDisplayMode(DisplayMode mode);
    // Only the default size.
    void setSizeMode(SizeMode mode) override;
    void resetItemCursorRects();
    int cursorRectResets() const { return m_cursorRectResets; }

protected:
    void willAddItem(appframe::ToolbarItem& item) override;
    void didRemoveItem(appframe::ToolbarItem& item) override;

private:
    void scheduleCursorRectReset();
    int m_cursorRectResets = 0;
};
