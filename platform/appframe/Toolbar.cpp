/*
 * Shows a delegate's items in a QToolBar, lets the user rearrange them by dragging, and keeps the
 * arrangement in the user defaults. m_items holds the order and is changed together with the
 * QToolBar's own actions. A drag from the toolbar or the palette travels as a DraggedItem on a
 * pasteboard; the drop target reads it back and calls the toolbar's insert, move or remove method.
 * Those methods end in save, which m_loading silences during bulk changes. An application-wide
 * event filter starts the toolbar's drags and queues the validation that enables or disables
 * items.
 */
#include "platform/appframe/Toolbar.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <unistd.h>

#include "platform/appframe/Application.h"
#include "platform/appframe/Constants.h"
#include "platform/appframe/Controls.h"
#include "platform/appframe/Pasteboard.h"
#include "platform/appframe/UserDefaults.h"

namespace appframe {

QString const ToolbarItem::separatorIdentifier APPFRAME_CONSTANT = QStringLiteral("Separator");
QString const ToolbarItem::spaceIdentifier APPFRAME_CONSTANT = QStringLiteral("Space");
QString const ToolbarItem::flexibleSpaceIdentifier APPFRAME_CONSTANT = QStringLiteral("FlexibleSpace");

namespace {

QString const itemType = QStringLiteral("ToolbarItemIdentifier");
// Carried by a palette tile in place of an item's identifier; a drop of it resets the toolbar to
// the delegate's default items.
QString const defaultSetIdentifier = QStringLiteral("DefaultSet");

// The toolbar's identifier is part of the key, so toolbars with the same identifier and defaults
// share one stored configuration: "Main" is kept under "ToolbarConfiguration Main".
QString configurationKey(QString const& identifier)
{
    return QStringLiteral("ToolbarConfiguration ") + identifier;
}

// What a dragged item carries: its identifier and, from a toolbar, where it stood.
struct DraggedItem {
    QString identifier;
    QString toolbar;  // empty: from the palette
    int index = -1;
};

void writeDragged(Pasteboard& pasteboard, DraggedItem const& item)
{
    pasteboard.setPropertyList(itemType, QVariantMap{{QStringLiteral("identifier"), item.identifier},
                                                     {QStringLiteral("toolbar"), item.toolbar},
                                                     {QStringLiteral("index"), item.index},
                                                     {QStringLiteral("process"), qint64(getpid())}});
}

std::optional<DraggedItem> readDragged(Pasteboard const& pasteboard)
{
    QVariantMap const map = pasteboard.propertyList(itemType).toMap();
    QVariant const identifier = map.value(QStringLiteral("identifier"));
    // An identifier and an index mean something only in the process that wrote them, so a drag
    // from another process is refused. A pasteboard without this type gives an empty map and fails
    // the type test.
    if (identifier.typeId() != QMetaType::QString || map.value(QStringLiteral("process")).toLongLong() != getpid())
        return std::nullopt;
    return DraggedItem{identifier.toString(), map.value(QStringLiteral("toolbar")).toString(),
                       map.value(QStringLiteral("index"), -1).toInt()};
}

// Remembers where the left button went down and answers true once the pointer, with the button
// held, has moved far enough. With a drag distance of 10, a press at (5, 5) and a move to (9, 12)
// give 4 + 7 = 11 and start a drag. The caller keeps the pressed point between events.
bool startsDrag(QEvent* event, QPoint* pressed)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove)
        return false;
    // The cast is valid only because other event kinds have been turned away above.
    auto* const mouse = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseButtonPress) {
        if (mouse->button() == Qt::LeftButton)
            *pressed = mouse->position().toPoint();
        return false;
    }
    return (mouse->buttons() & Qt::LeftButton) &&
           (mouse->position().toPoint() - *pressed).manhattanLength() >= QApplication::startDragDistance();
}

} // namespace

// Items ---------------------------------------------------------------------------------------

bool ToolbarItem::isStandardIdentifier(QString const& identifier)
{
    return identifier == separatorIdentifier || identifier == spaceIdentifier || identifier == flexibleSpaceIdentifier;
}

