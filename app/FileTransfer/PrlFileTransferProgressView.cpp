/*
 * Shows the transfers as one child widget per row, filled from a data source that is asked by
 * value name and row index. reloadData() throws the rows away and builds new ones, while
 * reloadProgress() refreshes the existing ones in place, so a change in the number or order of
 * tasks needs reloadData(). Clicks travel back to the data source with the index stored when the
 * row was built. A separate positioning view holds the list inside its parent and realigns it
 * whenever either of them changes size.
 */
#include "app/FileTransfer/PrlFileTransferProgressView.h"

#include <QChildEvent>
#include <QFontMetricsF>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QTextBoundaryFinder>
#include <QToolButton>

#include <cmath>
#include <utility>

#include "app/UI/PrlTestReport.h"
#include "platform/appframe/Drawing.h"

// ---- named subviews

PrlNamedSubviewsView::PrlNamedSubviewsView(QWidget* parent) : QWidget(parent)
{
    m_subviewNames.reserve(5);
    m_hiddenSubviewNames.reserve(5);
}

void PrlNamedSubviewsView::addSubview(QWidget* view, QString const& name)
{
    // Reparenting leaves a widget hidden, so show() has to come after it. Adding a second view
    // under a used name redirects the lookup, but the first view stays a child.
    view->setParent(this);
    view->show();
    m_subviewNames.insert(name, view);
}

QWidget* PrlNamedSubviewsView::namedSubview(QString const& name) const
{
    // Hiding a view does not take it out of m_subviewNames, so hidden views are found here too and
    // can still be placed and updated.
    if (QWidget* const view = m_subviewNames.value(name))
        return view;
    return m_hiddenSubviewNames.value(name);
}

void PrlNamedSubviewsView::hideNamedSubview(QString const& name)
{
    if (QWidget* const view = namedSubview(name)) {
        view->setHidden(true);
        m_hiddenSubviewNames.insert(name, view);
    }
}

void PrlNamedSubviewsView::showNamedSubview(QString const& name)
{
    // take() forgets the entry, so showing twice does nothing more. A view hidden by a plain
    // setHidden() has no entry and is left as it is.
    if (QWidget* const view = m_hiddenSubviewNames.take(name))
        view->setHidden(false);
}

void PrlNamedSubviewsView::childEvent(QChildEvent* event)
{
    // A child that is deleted or moved to another parent must lose its name, or lookups would
    // return a view that is no longer here. Entries that already read null go as well. erase()
    // returns the next entry, so the loop steps forward just once either way.
    if (event->removed())
        for (auto named = m_subviewNames.begin(); named != m_subviewNames.end();)
            named = named.value() == event->child() || !named.value() ? m_subviewNames.erase(named) : std::next(named);
    QWidget::childEvent(event);
}

// ---- a row's pieces

void PrlFileTransferLineView::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor::fromRgbF(0.58f, 0.58f, 0.58f, 1.0f));
}

void PrlFileTransferIconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    icon().paint(&painter, rect());
}

// Press and release end here without reaching the button base class, so a single click neither
// looks pressed nor emits clicked(). That is left to the double click below.
void PrlFileTransferIconView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void PrlFileTransferIconView::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void PrlFileTransferIconView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

QString PrlFileTransferTruncatingTextField::drawnText() const
{
    // Measured with the same font that paintEvent() sets on the painter; with another one the cut
    // text could overrun the label.
    return PrlAdditions::stringByTruncatingInMiddle(text(), contentsRect().width() - 4, QFontMetricsF(font()));
}

void PrlFileTransferTruncatingTextField::paintEvent(QPaintEvent* event)
{
    // Rich text is left to QLabel, because a cut in the middle could split a tag.
    if (text().isEmpty() || textFormat() == Qt::RichText) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.setFont(font());
    painter.drawText(contentsRect(), int(alignment()) | Qt::TextSingleLine, drawnText());
}

