#pragma once
// The signed-in user's voice account: the balance and the dial-in numbers, from the account
// document that the SDK passes on.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <optional>

class OrvMediaAccount {
public:
    double balance() const { return m_balance; }
    void setBalance(double balance) { m_balance = balance; }
    QString balanceString() const { return m_balanceString; }
    void setBalanceString(QString text) { m_balanceString = std::move(text); }
    QStringList phoneNumbers() const { return m_dialHomeNumbers; }
    void setPhoneNumbers(QStringList numbers) { m_dialHomeNumbers = std::move(numbers); }

    // The account of a document ("billing-info"); none when it holds no account status, does not
    // parse, or is larger than kMaximumDocumentSize. Markup errors are repaired where they can be;
    // nothing is fetched from the network and no entity is expanded.
    static std::optional<OrvMediaAccount> fromDocument(QByteArray const& document);
    static constexpr qsizetype kMaximumDocumentSize = 1 << 20;

    // The amount in the currency style of the first available locale whose currency symbol is the
    // currency text; the currency text and the amount text when no locale has that symbol.
    static QString formattedBalance(QString const& currency, QString const& amount);

private:
    double m_balance = 0.0;
    QString m_balanceString;
    QStringList m_dialHomeNumbers;
};

Q_DECLARE_METATYPE(OrvMediaAccount)
