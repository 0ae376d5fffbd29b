#pragma once
// A one-line search field that, while the user types, searches the objects of its data source
// and shows the ranked matches in a drop-down list below the field, the typed words in bold,
// and under a thin separator the temporary entries that its delegate makes of the typed text,
// in italics. The arrow keys, Home, End and the page keys move through the list while typing
// goes on in the field; Return or a click chooses, and the field sends its action: the target
// reads the choice from selectedItem. Escape clears the search.
//
// The list is a frameless tool window shown without activation (a Qt pop-up would take the
// keyboard from the field).

#include <QAbstractTableModel>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QTableView>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/PrlSearchField/PrlSearchMatch.h"
#include "platform/appframe/AttributedString.h"
#include "platform/appframe/TargetAction.h"

class PrlSearchField;

class PrlSearchFieldDataSource {
public:
    virtual ~PrlSearchFieldDataSource() = default;
    virtual QVariantList allObjects(PrlSearchField& field) = 0;
    virtual PrlSearchTemplatePtr searchTemplate(PrlSearchField& field) = 0;
    // A row's text: a QString (highlighted by the field) or an AttributedString (used as it is).
    virtual QVariant objectValueForFilteredObject(PrlSearchField& field, QVariant const& object, QString const& matchedField) = 0;
    virtual QVariant objectValueForTemporaryObject(PrlSearchField& field, QVariant const& object) = 0;
    // A row's icon; a null image for none.
    virtual QImage iconForFilteredObject(PrlSearchField& field, QVariant const& object) { (void)field, (void)object; return {}; }
    virtual QImage iconForTemporaryObject(PrlSearchField& field, QVariant const& object) { (void)field, (void)object; return {}; }
};

class PrlSearchFieldDelegate {
public:
    virtual ~PrlSearchFieldDelegate() = default;
    // Entries made of the whole typed text.
    virtual QVariantList temporaryObjects(PrlSearchField& field, QString const& text) = 0;
};

class PrlSearchFieldTable;

class PrlSearchField : public QLineEdit, public appframe::TargetAction {
    Q_OBJECT
public:
    static constexpr int listHeight = 200;
    static constexpr int listMinimumHeight = 72;
    static constexpr int listInset = 10;
    static constexpr int separatorHeight = 6;

    explicit PrlSearchField(QWidget* parent = nullptr);
    ~PrlSearchField() override;

    std::shared_ptr<PrlSearchFieldDataSource> const& dataSource() const { return m_dataSource; }
    // Held; ends with reloadData.
    void setDataSource(std::shared_ptr<PrlSearchFieldDataSource> dataSource);
    void setDelegate(PrlSearchFieldDelegate* delegate) { m_delegate = delegate; }  // not retained
    // Reads the objects and the template again and filters anew.
    void reloadData();

    void showDropdown();
    void hideDropdown();
    bool isDropdownVisible() const;
    QWidget* listWindow() const { return m_listWindow; }
    QTableView* list() const;

    // The chosen entry; while editing with none chosen, chooses the list's selected row first
    // (which ends the search, and beeps when no row can be chosen).
    QVariant selectedItem();
    // Chooses the list's selected row and sends the action, when the row can be chosen.
    void selectItem();
    void selectItem(bool performAction);
    void cancelSearch();
    void clearSearch();

    // An editing command by its selector text; true when consumed.
    bool processCommandBySelector(std::string_view command);

    // The list's rows: the matches, a separator when there are also temporary entries, then the
    // temporary entries.
    int rowCount() const;
    bool isSeparatorRow(int row) const;
    int matchCount() const { return static_cast<int>(m_matches.size()); }
    // The match of a row, made on demand: the list keeps its matches in a compact form.
    PrlSearchMatch match(int row) const;
    QVariantList const& temporaryObjects() const { return m_temporaries; }
    // A row's text, as the list shows it.
    appframe::AttributedString descriptionForRow(int row);
    QImage iconForRow(int row);
    int selectedRow() const;
    void selectRow(int row);

    // The words of the text: runs between white space and "()-", each once.
    static QSet<QString> splitWords(QString const& text);
    // The list window's frame for a field of that frame (global coordinates) on a screen with the
    // available area.
    static QRect dropdownGeometry(QRect const& fieldFrame, QRect const& available);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class Model;
    // Each object with the values of the template's fields, read at reload.
    struct Entry {
        QVariant object;
        std::shared_ptr<QVariantList const> values;
    };
    // A found entry; its ranking key in m_keys: the number of matched fields, then for each the
    // field's place in the template, the number of positions and the positions.
    struct Found {
        int entry;
        int key;
    };

    bool filterMatches(bool reset);
    void readValueOrders();
    // Appends the entry's match for the (case-folded) words; false when a word is in none of its fields.
    bool matchEntry(int entry, QStringList const& words);
    // Ranks as PrlSearchMatch::compare does, from the keys and the values' orders.
    int compareFound(Found const& a, Found const& b) const;
    QVariant const& matchObject(int row) const;
    QString matchedField(Found const& found) const;  // the first
    void reloadRows();
    void updateSelection();
    void setupIconColumn();
    void shiftSelection(bool upward);
    void moveSelection(int step);
    int firstTemporaryRow() const { return m_matches.empty() ? 0 : static_cast<int>(m_matches.size()) + 1; }
    // The temporary entry of a row; -1 for the separator and match rows.
    int temporaryIndex(int row) const;
    appframe::AttributedString highlighted(QVariant const& value) const;
    appframe::AttributedString italic(QVariant const& value) const;
    QFont baseFont() const;

    std::shared_ptr<PrlSearchFieldDataSource> m_dataSource;
    PrlSearchFieldDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_listWindow;
    PrlSearchFieldTable* m_list = nullptr;
    Model* m_model = nullptr;
    QString m_filterString;
    bool m_hasFilterString = false;
    PrlSearchTemplatePtr m_template;
    std::vector<Entry> m_entries;
    std::vector<qsizetype> m_fieldRanks;  // each template field's rank: the place of its first occurrence
    // The order of the entries' text values per field (entry * fields + field); -1 for other values.
    std::vector<int> m_valueOrders;
    std::vector<QString> m_foldedTexts;  // the values' texts case-folded, entry * fields + field
    std::vector<bool> m_wordsFound;  // while matching an entry
    std::vector<Found> m_matches;
    std::vector<int> m_keys;
    QVariantList m_temporaries;
    QVariant m_selectedItem;
};
