#pragma once
// The list of the file-transfer window: one 40-point row per transfer (icon, name, progress bar,
// status text, a stop or show-file button and a grey line), built from a data source and kept
// current from it; clicks go back to the data source by row. With it its building blocks: views
// whose subviews are known by name, the name field that shortens its text in the middle, and the
// view that keeps the list at the scroll area's width with the scroll extent at its height.

#include <QAbstractButton>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>

class QFontMetricsF;

// A view whose subviews are known by name and can be hidden and shown by name.
class PrlNamedSubviewsView : public QWidget {
    Q_OBJECT
public:
    explicit PrlNamedSubviewsView(QWidget* parent = nullptr);

    // Makes the view a subview and records it under the name (replacing one of the same name).
    void addSubview(QWidget* view, QString const& name);
    // The named view, shown or hidden; null for an unknown name.
    QWidget* namedSubview(QString const& name) const;
    void hideNamedSubview(QString const& name);
    void showNamedSubview(QString const& name);

protected:
    // A subview that leaves (is deleted or given another parent) loses its name.
    void childEvent(QChildEvent* event) override;

private:
    QHash<QString, QPointer<QWidget>> m_subviewNames;
    QHash<QString, QPointer<QWidget>> m_hiddenSubviewNames;
};

class PrlFileTransferProgressView;

// What the list asks of its data source. Values by identifier: "title" and "description" strings,
// "progress" a percentage (a double; negative or not a number for an unknown size), "complete"
// and "aborted" booleans, "icon" a QIcon.
class PrlFileTransferProgressViewDataSource {
public:
    virtual ~PrlFileTransferProgressViewDataSource() = default;
    virtual int numberOfTasksForFileTransferProgressView(PrlFileTransferProgressView& view) = 0;
    virtual QVariant fileTransferProgressView(PrlFileTransferProgressView& view, QString const& ident, int row) = 0;
    virtual void userRequestedCancelForTaskAtRow(PrlFileTransferProgressView& view, int row) = 0;
    virtual void userRequestedRevealForTaskAtRow(PrlFileTransferProgressView& view, int row) = 0;
    virtual void userRequestedOpenForTaskAtRow(PrlFileTransferProgressView&, int) {}
};

// The grey separator at the bottom of a row.
class PrlFileTransferLineView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The row's icon: a double click sends its action (clicked), a single one does nothing.
class PrlFileTransferIconView : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A label of one line that draws its plain text shortened in the middle with "..." to fit its
// width less 4 points; rich text (Qt::RichText) is drawn as the label draws it.
class PrlFileTransferTruncatingTextField : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    // The text drawn at the present width.
    QString drawnText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace PrlAdditions {

// The text, or a copy with a run around its middle replaced by "..." (the first, shortest cut
// of the sequence mid+1, mid-1, ... whose result fits); "..." alone when none fits. Cuts are
// whole characters (grapheme clusters): a surrogate pair or a combining sequence is never split.
QString stringByTruncatingInMiddle(QString const& text, qreal width, std::function<qreal(QString const&)> const& measure);
QString stringByTruncatingInMiddle(QString const& text, qreal width, QFontMetricsF const& metrics);

} // namespace PrlAdditions

class PrlFileTransferProgressView : public PrlNamedSubviewsView {
    Q_OBJECT
public:
    explicit PrlFileTransferProgressView(QWidget* parent = nullptr);

    void setDataSource(PrlFileTransferProgressViewDataSource* source) { m_dataSource = source; }
    int viewHeight() const { return m_viewHeight; }

    // Discards every row and builds one per task of the data source; the list's height becomes
    // rows × row height.
    void reloadData();
    // Updates every row from the data source.
    void reloadProgress();
    void setStatusForItemAtRow(int row);
    // The row's named subviews ("icon", "title", "progress", "button", "line", "description").
    PrlNamedSubviewsView* row(int row) const;

    void stopButtonPress(int row);
    void revealButtonPress(int row);
    void openButtonPress(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRow(PrlNamedSubviewsView& row, int index) const;
    QList<PrlNamedSubviewsView*> rows() const;
    // Every row's name and status line to the test report, when one of them has changed.
    void reportRows();

    PrlFileTransferProgressViewDataSource* m_dataSource = nullptr;
    QStringList m_reported;
    int const m_viewHeight = 40;
};

// Holds a document view inside a scroll area: its own width is the scroll area's, its height the
// document view's, and it places the document view by the alignment (0 centre, 1 bottom, 2
// bottom left, 3 bottom right, 4 left, 5 top, 6 top left, 7 top right, 8 right: the image
// alignments with top and bottom exchanged, as the window's coordinates run downwards; any
// other keeps the document view where it is).
class FileTransferActivityMonitorPositioningView : public QWidget {
    Q_OBJECT
public:
    explicit FileTransferActivityMonitorPositioningView(QWidget* parent = nullptr);

    QWidget* documentView() const { return m_documentView; }
    void setDocumentView(QWidget* view);
    int documentViewAlignment() const { return m_documentViewAlignment; }
    void setDocumentViewAlignment(int alignment);
    bool resizesDocumentView() const { return m_resizesDocumentView; }
    void setResizesDocumentView(bool resizes) { m_resizesDocumentView = resizes; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void followSuperview();
    void positionDocumentView();

    QPointer<QWidget> m_documentView;
    QPointer<QWidget> m_watchedSuperview;
    int m_documentViewAlignment = 0;
    bool m_resizesDocumentView = false;
    bool m_currentlyPositioning = false;
};
