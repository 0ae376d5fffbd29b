/*
 * Gives the clipboard, a drag's data and private data one interface, and translates Qt's drag and
 * drop into calls of a DraggingDestination. A Pasteboard is backed by the system clipboard, by
 * data of its own or by borrowed data; read and write pick the backing, and the typed getters and
 * setters go through them. Property lists travel as bytes under a prefixed MIME type. For incoming
 * drags a DropAdapter filters the widget's events and wraps their data in a borrowed Pasteboard;
 * for outgoing ones startDrag hands a copy of the contents to QDrag, unless a drag handler is set.
 */
#include "platform/appframe/Pasteboard.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLoggingCategory>
#include <QWidget>

#include "platform/appframe/PropertyList.h"

namespace appframe {

namespace {

// mimeType puts this in front of an application type and types takes it off again; both must use
// the same text.
QString const mimePrefix = QStringLiteral("application/x-parlane-");

Q_LOGGING_CATEGORY(pasteboardLog, "parlane.pasteboard")

} // namespace

Pasteboard Pasteboard::general()
{
    // Built with no source; the flag set next is tested first by read, write and clearContents.
    Pasteboard pasteboard(nullptr);
    pasteboard.m_general = true;
    return pasteboard;
}

// Borrows the data without copying it, so the data must outlive this pasteboard. Such a pasteboard
// is read-only: write and clearContents leave it as it is.
Pasteboard::Pasteboard(QMimeData const* data) : m_source(data) {}

Pasteboard::Pasteboard() : m_own(std::make_shared<QMimeData>()) {}

// May return null, so callers check before use.
QMimeData const* Pasteboard::read() const
{
    if (m_general)
        return QGuiApplication::clipboard()->mimeData();
    return m_own ? m_own.get() : m_source;
}

void Pasteboard::write(std::function<void(QMimeData&)> const& change)
{
    if (m_general) {
        // The clipboard takes what it is given; it is built from what it holds now.
        auto* const data = new QMimeData;
        // setMimeData replaces the whole clipboard. Without this copy, setString followed by
        // setPropertyList would leave only the property list. Formats from an earlier owner stay
        // as well until clearContents is called.
        if (QMimeData const* const current = QGuiApplication::clipboard()->mimeData())
            for (QString const& format : current->formats())
                data->setData(format, current->data(format));
        change(*data);
        // The clipboard now owns the new object, and what it held before must not be used any
        // more.
        QGuiApplication::clipboard()->setMimeData(data);
    } else if (m_own) {
        change(*m_own);
    }
}

void Pasteboard::clearContents()
{
    if (m_general)
        QGuiApplication::clipboard()->clear();
    else if (m_own)
        m_own->clear();
}

void Pasteboard::setString(QString const& text)
{
    write([&](QMimeData& data) { data.setText(text); });
}

QString Pasteboard::string() const
{
    QMimeData const* const data = read();
    return data && data->hasText() ? data->text() : QString();
}

void Pasteboard::setFileNames(QStringList const& paths)
{
    QList<QUrl> urls;
    for (QString const& path : paths)
        urls << QUrl::fromLocalFile(path);
    // File names are stored as URLs, so setFileNames and setUrls overwrite each other's entry.
    setUrls(urls);
}

QStringList Pasteboard::fileNames() const
{
    QStringList paths;
    for (QUrl const& url : urls()) {
        // Other URLs are skipped: a file URL and a web address together give one path.
        if (url.isLocalFile())
            paths << url.toLocalFile();
    }
    return paths;
}

void Pasteboard::setUrls(QList<QUrl> const& urls)
{
    write([&](QMimeData& data) { data.setUrls(urls); });
}

QList<QUrl> Pasteboard::urls() const
{
    QMimeData const* const data = read();
    return data && data->hasUrls() ? data->urls() : QList<QUrl>();
}

QString Pasteboard::mimeType(QString const& applicationType)
{
    return mimePrefix + applicationType;
}

bool Pasteboard::setPropertyList(QString const& type, QVariant const& value)
{
    QString reason;
    QByteArray const bytes = readablePlistBytes(value, PlistFormat::Binary, &reason);
    // Empty bytes mean that the value could not be encoded. Nothing is written then, and an older
    // entry of this type stays in place.
    if (bytes.isEmpty()) {
        qCWarning(pasteboardLog, "No property list of type %s is put on the pasteboard: %s", qPrintable(type), qPrintable(reason));
        return false;
    }
    write([&](QMimeData& data) { data.setData(mimeType(type), bytes); });
    return true;
}

QVariant Pasteboard::propertyList(QString const& type) const
{
    QMimeData const* const data = read();
    // A missing type gives an invalid variant.
    if (!data || !data->hasFormat(mimeType(type)))
        return {};
    return parsePlist(data->data(mimeType(type)));
}

QStringList Pasteboard::types() const
{
    QMimeData const* const data = read();
    if (!data)
        return {};
    QStringList types;
    if (data->hasText())
        types << QStringLiteral("text");
    // A local file is listed as both files and urls, a web address not as files.
    if (!fileNames().isEmpty())
        types << QStringLiteral("files");
    if (data->hasUrls())
        types << QStringLiteral("urls");
    for (QString const& format : data->formats()) {
        // Foreign formats without the prefix are left out; the others are listed by the bare name
        // that setPropertyList was given.
        if (format.startsWith(mimePrefix))
            types << format.mid(mimePrefix.size());
    }
    return types;
}

QString Pasteboard::availableType(QStringList const& wanted) const
{
    QStringList const held = types();
    // The caller's order decides, not the pasteboard's: with text and urls held, asking for urls,
    // then text, gives urls.
    for (QString const& type : wanted) {
        if (held.contains(type))
            return type;
    }
    return {};
}

std::unique_ptr<QMimeData> Pasteboard::contents() const
{
    // A deep copy of each format that the caller owns, empty when there is nothing to read. It
    // stays valid after the clipboard changes or the drag ends.
    auto copy = std::make_unique<QMimeData>();
    if (QMimeData const* const data = read())
        for (QString const& format : data->formats())
            copy->setData(format, data->data(format));
    return copy;
}

namespace {

Qt::DropAction toQt(DragOperation operation)
{
    switch (operation) {
    case DragOperation::Copy:
        return Qt::CopyAction;
    case DragOperation::Link:
        return Qt::LinkAction;
    case DragOperation::Move:
        return Qt::MoveAction;
    // No default label, so a compiler that checks switches can point out an operation added later.
    case DragOperation::None:
        break;
    }
    return Qt::IgnoreAction;
}

DragOperation fromQt(Qt::DropAction action)
{
    switch (action) {
    case Qt::CopyAction:
        return DragOperation::Copy;
    case Qt::LinkAction:
        return DragOperation::Link;
    case Qt::MoveAction:
        return DragOperation::Move;
    // Covers IgnoreAction, which exec returns when nothing took the drop.
    default:
        return DragOperation::None;
    }
}

// Turns a widget's drag events into the destination's calls.
class DropAdapter : public QObject {
public:
    // The widget owns the adapter, which therefore ends with it. The destination is neither owned
    // nor watched: it must stay alive until it is replaced or unregistered.
    DropAdapter(QWidget* widget, DraggingDestination* destination) : QObject(widget), destination(destination)
    {
        setObjectName(QStringLiteral("appframe.dropAdapter"));
        // Without this Qt sends the widget no drag events to filter.
        widget->setAcceptDrops(true);
        widget->installEventFilter(this);
    }
    DraggingDestination* destination;

private:
    bool eventFilter(QObject*, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so the cast holds for both event types.
            auto* const drag = static_cast<QDragMoveEvent*>(event);
            // Borrows the event's data; the destination must not keep the pasteboard beyond the
            // call.
            Pasteboard const pasteboard(drag->mimeData());
            QPoint const point = drag->position().toPoint();
            DragOperation const operation = event->type() == QEvent::DragEnter
                                                ? destination->draggingEntered(pasteboard, point)
                                                : destination->draggingUpdated(pasteboard, point);
            // Each move overwrites the answer, so the latest one decides whether a drop is let
            // through.
            m_accepted = answer(*drag, operation);
            // Consumes the event: the widget's own drag handlers do not see it.
            return true;
        }
        case QEvent::DragLeave:
            m_accepted = false;
            destination->draggingExited();
            return true;
        // The flag is cleared as it is read, so an acceptance serves for one drop, whether or not
        // the destination then performs it.
        case QEvent::Drop: {
            auto* const drop = static_cast<QDropEvent*>(event);
            Pasteboard const pasteboard(drop->mimeData());
            // Only a drag that the destination accepted as it moved may drop.
            if (std::exchange(m_accepted, false) && destination->performDragOperation(pasteboard, drop->position().toPoint()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            return false;
        }
    }

    // Accepts the event for the operation when the drag offers it; whether it did.
    static bool answer(QDropEvent& event, DragOperation operation)
    {
        // If the destination answers Move but the source offers only Copy, the mask is zero: the
        // event is ignored and a drop at that point is refused.
        Qt::DropAction const action = toQt(operation);
        if (action == Qt::IgnoreAction || !(event.possibleActions() & action)) {
            event.ignore();
            return false;
        }
        // Tells the source which action was chosen, which may differ from the one Qt proposed.
        event.setDropAction(action);
        event.accept();
        return true;
    }
    bool m_accepted = false;
};

} // namespace

namespace {

DragHandler& dragHandler()
{
    static DragHandler handler;
    return handler;
}

} // namespace

void setDragHandler(DragHandler handler)
{
    // An empty handler brings back the real drag.
    dragHandler() = std::move(handler);
}

DragOperation startDrag(QWidget* source, Pasteboard const& contents, QPixmap const& picture, DragOperation allowed)
{
    // The handler stands in for the whole drag and gives the result itself; the picture is not
    // passed on.
    if (dragHandler())
        return dragHandler()(source, contents, allowed);
    // Created on the heap because Qt deletes the drag object itself once the drag is over.
    auto* const drag = new QDrag(source);
    // QDrag takes ownership of the released copy.
    drag->setMimeData(contents.contents().release());
    if (!picture.isNull())
        drag->setPixmap(picture);
    // Blocks until the drag ends, then reports the action that was carried out.
    return fromQt(drag->exec(toQt(allowed)));
}

void registerForDraggedTypes(QWidget* widget, DraggingDestination* destination)
{
    // Found by name among direct children only, so the adapter of a nested widget is not mistaken
    // for this one's.
    auto* adapter = widget->findChild<DropAdapter*>(QStringLiteral("appframe.dropAdapter"), Qt::FindDirectChildrenOnly);
    if (!destination) {
        // Does nothing when the widget was never registered.
        delete adapter;
        widget->setAcceptDrops(false);
        return;
    }
    // An existing adapter is reused and given the new destination; a second filter would handle
    // each event twice.
    if (!adapter)
        adapter = new DropAdapter(widget, destination);
    adapter->destination = destination;
}

} // namespace appframe