ToolbarItem::ToolbarItem(QString identifier, QObject* parent) : QWidgetAction(parent), m_identifier(std::move(identifier))
{
    setSeparator(m_identifier == separatorIdentifier);
    connect(this, &QAction::triggered, this, [this] { sendAction(this); });
}

// The label is kept as given, while the action gets each ampersand doubled, since Qt takes a
// single one as a mnemonic mark: "Cut & Paste" is set as "Cut && Paste" and reads as "Cut &
// Paste".
void ToolbarItem::setLabel(QString const& label)
{
    m_label = label;
    // The button shows the icon text, which QAction would derive with the mnemonics taken out.
    QString const shown = QString(label).replace(u'&', QStringLiteral("&&"));
    setText(shown);
    setIconText(shown);
}

// Escapes the text, as Qt would otherwise show a tip that looks like markup as rich text. An empty
// tip clears it, and QAction then falls back on its own text.
void ToolbarItem::setPlainToolTip(QString const& tip)
{
    setToolTip(tip.isEmpty() ? QString() : Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
}

// The size is stored as well as applied, because an item outside a toolbar has no widget yet;
// Toolbar::place applies the stored one when the item goes in. setMaxSize works the same way.
void ToolbarItem::setMinSize(QSize size)
{
    m_minSize = size;
    if (QWidget* const shown = m_toolbar ? m_toolbar->widgetForAction(this) : nullptr)
        shown->setMinimumSize(size);
}

void ToolbarItem::setMaxSize(QSize size)
{
    m_maxSize = size;
    if (QWidget* const shown = m_toolbar ? m_toolbar->widgetForAction(this) : nullptr)
        shown->setMaximumSize(size);
}

// Called by Qt when the action is put into a toolbar. Null makes QToolBar build its usual tool
// button, so only separators and spaces get a widget here.
QWidget* ToolbarItem::createWidget(QWidget* parent)
{
    if (m_identifier == separatorIdentifier) {
        // A thin line: a widget action without a widget of its own would get an empty button.
        auto* const line = new QFrame(parent);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        line->setFixedWidth(separatorWidth);
        return line;
    }
    if (m_identifier != spaceIdentifier && m_identifier != flexibleSpaceIdentifier)
        return nullptr;  // a button
    auto* const space = new QWidget(parent);
    // The plain space is a fixed 16 by 16; the flexible one takes up width left over in the
    // toolbar, pushing later items along.
    if (m_identifier == spaceIdentifier)
        space->setFixedSize(16, 16);
    else
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return space;
}

// Built at the first call from the label, action, target, tag and icon of that moment and then
// kept; later changes to the item are not copied into it. The item is its parent and so deletes
// it.
MenuItem* ToolbarItem::menuFormRepresentation()
{
    if (!m_menuForm) {
        m_menuForm = new MenuItem(label(), action(), {}, this);
        m_menuForm->setTarget(target());
        m_menuForm->setTag(tag());
        m_menuForm->setIcon(icon());
    }
    return m_menuForm;
}

// Leaves alone an item with a view of its own or without an action. Otherwise the item is enabled
// when a responder for the action is found and, if that responder also implements
// ToolbarItemValidation, it agrees. A responder without that interface counts as agreeing; no
// responder disables the item.
void ToolbarItem::validate()
{
    if (view() || action().empty())
        return;
    Responder* const responder = Application::shared().targetForAction(action(), target());
    auto* const validation = dynamic_cast<ToolbarItemValidation*>(responder);
    setEnabled(responder && (!validation || validation->validateToolbarItem(*this)));
}

// Drops on the toolbar while it is customised: items from the palette join it, its own move.
class Toolbar::Destination : public DraggingDestination {
public:
    explicit Destination(Toolbar& toolbar) : m_toolbar(toolbar) {}

    DragOperation draggingEntered(Pasteboard const& pasteboard, QPoint) override
    {
        // The toolbar takes drops only during customisation; at other times even its own items are
        // refused.
        return m_toolbar.isCustomizing() && readDragged(pasteboard) ? DragOperation::Move : DragOperation::None;
    }

    bool performDragOperation(Pasteboard const& pasteboard, QPoint point) override
    {
        std::optional<DraggedItem> const dragged = readDragged(pasteboard);
        if (!m_toolbar.isCustomizing() || !dragged)
            return false;
        int const index = m_toolbar.insertionIndexAt(point);
        // An item of this toolbar with a usable index is moved, so that the item object survives.
        // What remains goes through insertItemWithItemIdentifier, which applies the delegate's
        // allowed list and the rule against duplicates.
        if (dragged->toolbar == m_toolbar.identifier() && dragged->index >= 0 &&
            dragged->index < static_cast<int>(m_toolbar.items().size()))
            m_toolbar.moveItem(dragged->index, index);
        else if (dragged->identifier == defaultSetIdentifier && m_toolbar.delegate())
            m_toolbar.setItemIdentifiers(m_toolbar.delegate()->defaultItemIdentifiers(m_toolbar));
        else
            m_toolbar.insertItemWithItemIdentifier(dragged->identifier, index);
        return true;
    }

private:
    Toolbar& m_toolbar;
};

// The customisation palette: the allowed items and the default set to drag into the toolbar, the
// display mode, and a place to drop items taken out of it.
class Toolbar::Palette : public QDialog, public DraggingDestination {
public:
    explicit Palette(Toolbar& toolbar) : QDialog(toolbar.window()), m_toolbar(toolbar), m_owner(&toolbar)
    {
        setWindowTitle(QStringLiteral("Customize Toolbar"));
        auto* const layout = new QVBoxLayout(this);
        layout->addWidget(new Label(QStringLiteral("Drag your favorite items into the toolbar…")));
        auto* const grid = new QGridLayout;
        layout->addLayout(grid);
        QStringList const allowed = toolbar.m_delegate ? toolbar.m_delegate->allowedItemIdentifiers(toolbar) : QStringList();
        int column = 0, row = 0;
        auto const addTile = [&](QString const& identifier, QString const& label, QIcon const& icon) {
            auto* const tile = new QToolButton(this);
            tile->setText(QString(label).replace(u'&', QStringLiteral("&&")));
            tile->setIcon(icon);
            tile->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
            // Read back in eventFilter to learn which item the dragged tile stands for.
            tile->setProperty("identifier", identifier);
            tile->installEventFilter(this);
            grid->addWidget(tile, row, column);
            // Six tiles to a row: the seventh goes to row 1, column 0.
            if (++column == 6)
                column = 0, ++row;
        };
        for (QString const& identifier : allowed) {
            // False tells the delegate that this item is not going into the toolbar; it only
            // supplies the tile's label and icon.
            ToolbarItem* const item = toolbar.makeItem(identifier, false);
            if (!item)
                continue;
            // Gives the item to the palette, which deletes it when it closes; a standard item
            // would otherwise stay with the toolbar as its parent.
            item->setParent(this);
            addTile(identifier, item->paletteLabel(), item->icon());
        }
        layout->addWidget(new Label(QStringLiteral("… or drag the default set into the toolbar.")));
        column = 0, ++row;
        addTile(defaultSetIdentifier, QStringLiteral("Default Set"), {});

        auto* const bottom = new QHBoxLayout;
        layout->addLayout(bottom);
        bottom->addWidget(new Label(QStringLiteral("Show")));
        auto* const mode = new QComboBox(this);
        mode->addItems({QStringLiteral("Icon & Text"), QStringLiteral("Icon Only"), QStringLiteral("Text Only")});
        // Entry 0 stands for mode 1, entry 1 for mode 2 and so on. A mode of 0 would give -1, no
        // selection, and is raised to the first entry.
        mode->setCurrentIndex(std::max(0, static_cast<int>(toolbar.displayMode()) - 1));
        // Connected after the starting entry is chosen, so that opening the palette does not
        // itself change and save the mode.
        connect(mode, &QComboBox::currentIndexChanged, this,
                [this](int index) { m_toolbar.setDisplayMode(static_cast<DisplayMode>(index + 1)); });
        bottom->addWidget(mode);
        bottom->addStretch();
        auto* const done = new QPushButton(QStringLiteral("Done"), this);
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, &QDialog::accept);
        bottom->addWidget(done);
        registerForDraggedTypes(this, this);
    }
    ~Palette() override
    {
        registerForDraggedTypes(this, nullptr);
        // The toolbar asks for its palette while this one is being taken down.
        if (m_owner)
            m_owner->m_palette = nullptr;
    }

    // An item dragged out of the toolbar onto the palette leaves the toolbar.
    DragOperation draggingEntered(Pasteboard const& pasteboard, QPoint) override
    {
        std::optional<DraggedItem> const dragged = readDragged(pasteboard);
        // The toolbar name must match this toolbar's; a tile dragged from the palette carries an
        // empty one.
        return dragged && dragged->toolbar == m_toolbar.identifier() ? DragOperation::Move : DragOperation::None;
    }
    bool performDragOperation(Pasteboard const& pasteboard, QPoint) override
    {
        std::optional<DraggedItem> const dragged = readDragged(pasteboard);
        if (!dragged || dragged->toolbar != m_toolbar.identifier())
            return false;
        m_toolbar.removeItemAtIndex(dragged->index);
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* const tile = qobject_cast<QToolButton*>(watched);
        if (!tile || !startsDrag(event, &m_pressed))
            return QDialog::eventFilter(watched, event);
        Pasteboard pasteboard;
        // The empty toolbar name and the index -1 mark the item as new, so the toolbar inserts it
        // instead of moving one.
        writeDragged(pasteboard, {tile->property("identifier").toString(), {}, -1});
        startDrag(tile, pasteboard, tile->grab(), DragOperation::Copy);
        return true;
    }

private:
    Toolbar& m_toolbar;
    // The palette's parent is the toolbar's window, so the window may delete it before the
    // toolbar. The guarded pointer lets the destructor clear the toolbar's m_palette only while
    // the toolbar still exists.
    QPointer<Toolbar> m_owner;
    QPoint m_pressed;
};

