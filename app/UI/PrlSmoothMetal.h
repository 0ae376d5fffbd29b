#pragma once
// The smooth-metal look of the main windows: the window (the window manager's frame, a white
// body and a bottom bar as high as the footer image, moved by a press on its empty background),
// its content view (white with the "footerC" image along the bottom edge), toolbars that draw no
// background and offer only some modes, and a split view with thin grey or light gradient
// dividers.

#include <QImage>
#include <QMainWindow>
#include <QSplitter>
#include <QSplitterHandle>

#include "platform/appframe/TabViews.h"
#include "platform/appframe/Toolbar.h"

class QPainter;

class PrlSmoothMetalWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PrlSmoothMetalWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // "footerC" at first; a new one shows at the next redraw.
    QImage footerImage() const { return m_footerImage; }
    void setFooterImage(QImage const& image) { m_footerImage = image; }

    // Any window but a sheet moves with a press on its background.
    bool isMovableByWindowBackground() const;
    // The strip along the bottom edge (Qt's coordinates) in a window of the size.
    static QRectF bottomBarRect(QSizeF bounds, qreal footerHeight);
    // The bar's gradient (darker while the window is active) and its two lines, in the strip.
    static void drawBottomBar(QPainter& painter, QSizeF bounds, qreal footerHeight, bool active);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QImage m_footerImage;
};

class PrlSmoothMetalContentView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A toolbar that lets the window's own drawing show through it and takes the default and
// regular sizes only.
class PrlSmoothMetalToolbar : public appframe::Toolbar {
    Q_OBJECT
public:
    using appframe::Toolbar::Toolbar;
    static bool allowsSizeMode(SizeMode mode) { return mode == SizeMode::Default || mode == SizeMode::Regular; }
    virtual bool allowsDisplayMode(DisplayMode mode) const { return (void)mode, true; }
    static bool prefersToBeShown() { return true; }
    // A mode the toolbar does not allow is refused.
    void setSizeMode(SizeMode mode) override;
    void setDisplayMode(DisplayMode mode) override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The friend list's toolbar: icons only.
class PrlSmoothMetalUserInfoToolbar : public PrlSmoothMetalToolbar {
    Q_OBJECT
public:
    using PrlSmoothMetalToolbar::PrlSmoothMetalToolbar;
    bool allowsDisplayMode(DisplayMode mode) const override { return mode == DisplayMode::IconOnly; }
};

// Side by side (Qt's horizontal orientation): 1-point grey dividers; stacked: 6-point bars of a
// grey line, a light gradient and another grey line.
class PrlSmoothMetalSplitView : public appframe::SplitView {
    Q_OBJECT
public:
    explicit PrlSmoothMetalSplitView(Qt::Orientation orientation = Qt::Vertical, QWidget* parent = nullptr);
    // By orientation alone.
    int dividerThickness() const { return orientation() == Qt::Horizontal ? 1 : 6; }
    // Draws one divider in its rectangle (the split view's coordinates).
    void drawDivider(QPainter& painter, QRectF const& rect) const;

protected:
    QSplitterHandle* createHandle() override;
    bool event(QEvent* event) override;
};
