#pragma once
// The user-ID fields: the text field and the combo box in which the user types a contact's user
// ID, with the network pop-up inside the bezel at the left end. Their value is an identity.
// While the user types, the pop-up follows the partner network whose domains the text matches,
// until the user picks a network by hand.
//
// The cells hold the pop-up, the formatter and the geometry; the widgets draw and edit through
// them, and PrlUserTextFieldDelegate uses the cell alone as a table column's cells and editor.
// PrlSelectTextView keeps the latest selection made in any line or text edit of the process.

#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

#include "app/UI/PrlCloudPopUpButtonCell.h"
#include "app/UI/PrlInputFormatters.h"
#include "app/Users/PrlUser.h"
#include "platform/appframe/Controls.h"

class PrlUserController;

// The latest selection (start, length) of any QLineEdit or QTextEdit of the process.
class PrlSelectTextView {
public:
    struct Range {
        int location = 0;
        int length = 0;
    };
    // Installs the application-wide recording once (the user fields do it themselves).
    static void install();
    static Range latestSelection();
    static void setLatestSelection(Range range);
    // The latest selection limited to a text of the length.
    static Range latestSelectionClampedTo(int textLength);
};

class PrlUserTextFieldCell : public PrlUserCell {
public:
    PrlUserTextFieldCell();
    ~PrlUserTextFieldCell() override;
    PrlUserTextFieldCell(PrlUserTextFieldCell const& other);
    PrlUserTextFieldCell& operator=(PrlUserTextFieldCell const&) = delete;

    bool useAttributedString() const override { return m_useAttributedString; }
    void setUseAttributedString(bool use) { m_useAttributedString = use; }
    PrlCloudPopUpButtonCell const& popup() const override { return m_popup; }
    PrlCloudPopUpButtonCell& popup() { return m_popup; }
    std::shared_ptr<PrlUserPopUpTextFormatter> const& formatter() const { return m_formatter; }

    bool selectOffset() const { return m_selectOffset; }
    void setSelectOffset(bool offset) { m_selectOffset = offset; }
    void setCloudType(int cloudType) { m_popup.setCloudType(cloudType); }
    bool isCloudDirty() const { return m_popup.isCloudDirty(); }
    bool isOrvaneOnly() const { return m_popup.isOrvaneOnly(); }
    void setOrvaneOnly(bool only) { m_popup.setOrvaneOnly(only); }

    // An identity selects its network; a string "userID:cloud" selects the cloud it names (0
    // without exactly one colon) and stays the value; another value selects 0; none changes
    // nothing.
    void setObjectValue(QVariant const& value);
    QVariant const& objectValue() const { return m_value; }
    // The registry's user of the value (an identity, or a text on the pop-up's network).
    PrlUserPtr user(PrlUserController& registry) const;
    void setUser(PrlUserPtr const& user);
    QString stringValue() const { return m_formatter->stringForObjectValue(m_value); }

    QRectF popupFrame(QRectF const& bounds) const;
    QRectF textFrame(QRectF const& bounds) const;
    // The text's rectangle in a drawing rectangle; 8 points further left when only the own
    // network is offered.
    QRectF drawingRect(QRectF const& drawingBounds) const;
    // Whether a point of the view (in the cell's frame) opens the pop-up's menu.
    bool isOverPopup(QPointF point, QRectF const& frame) const;
    // The rectangle the menu opens at.
    static QRect menuRect(QRect const& frame) { return {frame.x() - 9, frame.y() + 1, frame.width() + 9, frame.height()}; }

    void refreshPopUpContents() { m_popup.refreshContents(); }

private:
    void observe();

    PrlCloudPopUpButtonCell m_popup;
    std::shared_ptr<PrlUserPopUpTextFormatter> m_formatter = std::make_shared<PrlUserPopUpTextFormatter>();
    QVariant m_value;
    bool m_selectOffset = false;
    bool m_useAttributedString = false;
};

class PrlUserTextField : public appframe::TextField {
    Q_OBJECT
public:
    explicit PrlUserTextField(QWidget* parent = nullptr);

    PrlUserTextFieldCell& cell() { return m_cell; }
    PrlUserPtr user() const;
    PrlUserPtr user(PrlUserController& registry) const;
    void setUser(PrlUserPtr const& user);
    // The identity of the typed text on the chosen network; invalid for an empty text.
    QVariant objectValue() const;
    void setObjectValue(QVariant const& value);
    void setCloudType(int cloudType) { m_cell.setCloudType(cloudType); update(); }
    bool isCloudDirty() const { return m_cell.isCloudDirty(); }
    bool isOrvaneOnly() const { return m_cell.isOrvaneOnly(); }
    void setOrvaneOnly(bool only);
    // The open network menu, while there is one.
    QMenu* networkMenu() const { return m_menu && m_menu->isVisible() ? m_menu : nullptr; }

signals:
    // After each change of the text, once the network follows it.
    void controlTextDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateTextMargins();
    void followTypedNetwork();
    // Shows the text as it stands: a value set in code is not cleaned by the formatter.
    void showText(QString const& text);

    PrlUserTextFieldCell m_cell;
    QPointer<QMenu> m_menu;
};

// The ignore list's cells: draws the value with the pop-up's logo and edits it in a
// PrlUserTextField.
class PrlUserTextFieldDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    PrlUserTextFieldCell& cell() { return m_cell; }

    void paint(QPainter* painter, QStyleOptionViewItem const& option, QModelIndex const& index) const override;
    QWidget* createEditor(QWidget* parent, QStyleOptionViewItem const& option, QModelIndex const& index) const override;
    void setEditorData(QWidget* editor, QModelIndex const& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, QModelIndex const& index) const override;

private:
    mutable PrlUserTextFieldCell m_cell;
};

// The combo-box form: its click zone is the left 29 x 16 points, its items are 18 points high,
// and its cell offers the icon form of its value except while it draws itself.
class PrlUserComboBox : public appframe::ComboBox {
    Q_OBJECT
public:
    static constexpr int popupZoneWidth = 29;
    static constexpr int popupZoneHeight = 16;
    static constexpr int itemHeight = 18;
    static constexpr int listButtonWidth = 25;

    explicit PrlUserComboBox(QWidget* parent = nullptr);
    PrlUserTextFieldCell& cell() { return m_cell; }
    PrlUserPtr user(PrlUserController& registry) const;
    void setUser(PrlUserPtr const& user);
    QVariant objectValue() const;
    void setCloudType(int cloudType) { m_cell.setCloudType(cloudType); update(); }
    bool isCloudDirty() const { return m_cell.isCloudDirty(); }
    QMenu* networkMenu() const { return m_menu && m_menu->isVisible() ? m_menu : nullptr; }
    // Whether a click at the point (the combo box's own coordinates) goes to the network pop-up.
    // The zone is the lower 16 points of the left end (its origin is the bottom-left corner).
    bool isInPopupZone(QPoint point) const { return QRect(0, height() - popupZoneHeight, popupZoneWidth, popupZoneHeight).contains(point); }

    // The cursor of the zone that holds the point: an arrow over the pop-up and the list button,
    // the I-beam over the text; the first zone wins where they overlap.
    Qt::CursorShape cursorAt(QPoint point) const;

signals:
    void controlTextDidChange();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    PrlUserTextFieldCell m_cell;
    QPointer<QMenu> m_menu;
};