// Toolbars ------------------------------------------------------------------------------------

Toolbar::Toolbar(QString identifier, QWidget* parent)
    : QToolBar(parent), m_identifier(std::move(identifier)), m_destination(std::make_unique<Destination>(*this))
{
    setObjectName(m_identifier);
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    registerForDraggedTypes(this, m_destination.get());
    // Installed on the application because the events that call for validation go to the window
    // and to other widgets, not to the toolbar alone.
    qApp->installEventFilter(this);
}

Toolbar::~Toolbar()
{
    // Taken back before m_destination is destroyed, as the registration holds a plain pointer to
    // it.
    registerForDraggedTypes(this, nullptr);
    delete m_palette;
}

void Toolbar::setDelegate(ToolbarDelegate* delegate)
{
    m_delegate = delegate;
    // Without a delegate nothing is allowed: the items and their stored configuration stay as
    // they are until the next delegate comes.
    if (!m_delegate)
        return;
    // A stored configuration wins over the delegate's defaults. It is looked up only here, so
    // setAutosavesConfiguration has to come before setDelegate for a saved arrangement to be
    // restored.
    QVariantMap const stored = storedConfiguration();
    if (!stored.isEmpty())
        applyStored(stored);
    else if (m_delegate)
        setItemIdentifiers(m_delegate->defaultItemIdentifiers(*this));
}

