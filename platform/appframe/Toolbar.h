#pragma once
// Toolbars whose items come from a delegate by identifier (the allowed and the default ones, and
// the item for an identifier), with flexible and fixed spaces and separators, display and size
// modes, items validated along the responder chain, a customisation palette whose items are
// dragged into and out of the toolbar, and the configuration kept under an autosave name.

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QToolBar>
#include <QWidgetAction>

#include <memory>
#include <vector>

#include "platform/appframe/Menu.h"
#include "platform/appframe/TargetAction.h"

namespace appframe {

class Toolbar;
class ToolbarItem;
class UserDefaults;

// A responder that decides whether toolbar items it would perform are enabled.
class ToolbarItemValidation {
public:
    virtual ~ToolbarItemValidation() = default;
    virtual bool validateToolbarItem(ToolbarItem& item) = 0;
};

class ToolbarItem : public QWidgetAction, public TargetAction {
    Q_OBJECT
public:
    // The identifiers of the standard items.
    static QString const separatorIdentifier;
    static QString const spaceIdentifier;
    static QString const flexibleSpaceIdentifier;
    static bool isStandardIdentifier(QString const& identifier);
    // The room a separator takes in the toolbar.
    static constexpr int separatorWidth = 8;

    explicit ToolbarItem(QString identifier, QObject* parent = nullptr);

    QString const& itemIdentifier() const { return m_identifier; }
    Toolbar* toolbar() const { return m_toolbar; }
    // Plain text: an ampersand is shown as it stands, never as a mnemonic.
    QString label() const { return m_label; }
    void setLabel(QString const& label);
    QString paletteLabel() const { return m_paletteLabel.isEmpty() ? label() : m_paletteLabel; }
    void setPaletteLabel(QString const& label) { m_paletteLabel = label; }
    // Shown as it stands, never as markup.
    void setPlainToolTip(QString const& tip);
    QIcon image() const { return icon(); }
    void setImage(QIcon const& image) { setIcon(image); }
    // A view of the caller's in place of the button (owned by the item).
    QWidget* view() const { return defaultWidget(); }
    void setView(QWidget* view) { setDefaultWidget(view); }
    void setMinSize(QSize size);
    void setMaxSize(QSize size);
    QSize minSize() const { return m_minSize; }
    QSize maxSize() const { return m_maxSize; }
    bool autovalidates() const { return m_autovalidates; }
    void setAutovalidates(bool on) { m_autovalidates = on; }

    // The menu entry that stands for the item in the text-only mode and the overflow menu.
    virtual MenuItem* menuFormRepresentation();
    // Enables the item by its target, or the first responder that has its action; a responder
    // that validates toolbar items decides. Items with a view validate themselves, if at all.
    virtual void validate();

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    friend class Toolbar;
    QString const m_identifier;
    QString m_label;
    QString m_paletteLabel;
    QSize m_minSize, m_maxSize;
    bool m_autovalidates = true;
    QPointer<Toolbar> m_toolbar;
    QPointer<MenuItem> m_menuForm;
};

class ToolbarDelegate {
public:
    virtual ~ToolbarDelegate() = default;
    // A new item for the identifier, to be inserted into the toolbar (or, with false, shown in
    // the palette); null for an identifier it does not know.
    virtual ToolbarItem* itemForItemIdentifier(Toolbar& toolbar, QString const& identifier, bool willBeInserted) = 0;
    virtual QStringList allowedItemIdentifiers(Toolbar& toolbar) = 0;
    virtual QStringList defaultItemIdentifiers(Toolbar& toolbar) = 0;
    virtual void toolbarWillAddItem(Toolbar& toolbar, ToolbarItem& item) { (void)toolbar, (void)item; }
    virtual void toolbarDidRemoveItem(Toolbar& toolbar, ToolbarItem& item) { (void)toolbar, (void)item; }
};

class Toolbar : public QToolBar {
    Q_OBJECT
public:
    enum class DisplayMode { Default = 0, IconAndLabel = 1, IconOnly = 2, LabelOnly = 3 };
    enum class SizeMode { Default = 0, Regular = 1, Small = 2 };

    explicit Toolbar(QString identifier, QWidget* parent = nullptr);
    ~Toolbar() override;

    QString const& identifier() const { return m_identifier; }
    // Not retained. Setting it fills the toolbar: the autosaved configuration, else the default
    // items; taking it away (null) leaves the items as they are.
    void setDelegate(ToolbarDelegate* delegate);
    ToolbarDelegate* delegate() const { return m_delegate; }

    std::vector<ToolbarItem*> const& items() const { return m_items; }
    QStringList itemIdentifiers() const;
    void insertItemWithItemIdentifier(QString const& identifier, int index);
    void removeItemAtIndex(int index);
    void moveItem(int from, int to);
    // Puts the items of the identifiers in place of all items.
    void setItemIdentifiers(QStringList const& identifiers);

    DisplayMode displayMode() const { return m_displayMode; }
    virtual void setDisplayMode(DisplayMode mode);
    SizeMode sizeMode() const { return m_sizeMode; }
    virtual void setSizeMode(SizeMode mode);
    bool isShown() const { return m_shown; }
    void setShown(bool shown);

    bool allowsUserCustomization() const { return m_allowsCustomization; }
    void setAllowsUserCustomization(bool on) { m_allowsCustomization = on; }
    // Keeps the item identifiers, display and size modes and visibility in the defaults under
    // "ToolbarConfiguration <identifier>" as they change.
    void setAutosavesConfiguration(bool on, UserDefaults* defaults = nullptr);
    bool autosavesConfiguration() const { return m_autosaves; }
    // The stored configuration as read back (outside input: unknown identifiers and values of the
    // wrong kind are dropped); empty when there is none.
    QVariantMap storedConfiguration() const;

    void validateVisibleItems();

    // Opens the customisation palette (one at a time); it closes with its "Done" button.
    void runCustomizationPalette();
    QDialog* customizationPalette() const { return m_palette; }
    bool isCustomizing() const { return m_palette && m_palette->isVisible(); }
    // The toolbar index that a drop at the point inserts at.
    int insertionIndexAt(QPoint point) const;

protected:
    // Told before an item joins and after one left; subclasses may configure their items.
    virtual void willAddItem(ToolbarItem& item);
    virtual void didRemoveItem(ToolbarItem& item);
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Palette;
    class Destination;
    ToolbarItem* makeItem(QString const& identifier, bool willBeInserted);
    void place(ToolbarItem* item, int index);
    void apply();
    void save();
    void applyStored(QVariantMap const& stored);
    void dragItem(int index);

    QString const m_identifier;
    ToolbarDelegate* m_delegate = nullptr;
    std::vector<ToolbarItem*> m_items;
    DisplayMode m_displayMode = DisplayMode::Default;
    SizeMode m_sizeMode = SizeMode::Default;
    bool m_shown = true;
    bool m_allowsCustomization = false;
    bool m_autosaves = false;
    bool m_loading = false;
    UserDefaults* m_defaults = nullptr;
    QPointer<QDialog> m_palette;
    std::unique_ptr<Destination> m_destination;
    QPoint m_pressed;  // where an item's drag began
    bool m_validationQueued = false;
};

} // namespace appframe