namespace PrlAdditions {

// Removes a longer run of characters from around the middle on each try, puts "..." in its place
// and returns the first result that fits. The measuring function is called once per try, so a long
// text in a narrow field costs many calls.
QString stringByTruncatingInMiddle(QString const& text, qreal width, std::function<qreal(QString const&)> const& measure)
{
    if (text.isEmpty() || measure(text) <= width)
        return text;
    // The UTF-16 offsets of the character boundaries: character i is [bounds[i], bounds[i + 1]).
    QList<qsizetype> bounds{0};
    // Grapheme boundaries keep a surrogate pair, or a letter with its combining accent, from being
    // cut in two.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        bounds.append(finder.position());
    // The last bound must be the end of the text, since a run that reaches the last character
    // reads bounds[length].
    if (bounds.last() != text.size())
        bounds.append(text.size());
    long const length = long(bounds.size() - 1);
    long const mid = std::lrint(double(length) * 0.5);
    QString const ellipsis = QStringLiteral("...");
    for (long k = 1;; ++k) {
        // Halves round to the even number. For "abcdef" the middle is 3: k = 2 cuts [2, 4) and
        // leaves "ab...ef", k = 4 cuts [1, 5) and leaves "a...f", and k = 5 would end at 7, past
        // the text.
        long const r = std::lrint(double(k) * 0.5);
        long const start = k % 2 ? mid - r + 1 : mid - r;
        // Keeps both indexes inside bounds and ends the loop when nothing fits. The bare "..." is
        // returned even if it is wider than the width.
        if (start < 0 || start + k > length)
            return ellipsis;
        QString const cut = text.left(bounds[start]) + ellipsis + text.mid(bounds[start + k]);
        if (measure(cut) <= width)
            return cut;
    }
}

QString stringByTruncatingInMiddle(QString const& text, qreal width, QFontMetricsF const& metrics)
{
    return stringByTruncatingInMiddle(text, width, [&](QString const& drawn) { return metrics.horizontalAdvance(drawn); });
}

} // namespace PrlAdditions

// ---- the list

namespace {

QIcon const& namedIcon(char const* name)
{
    // Each image is loaded once. The returned reference points into the hash, and adding another
    // name can move it, so use it at once, as setIcon() does here, and do not keep it.
    static QHash<QByteArray, QIcon> icons;
    auto found = icons.find(name);
    if (found == icons.end())
        found = icons.insert(name, QIcon(QPixmap::fromImage(appframe::imageNamed(QString::fromLatin1(name)))));
    return *found;
}

enum class ButtonAction { Stop, Reveal };

// The row index and the button's current action live on the widgets as properties and are read at
// the moment of the click. That lets a status change turn Stop into Reveal without reconnecting
// anything.
char const* const actionProperty = "buttonAction";
char const* const tagProperty = "tag";

} // namespace

PrlFileTransferProgressView::PrlFileTransferProgressView(QWidget* parent) : PrlNamedSubviewsView(parent) {}

QList<PrlNamedSubviewsView*> PrlFileTransferProgressView::rows() const
{
    // The order of the children is the order of creation, and the position in this list serves as
    // the row index. Calling raise() or lower() on a row would reorder the children and mix up the
    // rows.
    return findChildren<PrlNamedSubviewsView*>(Qt::FindDirectChildrenOnly);
}

PrlNamedSubviewsView* PrlFileTransferProgressView::row(int index) const
{
    QList<PrlNamedSubviewsView*> const all = rows();
    return index >= 0 && index < all.size() ? all[index] : nullptr;
}

// The frames of the row layout, measured from the row's top: the icon at the left, the name
// beside it above the status text, the bar and the button at the right, the line at the bottom.
void PrlFileTransferProgressView::placeRow(PrlNamedSubviewsView& row, int index) const
{
    int const h = m_viewHeight;
    int const w = width();
    int constexpr iconW = 32, barW = 100, buttonW = 32;
    row.setGeometry(0, index * h, w, h);
    struct Frame {
        char const* name;
        QRect bottomUp;  // y from the row's bottom
    };
    // The y values count from the bottom edge and are flipped below: at a height of 40 the icon
    // has y 4 and its top is 40 - 4 - 32 = 4, the title 40 - 18 - 16 = 6. At a width of 400 the
    // title runs from 36 to 257, just short of the bar at 260. Below a width of 179 its own width
    // would be negative and is held at 0.
    for (Frame const& frame : {Frame{"icon", {2, h - 36, 32, 32}}, Frame{"title", {36, h - 22, w - iconW - barW - buttonW - 15, 16}},
                               Frame{"progress", {w - 140, (h - 23) / 2, 100, 20}}, Frame{"button", {w - 36, 4, 32, 32}},
                               Frame{"line", {0, 0, w, 1}},
                               Frame{"description", {44, h - 38, w - iconW - barW - buttonW - 25, 16}}})
        if (QWidget* const view = row.namedSubview(QString::fromLatin1(frame.name)))
            view->setGeometry(frame.bottomUp.x(), h - frame.bottomUp.y() - frame.bottomUp.height(), std::max(0, frame.bottomUp.width()),
                              frame.bottomUp.height());
}