QStringList Toolbar::itemIdentifiers() const
{
    QStringList identifiers;
    for (ToolbarItem const* item : m_items)
        identifiers << item->itemIdentifier();
    return identifiers;
}

// Standard items need no delegate. For others the result is null without a delegate or when the
// delegate makes none, so callers must check it.
ToolbarItem* Toolbar::makeItem(QString const& identifier, bool willBeInserted)
{
    if (ToolbarItem::isStandardIdentifier(identifier))
        return new ToolbarItem(identifier, this);
    return m_delegate ? m_delegate->itemForItemIdentifier(*this, identifier, willBeInserted) : nullptr;
}

void Toolbar::place(ToolbarItem* item, int index)
{
    // Out-of-range places are pulled in: with three items, 7 becomes 3, no item stands there, and
    // the null action makes insertAction append.
    index = std::clamp(index, 0, static_cast<int>(m_items.size()));
    QAction* const before = index < static_cast<int>(m_items.size()) ? m_items[index] : nullptr;
    item->setParent(this);
    item->m_toolbar = this;
    // The delegate hears of the item before it is shown and can still set it up, sizes included,
    // since those are applied further down.
    willAddItem(*item);
    insertAction(before, item);
    m_items.insert(m_items.begin() + index, item);
    if (QWidget* const shown = widgetForAction(item)) {
        // Reached by Tab as any button is (Qt gives a toolbar's buttons no focus); a click leaves
        // the focus where it was.
        if (auto* const button = qobject_cast<QToolButton*>(shown))
            button->setFocusPolicy(Qt::TabFocus);
        // An unset QSize is invalid and leaves the widget its own limits.
        if (item->m_minSize.isValid())
            shown->setMinimumSize(item->m_minSize);
        if (item->m_maxSize.isValid())
            shown->setMaximumSize(item->m_maxSize);
    }
}

