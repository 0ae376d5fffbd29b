#include "mediakit/OrvMediaAccount.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <unicode/uloc.h>
#include <unicode/unum.h>

#include <QHash>

#include <memory>
#include <mutex>

namespace {

// The string values of the nodes that the path finds, in document order.
QStringList nodeTexts(xmlXPathContext* context, char const* path)
{
    QStringList texts;
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> const found(
        xmlXPathEvalExpression(reinterpret_cast<xmlChar const*>(path), context), &xmlXPathFreeObject);
    if (!found || found->type != XPATH_NODESET || found->nodesetval == nullptr)
        return texts;
    for (int i = 0; i < found->nodesetval->nodeNr; ++i) {
        xmlChar* value = xmlXPathCastNodeToString(found->nodesetval->nodeTab[i]);
        texts.append(QString::fromUtf8(reinterpret_cast<char const*>(value)));
        xmlFree(value);
    }
    return texts;
}

// A dial-in number without the characters " ()-" at either end.
QString trimmedNumber(QString number)
{
    static QString const edges = QStringLiteral(" ()-");
    qsizetype begin = 0, end = number.size();
    while (begin < end && edges.contains(number[begin]))
        ++begin;
    while (end > begin && edges.contains(number[end - 1]))
        --end;
    return number.mid(begin, end - begin);
}

// Each currency symbol with the first available locale that uses it, in ICU's order.
QHash<QString, QByteArray> const& localesByCurrencySymbol()
{
    static QHash<QString, QByteArray> symbols;
    static std::once_flag once;
    std::call_once(once, [] {
        for (int32_t i = 0, count = uloc_countAvailable(); i < count; ++i) {
            char const* locale = uloc_getAvailable(i);
            UErrorCode status = U_ZERO_ERROR;
            UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, locale, nullptr, &status);
            if (U_FAILURE(status))
                continue;
            UChar symbol[32];
            int32_t const length = unum_getSymbol(format, UNUM_CURRENCY_SYMBOL, symbol, 32, &status);
            unum_close(format);
            if (U_SUCCESS(status) && length > 0 && length <= 32)
                symbols.insert(QString(reinterpret_cast<QChar const*>(symbol), length), QByteArray(locale));
        }
    });
    return symbols;
}

} // namespace

QString OrvMediaAccount::formattedBalance(QString const& currency, QString const& amount)
{
    auto const found = localesByCurrencySymbol().constFind(currency);
    if (found != localesByCurrencySymbol().constEnd()) {
        UErrorCode status = U_ZERO_ERROR;
        UNumberFormat* format = unum_open(UNUM_CURRENCY, nullptr, 0, found->constData(), nullptr, &status);
        UChar text[128];
        int32_t const length =
            U_SUCCESS(status) ? unum_formatDouble(format, double(amount.toFloat()), text, 128, nullptr, &status) : 0;
        unum_close(format);
        if (U_SUCCESS(status) && length > 0 && length <= 128)
            return QString(reinterpret_cast<QChar const*>(text), length);
    }
    return currency + amount;
}

std::optional<OrvMediaAccount> OrvMediaAccount::fromDocument(QByteArray const& document)
{
    if (document.isEmpty() || document.size() > kMaximumDocumentSize)
        return std::nullopt;
    int const options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> const parsed(
        xmlReadMemory(document.constData(), int(document.size()), "account.xml", "UTF-8", options), &xmlFreeDoc);
    if (!parsed)
        return std::nullopt;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> const context(xmlXPathNewContext(parsed.get()),
                                                                                 &xmlXPathFreeContext);
    if (!context || nodeTexts(context.get(), "/billing-info/account/status").isEmpty())
        return std::nullopt;

    OrvMediaAccount account;
    QStringList const currencies = nodeTexts(context.get(), "/billing-info/dialaway/balance/currency");
    QStringList const amounts = nodeTexts(context.get(), "/billing-info/dialaway/balance/amount");
    if (!currencies.isEmpty() && !amounts.isEmpty()) {
        account.setBalance(double(amounts.first().toFloat()));
        account.setBalanceString(formattedBalance(currencies.first(), amounts.first()));
    }
    QStringList numbers;
    for (QString const& number : nodeTexts(context.get(), "/billing-info/dialhome/dids/did"))
        numbers.append(trimmedNumber(number));
    if (!numbers.isEmpty())
        account.setPhoneNumbers(numbers);
    return account;
}
