#pragma once
// Typed contents for copying and for drag and drop: text, file names (a URI list of file URLs),
// URLs, and the application's own property-list types. The general pasteboard is the system
// clipboard; a drag carries a pasteboard of its own.
//
// The application's own types travel as binary property lists under the MIME type
// "application/x-parlane-<type>"; what is read back is outside input and is parsed with the
// property-list limits.

#include <QDrag>
#include <QList>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class QWidget;

namespace appframe {

class Pasteboard {
public:
    // Over the system clipboard: every write replaces what it holds.
    static Pasteboard general();
    // Over the mime data of a drag or a drop (not owned).
    explicit Pasteboard(QMimeData const* data);
    // A new, empty pasteboard whose contents are taken by a drag (contents()).
    Pasteboard();

    // Empties it: the contents written after belong together.
    void clearContents();

    void setString(QString const& text);
    QString string() const;  // empty when it holds none
    // Paths of local files, written as file URLs; a path with blanks or non-ASCII letters comes
    // back as it went.
    void setFileNames(QStringList const& paths);
    QStringList fileNames() const;
    void setUrls(QList<QUrl> const& urls);
    QList<QUrl> urls() const;
    // A property-list value under an application type ("PrlUserPboardType"); false, with the
    // reason logged, when the value has no property-list form or its list would not be read again.
    bool setPropertyList(QString const& type, QVariant const& value);
    QVariant propertyList(QString const& type) const;

    // The types it holds: "text", "files", "urls" and the application's own type names.
    QStringList types() const;
    // The first of the types that it holds; empty when none.
    QString availableType(QStringList const& types) const;

    static QString mimeType(QString const& applicationType);
    // The contents as mime data for a drag (a copy).
    std::unique_ptr<QMimeData> contents() const;

private:
    QMimeData const* read() const;
    void write(std::function<void(QMimeData&)> const& change);

    bool m_general = false;
    QMimeData const* m_source = nullptr;
    std::shared_ptr<QMimeData> m_own;
};

enum class DragOperation { None = 0, Copy = 1, Link = 2, Move = 16 };

// Starts a drag of the contents from the widget with the picture; the operation the target
// chose, None when it was refused. Runs the drag's own event loop until the drop.
DragOperation startDrag(QWidget* source, Pasteboard const& contents, QPixmap const& picture = {},
                        DragOperation allowed = DragOperation::Copy);
// Runs drags in place of the platform's drag loop (the offscreen platform has none): tests put a
// handler that delivers the drop where they want and answers its operation; null restores it.
using DragHandler = std::function<DragOperation(QWidget* source, Pasteboard const& contents, DragOperation allowed)>;
void setDragHandler(DragHandler handler);

// What a widget that takes drops is asked; every call is optional.
class DraggingDestination {
public:
    virtual ~DraggingDestination() = default;
    // The operation it would perform; None refuses the drag.
    virtual DragOperation draggingEntered(Pasteboard const&, QPoint) { return DragOperation::None; }
    // The same as the drag moves; by default the answer of draggingEntered.
    virtual DragOperation draggingUpdated(Pasteboard const& pasteboard, QPoint point)
    {
        return draggingEntered(pasteboard, point);
    }
    virtual void draggingExited() {}
    // Takes the drop; false when it did not.
    virtual bool performDragOperation(Pasteboard const&, QPoint) { return false; }
};

// Makes the widget take drops for the destination (not retained: the owner of both removes it
// with the widget or outlives it). A null destination stops it.
void registerForDraggedTypes(QWidget* widget, DraggingDestination* destination);

} // namespace appframe