void PrlFileTransferProgressView::reloadData()
{
    // Deleted at once and not later: an old row still alive would keep its place among the
    // children and shift the index of each new one.
    for (PrlNamedSubviewsView* const old : rows())
        delete old;
    // Without a data source, or with a negative count, the list ends up empty.
    int const count = m_dataSource ? std::max(0, m_dataSource->numberOfTasksForFileTransferProgressView(*this)) : 0;
    for (int i = 0; i < count; ++i) {
        auto* const row = new PrlNamedSubviewsView(this);
        auto* const icon = new PrlFileTransferIconView;
        // The index is fixed here, so after a task is removed a click would name the wrong one
        // until the list is reloaded.
        icon->setProperty(tagProperty, i);
        connect(icon, &QAbstractButton::clicked, this, [this, icon] { openButtonPress(icon->property(tagProperty).toInt()); });
        auto* const title = new PrlFileTransferTruncatingTextField;
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        // Scaled from the application's default font: a 13 point default gives an 11 point title
        // and, below, a 10 point description.
        bold.setPointSizeF(QFont().pointSizeF() * 11 / 13);
        title->setFont(bold);
        auto* const progress = new QProgressBar;
        progress->setRange(0, 100);
        progress->setTextVisible(false);
        auto* const button = new QToolButton;
        button->setAutoRaise(true);
        button->setIconSize({32, 32});
        button->setIcon(namedIcon("FileTransfer_Stop"));
        button->setProperty(tagProperty, i);
        button->setProperty(actionProperty, int(ButtonAction::Stop));
        connect(button, &QToolButton::clicked, this, [this, button] {
            int const tag = button->property(tagProperty).toInt();
            button->property(actionProperty).toInt() == int(ButtonAction::Reveal) ? revealButtonPress(tag) : stopButtonPress(tag);
        });
        // A long peer's name is cut in its middle, so that the status at the end stays in sight.
        auto* const description = new PrlFileTransferTruncatingTextField;
        description->setTextFormat(Qt::PlainText);
        QFont label = description->font();
        label.setPointSizeF(QFont().pointSizeF() * 10 / 13);
        description->setFont(label);
        for (auto const& [view, name] : {std::pair<QWidget*, char const*>{icon, "icon"}, {title, "title"}, {progress, "progress"},
                                         {button, "button"}, {new PrlFileTransferLineView, "line"}, {description, "description"}})
            row->addSubview(view, QString::fromLatin1(name));
        // Placing finds the subviews by name, so they must be added first. Filling then finds the
        // row by its index, which works because it is already the newest child.
        placeRow(*row, i);
        row->show();
        setStatusForItemAtRow(i);
    }
    // The height follows the number of rows. The positioning view sees this resize through its
    // event filter and realigns the list.
    resize(width(), count * m_viewHeight);
    update();
    reportRows();
}

void PrlFileTransferProgressView::reloadProgress()
{
    // Counts the rows already built, not the data source's tasks, so a new task stays out of sight
    // until reloadData().
    int const count = int(rows().size());
    for (int i = 0; i < count; ++i)
        setStatusForItemAtRow(i);
    reportRows();
}

void PrlFileTransferProgressView::reportRows()
{
    if (!PrlTestReport::enabled())
        return;
    // Per row: its title, its status line, its bar's value ("" when hidden) and, while it stops
    // the transfer, where its button is on the screen.
    QStringList shown;
    QList<QRect> stops;
    for (PrlNamedSubviewsView* const row : rows()) {
        for (char const* const name : {"title", "description"})
            shown << qobject_cast<QLabel*>(row->namedSubview(QString::fromLatin1(name)))->text();
        auto* const bar = qobject_cast<QProgressBar*>(row->namedSubview(QStringLiteral("progress")));
        // isHidden() is true only for a view that was hidden explicitly, so a bar in a window not
        // yet on the screen still counts as shown.
        shown << (bar->isHidden() ? QString() : QString::number(bar->value()));
        auto* const button = qobject_cast<QToolButton*>(row->namedSubview(QStringLiteral("button")));
        bool const stopping = !button->isHidden() && button->property(actionProperty).toInt() == int(ButtonAction::Stop);
        stops.append(stopping ? QRect(button->mapToGlobal(QPoint()), button->size()) : QRect());
        // The position is part of the comparison below, so a button that merely moved is reported
        // again. A row that cannot be stopped adds "0,0".
        shown << QString::number(stops.last().x()) + u',' + QString::number(stops.last().y());
    }
    // Stores the new state and compares it with the previous one in one step; an unchanged list
    // reports nothing.
    if (shown == std::exchange(m_reported, shown))
        return;
    PrlTestReport::Block const block;
    PrlTestReport::count("transfers", int(stops.size()));
    for (qsizetype row = 0; row < stops.size(); ++row) {
        // Each row added four strings, so row 2 has its title at 8, its status at 9 and its bar at
        // 10.
        QString const& title = shown[row * 4];
        PrlTestReport::text("transfer", title, shown[row * 4 + 1]);
        if (!shown[row * 4 + 2].isEmpty())
            PrlTestReport::text("transferBar", title, shown[row * 4 + 2]);
        if (!stops[row].isNull())
            PrlTestReport::rect("transferStop", title, stops[row]);
    }
}