void Toolbar::insertItemWithItemIdentifier(QString const& identifier, int index)
{
    if (!ToolbarItem::isStandardIdentifier(identifier) &&
        !(m_delegate && m_delegate->allowedItemIdentifiers(*this).contains(identifier)))
        return;
    // An item stands once in a toolbar; spaces and separators may repeat.
    if (!ToolbarItem::isStandardIdentifier(identifier) && itemIdentifiers().contains(identifier))
        return;
    ToolbarItem* const item = makeItem(identifier, true);
    if (!item)
        return;
    place(item, index);
    save();
}

// An index out of range is ignored, so callers may pass one straight from a pasteboard.
void Toolbar::removeItemAtIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(m_items.size()))
        return;
    ToolbarItem* const item = m_items[index];
    m_items.erase(m_items.begin() + index);
    removeAction(item);
    item->m_toolbar = nullptr;
    // Told after the item has left the toolbar but while it still exists.
    didRemoveItem(*item);
    // Deleted later, not at once, because a removal can happen inside a drag that started from
    // this item's own widget.
    item->deleteLater();
    save();
}

// The target is a gap counted with the moving item still in place. With A B C D, moving 0 to gap 2
// becomes index 1 and gives B A C D; moving 1 to gap 2 also becomes 1 and changes nothing. The
// delegate is not told of moves, as no item joins or leaves.
void Toolbar::moveItem(int from, int to)
{
    int const count = static_cast<int>(m_items.size());
    if (from < 0 || from >= count)
        return;
    to = std::clamp(to > from ? to - 1 : to, 0, count - 1);  // the place counted the moving item
    if (to == from)
        return;
    ToolbarItem* const item = m_items[from];
    m_items.erase(m_items.begin() + from);
    removeAction(item);
    QAction* const before = to < static_cast<int>(m_items.size()) ? m_items[to] : nullptr;
    insertAction(before, item);
    m_items.insert(m_items.begin() + to, item);
    save();
}

void Toolbar::setItemIdentifiers(QStringList const& identifiers)
{
    // Keeps the single removals and insertions below from saving, so that a half-built list is
    // never stored; the finished one is written once at the end.
    m_loading = true;
    while (!m_items.empty())
        removeItemAtIndex(static_cast<int>(m_items.size()) - 1);
    // Appends at the current size, not at a counter, so that refused identifiers leave no gap.
    for (QString const& identifier : identifiers)
        insertItemWithItemIdentifier(identifier, static_cast<int>(m_items.size()));
    m_loading = false;
    save();
}

void Toolbar::setDisplayMode(DisplayMode mode)
{
    m_displayMode = mode;
    apply();
    save();
}

