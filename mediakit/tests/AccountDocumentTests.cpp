// The voice account from its document: well-formed, malformed and repaired, an external entity
// that is not read, a document above the bound, currencies with and without a locale, dial-in
// numbers with brackets.
#include "mediakit/OrvMediaAccount.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

namespace {

// Puts the fragments into an otherwise complete document. The status element is needed: the row
// without one expects no account, so leaving it out here would make the rows fail for the wrong
// reason.
QByteArray document(QByteArray const& balance, QByteArray const& numbers = {})
{
    return "<?xml version=\"1.0\"?><billing-info><account><status>active</status></account>"
           "<dialaway><balance>" + balance + "</balance></dialaway><dialhome><dids>" + numbers +
           "</dids></dialhome></billing-info>";
}

TEST(OrvMediaAccount, DocumentsAsATable)
{
    QTemporaryDir folder;
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before any document is parsed.
    std::ofstream(folder.filePath("secret.txt").toStdString()) << "file-secret-8812";
    // The entity names a file that really exists and can be read; otherwise its text would be
    // missing from the balance even if the parser did load external entities.
    QByteArray const external = "<?xml version=\"1.0\"?><!DOCTYPE billing-info [<!ENTITY leak SYSTEM \"file://" +
                                folder.filePath("secret.txt").toUtf8() +
                                "\">]><billing-info><account><status>on</status></account><dialaway><balance>"
                                "<currency>&leak;</currency><amount>1</amount></balance></dialaway></billing-info>";
    QByteArray large = document("<currency>$</currency><amount>1</amount>");
    // 2 << 20 is 2097152 spaces, twice the bound. They go in before the closing root tag, so the
    // document stays well-formed and only its size can have it refused.
    large.insert(large.indexOf("</billing-info>"), QByteArray(2 << 20, ' '));
    const struct {
        char const* name;
        QByteArray text;
        bool account;
        double balance;
        QString balanceString;  // null: none
        QStringList numbers;
    } rows[] = {
        {"dollars", document("<currency>$</currency><amount>12.5</amount>"), true, 12.5,
         OrvMediaAccount::formattedBalance("$", "12.5"), {}},
        {"a currency no locale uses", document("<currency>XX</currency><amount>12.5</amount>"), true, 12.5, "XX12.5", {}},
        {"numbers trimmed at their ends only", document("", "<did>(555) 123-4567</did><did> 800-FLOWERS- </did>"), true, 0, {},
         {"555) 123-4567", "800-FLOWERS"}},
        {"no status", "<billing-info><account/></billing-info>", false, 0, {}, {}},
        {"malformed, repaired", "<billing-info><account><status>on & off</status></account><dialhome><dids><did>5551</did>", true,
         0, {}, {"5551"}},
        {"not markup", "\x01\x02 not a document", false, 0, {}, {}},
        {"empty", "", false, 0, {}, {}},
        {"an external entity", external, true, 1, {}, {}},
        {"above 1 MiB", large, false, 0, {}, {}},
    };
    for (auto const& row : rows) {
        SCOPED_TRACE(row.name);
        std::optional<OrvMediaAccount> const account = OrvMediaAccount::fromDocument(row.text);
        // Stops at the first row that differs, and so also protects the dereference below.
        ASSERT_EQ(account.has_value(), row.account);
        if (!account)
            continue;
        EXPECT_DOUBLE_EQ(account->balance(), row.balance);
        // Only the absence of the file's text is required here, not an exact balance text; the
        // amount of 1 was already checked above.
        if (QString(row.name) == "an external entity")
            EXPECT_FALSE(account->balanceString().contains("file-secret")) << "the entity is not read";
        else
            EXPECT_EQ(account->balanceString(), row.balanceString);
        EXPECT_EQ(account->phoneNumbers(), row.numbers);
    }
}

// The first locale with that symbol formats the amount in its currency style.
TEST(OrvMediaAccount, BalanceInTheCurrencyStyleOfALocaleWithThatSymbol)
{
    // The exact text depends on the locale that is found, so only its parts are checked.
    QString const dollars = OrvMediaAccount::formattedBalance("$", "12.5");
    EXPECT_TRUE(dollars.contains("$")) << dollars.toStdString();
    EXPECT_TRUE(dollars.contains("12")) << dollars.toStdString();
    // A plain join is what a symbol without a locale gets, as in "XX12.5" above.
    EXPECT_NE(dollars, "$12.5") << "formatted, not joined";
    EXPECT_TRUE(OrvMediaAccount::formattedBalance("€", "3").contains("€"));
}

} // namespace