void PrlFileTransferProgressView::setStatusForItemAtRow(int index)
{
    PrlNamedSubviewsView* const row = this->row(index);
    if (!row || !m_dataSource)
        return;
    // An ident that the data source answers with an invalid QVariant reads as 0, false or empty
    // text.
    auto value = [&](char const* ident) { return m_dataSource->fileTransferProgressView(*this, QString::fromLatin1(ident), index); };
    double const progress = value("progress").toDouble();
    auto* const button = qobject_cast<QToolButton*>(row->namedSubview(QStringLiteral("button")));
    auto* const bar = qobject_cast<QProgressBar*>(row->namedSubview(QStringLiteral("progress")));
    if (value("aborted").toBool()) {
        // Hidden directly and shown again by no branch here, so the row has no button until
        // reloadData() rebuilds it. That fits the item's rule that an aborted status is final.
        button->setHidden(true);
        row->hideNamedSubview(QStringLiteral("progress"));
    } else if (value("complete").toBool()) {
        button->setIcon(namedIcon("FileTransfer_ShowFile"));
        button->setProperty(actionProperty, int(ButtonAction::Reveal));
        row->hideNamedSubview(QStringLiteral("progress"));
    } else {
        button->setIcon(namedIcon("FileTransfer_Stop"));
        button->setProperty(actionProperty, int(ButtonAction::Stop));
        // Not a number, as for 0 of 0 bytes, fails this test just as a negative value does and
        // gets the indeterminate bar. Values above 100 are held there and fractions dropped, so
        // 99.9 shows as 99.
        if (progress >= 0) {
            // An earlier pass may have left the range at 0 to 0, in which no value can be shown.
            bar->setRange(0, 100);
            bar->setValue(int(std::min(progress, 100.0)));
        } else {
            bar->setRange(0, 0);  // indeterminate: the bar runs on its own
        }
        // Brings the bar back if the row was complete before; otherwise it does nothing.
        row->showNamedSubview(QStringLiteral("progress"));
    }
    update();
    for (char const* const name : {"description", "title"}) {
        auto* const field = qobject_cast<QLabel*>(row->namedSubview(QString::fromLatin1(name)));
        if (QString const text = value(name).toString(); field->text() != text)
            field->setText(text);
    }
    auto* const icon = qobject_cast<PrlFileTransferIconView*>(row->namedSubview(QStringLiteral("icon")));
    // QIcon has no equality operator, so the cache keys are compared: copies of one icon share a
    // key and cause no repaint.
    if (QIcon const image = value("icon").value<QIcon>(); image.cacheKey() != icon->icon().cacheKey())
        icon->setIcon(image);
}

void PrlFileTransferProgressView::stopButtonPress(int row)
{
    if (m_dataSource)
        m_dataSource->userRequestedCancelForTaskAtRow(*this, row);
}

void PrlFileTransferProgressView::revealButtonPress(int row)
{
    if (m_dataSource)
        m_dataSource->userRequestedRevealForTaskAtRow(*this, row);
}

void PrlFileTransferProgressView::openButtonPress(int row)
{
    if (m_dataSource)
        m_dataSource->userRequestedOpenForTaskAtRow(*this, row);
}