void Toolbar::setSizeMode(SizeMode mode)
{
    m_sizeMode = mode;
    apply();
    save();
}

void Toolbar::setShown(bool shown)
{
    // The wish is kept apart from Qt's visibility, which is also false while the window is hidden;
    // save stores the wish.
    m_shown = shown;
    setVisible(shown);
    save();
}

void Toolbar::apply()
{
    switch (m_displayMode) {
    case DisplayMode::Default:
    case DisplayMode::IconAndLabel:
        setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        break;
    case DisplayMode::IconOnly:
        setToolButtonStyle(Qt::ToolButtonIconOnly);
        break;
    case DisplayMode::LabelOnly:
        setToolButtonStyle(Qt::ToolButtonTextOnly);
        break;
    }
    // Only the small size gets 24 pixels; any other mode, the default included, gets 32.
    int const side = m_sizeMode == SizeMode::Small ? 24 : 32;
    setIconSize(QSize(side, side));
}

void Toolbar::setAutosavesConfiguration(bool on, UserDefaults* defaults)
{
    m_autosaves = on;
    m_defaults = defaults ? defaults : &UserDefaults::standard();
}

// Copies over only values of the expected type and range, since stored settings may be damaged or
// outdated; whatever is dropped falls back to its default in applyStored. Without autosaving the
// result is empty.
QVariantMap Toolbar::storedConfiguration() const
{
    if (!m_autosaves || !m_defaults)
        return {};
    QVariantMap const stored = m_defaults->object(configurationKey(m_identifier)).toMap();
    QVariantMap checked;
    QVariant const identifiers = stored.value(QStringLiteral("ItemIdentifiers"));
    if (identifiers.typeId() == QMetaType::QVariantList) {
        QStringList const allowed = m_delegate ? m_delegate->allowedItemIdentifiers(*const_cast<Toolbar*>(this)) : QStringList();
        QStringList kept;
        for (QVariant const& each : identifiers.toList())
            if (each.typeId() == QMetaType::QString &&
                (ToolbarItem::isStandardIdentifier(each.toString()) || allowed.contains(each.toString())))
                kept << each.toString();
        // An empty list is kept too and differs from a missing one: it gives an empty toolbar,
        // while a missing one gives the delegate's default items.
        checked[QStringLiteral("ItemIdentifiers")] = kept;
    }
    // The upper bound keeps the later casts to the enums within range: a DisplayMode of 5 is
    // dropped and applyStored then uses 0.
    auto const keepNumber = [&](QString const& key, int highest) {
        QVariant const value = stored.value(key);
        if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
            if (value.toInt() >= 0 && value.toInt() <= highest)
                checked[key] = value.toInt();
    };
    keepNumber(QStringLiteral("DisplayMode"), 3);
    keepNumber(QStringLiteral("SizeMode"), 2);
    if (stored.value(QStringLiteral("IsShown")).typeId() == QMetaType::Bool)
        checked[QStringLiteral("IsShown")] = stored.value(QStringLiteral("IsShown"));
    return checked;
}

void Toolbar::applyStored(QVariantMap const& stored)
{
    m_loading = true;
    // The modes and the visibility are restored before the items, because setItemIdentifiers ends
    // by clearing m_loading and saving. Restored later, they would be overwritten in the store by
    // the values the toolbar had before.
    m_displayMode = static_cast<DisplayMode>(stored.value(QStringLiteral("DisplayMode"), 0).toInt());
    m_sizeMode = static_cast<SizeMode>(stored.value(QStringLiteral("SizeMode"), 0).toInt());
    apply();
    if (stored.contains(QStringLiteral("IsShown")))
        setShown(stored.value(QStringLiteral("IsShown")).toBool());
    if (stored.contains(QStringLiteral("ItemIdentifiers")))
        setItemIdentifiers(stored.value(QStringLiteral("ItemIdentifiers")).toStringList());
    else if (m_delegate)
        setItemIdentifiers(m_delegate->defaultItemIdentifiers(*this));
    m_loading = false;
}

