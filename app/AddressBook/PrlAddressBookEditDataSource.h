#pragma once
// The card editor of the address-book window: one row per field of a server contact (its name
// on the left, its value on the right), read from and written into the contact's person record.
// Every accepted edit sends the whole contact to the server address book. The contact is looked
// up afresh for each call by its server contact id, so a contact that went reads as empty rows
// and takes no edits.

#include <QString>
#include <QVariant>

#include "platform/appframe/DataSourceModels.h"

class PrlAddressBookCache;

class PrlAddressBookEditDataSource : public appframe::TableDataSource {
public:
    static constexpr int rowCount = 37;
    // The column of the field names; every other column shows the values.
    static QString const nameColumn;

    struct Row {
        char const* displayName;  // localization key
        QString const& property;
        QString const& label;   // empty: a single value
        QString const& subKey;  // empty: not a part of an address
    };
    static Row const& row(int index);

    // The editor of the contact held under the server contact id ("temporary-add-key" for one the
    // server has not confirmed yet).
    PrlAddressBookEditDataSource(PrlAddressBookCache& cache, QString abuid);

    QString abuid() const { return m_abuid; }
    // The contact's id as the server confirmed it (a new contact's "temporary-add-key" gives way).
    void setABUID(QString abuid) { m_abuid = std::move(abuid); }
    // The contact's value for the row (text, date or an address): invalid for none.
    QVariant valueForRow(int row) const;
    // Writes the edited value (text; dates as "MM/dd/yyyy") into the contact and submits it;
    // false when nothing was submitted.
    bool setValueForRow(QVariant const& value, int row);

    int numberOfRows() override { return rowCount; }
    QVariant objectValueForTableColumn(QString const& column, int row) override;
    bool setObjectValue(QVariant const& value, QString const& column, int row) override;

private:
    PrlAddressBookCache& m_cache;
    QString m_abuid;
};
