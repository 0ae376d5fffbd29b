/*
 * Turns variants into text and orders them. formatList walks the pattern once and cuts out the
 * conversions; numbers and descriptions then go through C's snprintf one at a time, with the
 * argument already fetched in a fixed wide type. description calls itself for nested lists and
 * maps, and compare falls back on it when two values are neither both numbers nor both texts.
 */
#include "platform/appframe/Values.h"

#include <QStringList>

#include <cstdio>

namespace appframe {
namespace {

// One conversion of printf's syntax through the C library, with the argument as `T`.
template <class T>
QString printed(QString const& directive, T argument)
{
    // The directive must name exactly the type T, since snprintf cannot check it: "%lld" needs a
    // long long, "%s" a char pointer. The first call only measures, and the buffer gets one byte
    // more for the closing null.
    QByteArray const pattern = directive.toLatin1();
    int const length = std::snprintf(nullptr, 0, pattern.constData(), argument);
    if (length <= 0)
        return {};
    QByteArray buffer(length + 1, '\0');
    std::snprintf(buffer.data(), buffer.size(), pattern.constData(), argument);
    return QString::fromUtf8(buffer.constData(), length);
}

} // namespace

bool isNumber(QVariant const& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

QString description(QVariant const& value)
{
    if (!value.isValid())
        return QStringLiteral("(null)");
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    // Flags need their own case because the default branch would accept them as numbers and
    // QVariant would give "true" or "false".
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        QStringList items;
        for (QVariant const& item : value.toList())
            items << description(item);
        return u'(' + items.join(QStringLiteral(", ")) + u')';
    }
    case QMetaType::QVariantMap: {
        QString text = QStringLiteral("{");
        QVariantMap const map = value.toMap();
        for (auto entry = map.begin(); entry != map.end(); ++entry)
            text += entry.key() + QStringLiteral(" = ") + description(entry.value()) + QStringLiteral("; ");
        return text + u'}';
    }
    default:
        if (isNumber(value) || value.canConvert<QString>())
            return value.toString();
        return u'<' + QString::fromLatin1(value.metaType().name()) + u'>';
    }
}

QString formatList(QString const& format, QVariantList const& arguments)
{
    QString out;
    qsizetype next = 0;  // the next argument taken in order
    for (qsizetype at = 0; at < format.size(); ++at) {
        if (format[at] != u'%') {
            out += format[at];
            continue;
        }
        qsizetype const start = at++;
        qsizetype position = -1;
        // Digits are a position only when a $ follows; otherwise they are read again below as
        // flags and width. "%1$05d" with 42 gives position 0, flags "05" and the directive
        // "%05lld", hence "00042".
        qsizetype digits = at;
        while (digits < format.size() && format[digits].isDigit())
            ++digits;
        if (digits > at && digits < format.size() && format[digits] == u'$') {
            position = format.mid(at, digits - at).toLongLong() - 1;
            at = digits + 1;
        }
        QString flags;
        // A star is not accepted: it would make snprintf expect a further argument that printed()
        // does not pass.
        while (at < format.size() && QStringLiteral("-+ #0.123456789").contains(format[at]))
            flags += format[at++];
        while (at < format.size() && QStringLiteral("lhqzjt").contains(format[at]))
            ++at;
        // A pattern that ends inside a conversion keeps its tail as text, so "100%" stays "100%".
        if (at >= format.size()) {
            out += format.mid(start);
            break;
        }
        QChar const conversion = format[at];
        if (conversion == u'%') {
            out += u'%';
            continue;
        }
        if (!QStringLiteral("@diuxXocsfeEgG").contains(conversion)) {
            out += format.mid(start, at - start + 1);
            continue;
        }
        // Only conversions without a position advance the counter: "%2$@ %@" with a and b gives "b
        // a". Past the end of the list, value() returns an invalid variant, which prints as
        // "(null)" for %@ and 0 for %d.
        QVariant const argument = arguments.value(position >= 0 ? position : next++);
        QString const directive = u'%' + flags;
        switch (conversion.unicode()) {
        case '@':
        case 's':
            // The UTF-8 temporary lives until this whole statement ends; its pointer kept in a
            // variable would dangle.
            out += printed(directive + u's', description(argument).toUtf8().constData());
            break;
        case 'd':
        case 'i':
            out += printed(directive + QStringLiteral("lld"), argument.toLongLong());
            break;
        case 'c':
            // Takes the argument as the number of one UTF-16 unit; flags and width are not
            // applied.
            out += QChar(static_cast<char16_t>(argument.toUInt()));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            out += printed(directive + QStringLiteral("ll") + conversion, argument.toULongLong());
            break;
        default:
            out += printed(directive + conversion, argument.toDouble());
            break;
        }
    }
    return out;
}

int compare(QVariant const& a, QVariant const& b)
{
    if (isNumber(a) && isNumber(b)) {
        double const x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return std::clamp(a.toString().compare(b.toString()), -1, 1);
    // QString's compare promises only a sign, hence the clamp. The text "10" against the number 9
    // gives -1 here, because '1' sorts before '9'.
    return std::clamp(description(a).compare(description(b)), -1, 1);
}

} // namespace appframe