void Toolbar::save()
{
    if (m_loading || !m_autosaves || !m_defaults)
        return;
    m_defaults->setObject(configurationKey(m_identifier),
                          QVariantMap{{QStringLiteral("ItemIdentifiers"), QVariant(itemIdentifiers())},
                                      {QStringLiteral("DisplayMode"), static_cast<int>(m_displayMode)},
                                      {QStringLiteral("SizeMode"), static_cast<int>(m_sizeMode)},
                                      {QStringLiteral("IsShown"), m_shown}});
}

void Toolbar::validateVisibleItems()
{
    if (!isVisible())
        return;
    for (ToolbarItem* const item : m_items)
        if (item->autovalidates())
            item->validate();
}

void Toolbar::willAddItem(ToolbarItem& item)
{
    if (m_delegate)
        m_delegate->toolbarWillAddItem(*this, item);
}

void Toolbar::didRemoveItem(ToolbarItem& item)
{
    if (m_delegate)
        m_delegate->toolbarDidRemoveItem(*this, item);
}

void Toolbar::runCustomizationPalette()
{
    if (!m_allowsCustomization)
        return;
    // At most one palette exists; a second call brings it to the front. Closing deletes it, and
    // its destructor clears m_palette, so the next call builds a new one from the items allowed
    // then.
    if (!m_palette) {
        m_palette = new Palette(*this);
        m_palette->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_palette->show();
    m_palette->raise();
}

// Gives the gap nearest to the point, by its horizontal position alone. With items centred at 20,
// 60 and 100, a point at 70 gives 2 and one at 120 gives 3, the end.
int Toolbar::insertionIndexAt(QPoint point) const
{
    for (int index = 0; index < static_cast<int>(m_items.size()); ++index) {
        QWidget* const shown = widgetForAction(m_items[index]);
        QRect const place = shown ? shown->geometry() : actionGeometry(m_items[index]);
        if (point.x() < place.center().x())
            return index;
    }
    return static_cast<int>(m_items.size());
}

// The drop may already have moved or removed items when startDrag returns. So the item is taken
// out only if the drag ended without a taker and the same item still stands at this index.
void Toolbar::dragItem(int index)
{
    ToolbarItem* const item = m_items[index];
    Pasteboard pasteboard;
    writeDragged(pasteboard, {item->itemIdentifier(), m_identifier, index});
    QWidget* const shown = widgetForAction(item);
    // Dropped outside the toolbar and the palette, the item goes.
    if (startDrag(shown ? shown : this, pasteboard, shown ? shown->grab() : QPixmap(), DragOperation::Move) == DragOperation::None &&
        index < static_cast<int>(m_items.size()) && m_items[index] == item)
        removeItemAtIndex(index);
}

bool Toolbar::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
        // After the event has done its work (a click may change what is enabled), once.
        if (auto* const widget = qobject_cast<QWidget*>(watched); widget && widget->window() == window() && !m_validationQueued) {
            // Further events before the queued call runs add no second one; the flag is cleared
            // there first, so that an event during validation can queue the next.
            m_validationQueued = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_validationQueued = false;
                    validateVisibleItems();
                },
                Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
    // While customised, the items are dragged rather than clicked. The event's kind is checked
    // first: an application-wide filter also sees objects still being constructed, which must not
    // be cast.
    bool const mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove ||
                       event->type() == QEvent::MouseButtonRelease;
    // Outside customisation the pointer stays null and the event takes its normal course.
    auto* const widget = mouse && isCustomizing() ? qobject_cast<QWidget*>(watched) : nullptr;
    if (!widget || widget->parentWidget() != this)
        return QToolBar::eventFilter(watched, event);
    auto const found = std::ranges::find_if(m_items, [&](ToolbarItem* item) { return widgetForAction(item) == widget; });
    if (found != m_items.end() && startsDrag(event, &m_pressed))
        dragItem(static_cast<int>(found - m_items.begin()));
    // Swallows the press, move and release, so that no button is clicked during customisation,
    // whether or not a drag began.
    return true;
}

} // namespace appframe