void PrlFileTransferProgressView::resizeEvent(QResizeEvent* event)
{
    QList<PrlNamedSubviewsView*> const all = rows();
    // Rows take the new width but keep their height and place, so the bar and button move with the
    // right edge while the texts stretch.
    for (int i = 0; i < all.size(); ++i)
        placeRow(*all[i], i);
    PrlNamedSubviewsView::resizeEvent(event);
}

// ---- the positioning view

FileTransferActivityMonitorPositioningView::FileTransferActivityMonitorPositioningView(QWidget* parent) : QWidget(parent)
{
    // Events sent while the base constructor runs do not reach this class's event(), so a parent
    // passed in here has to be picked up by hand.
    followSuperview();
}

void FileTransferActivityMonitorPositioningView::setDocumentView(QWidget* view)
{
    // Without this return, setting the same view again would delete it and then go on using it.
    if (view == m_documentView)
        return;
    if (m_documentView) {
        // This view owns its document and deletes the old one when another, or null, takes its
        // place.
        m_documentView->removeEventFilter(this);
        delete m_documentView;
    }
    m_documentView = view;
    if (view) {
        view->setParent(this);
        view->installEventFilter(this);
        view->show();
    }
    positionDocumentView();
}

void FileTransferActivityMonitorPositioningView::setDocumentViewAlignment(int alignment)
{
    m_documentViewAlignment = alignment;
    positionDocumentView();
}

bool FileTransferActivityMonitorPositioningView::eventFilter(QObject* watched, QEvent* event)
{
    // The geometry has already changed when a Resize event is delivered, so positioning can read
    // the new sizes at once. The event is still passed on.
    if (event->type() == QEvent::Resize && (watched == m_documentView || watched == m_watchedSuperview)) {
        positionDocumentView();
        update();
    }
    return QWidget::eventFilter(watched, event);
}

bool FileTransferActivityMonitorPositioningView::event(QEvent* event)
{
    // Putting this widget into a scroll area changes its parent, and the filter has to move from
    // the old parent to the new one.
    if (event->type() == QEvent::ParentChange)
        followSuperview();
    return QWidget::event(event);
}

// Follows the superview's size: the scroll area's viewport, which resizes without telling its
// widget.
void FileTransferActivityMonitorPositioningView::followSuperview()
{
    if (m_watchedSuperview == parentWidget())
        return;
    if (m_watchedSuperview)
        m_watchedSuperview->removeEventFilter(this);
    m_watchedSuperview = parentWidget();
    if (m_watchedSuperview) {
        m_watchedSuperview->installEventFilter(this);
        positionDocumentView();
    }
}

void FileTransferActivityMonitorPositioningView::positionDocumentView()
{
    QWidget* const superview = parentWidget();
    if (!superview || m_currentlyPositioning)
        return;
    // Resizing the document below sends a Resize event back through eventFilter(), which would
    // start positioning again from inside itself; the flag makes that inner call return at once.
    m_currentlyPositioning = true;
    QRect const document = m_documentView ? m_documentView->geometry() : QRect();
    // Comes before W and H are read, so they are the new size. Taking the document's height makes
    // H - h equal 0 unless a size limit steps in, so the alignment mostly acts sideways. Without a
    // document the height is 0.
    resize(superview->width(), document.height());
    if (m_documentView) {
        double const W = width(), H = height(), w = document.width(), h = document.height();
        double const centreX = (W - w) * 0.5, centreY = (H - h) * 0.5;
        struct Place {
            double x, y;
        };
        // The alignment is the index into this table. With a parent 500 wide and a document 300
        // wide, 0 puts the left edge at 100, 2 at 0 and 3 at 200.
        Place const places[] = {{centreX, centreY}, {centreX, H - h}, {0, H - h}, {W - w, H - h}, {0, centreY},
                                {centreX, 0},       {0, 0},           {W - w, 0}, {W - w, centreY}};
        // An alignment outside the table leaves the document where it is.
        bool const known = m_documentViewAlignment >= 0 && m_documentViewAlignment < int(std::size(places));
        // Rounding down keeps the origin on whole pixels, also for a document wider than the view:
        // -50.5 becomes -51.
        QPoint const origin = known ? QPoint(int(std::floor(places[m_documentViewAlignment].x)), int(std::floor(places[m_documentViewAlignment].y)))
                                    : document.topLeft();
        if (m_resizesDocumentView)
            m_documentView->resize(width(), m_documentView->height());
        if (origin != document.topLeft())
            m_documentView->move(origin);
    }
    // A return added between setting the flag and this line would switch positioning off for good.
    m_currentlyPositioning = false;
}
