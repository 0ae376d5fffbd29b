#pragma once
// Value helpers over Qt's types: formatting with "%@", descriptions, ordering, and values of
// other libraries carried inside a QVariant (an error of the foundation in a notification's user
// information, for example).

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace appframe {

// True for numbers and flags: the values that are stored as they are rather than as objects.
bool isNumber(QVariant const& value);

// The text that "%@" gives for a value: a text as it is; a number or flag in decimal ("1" and
// "0" for flags); an array as "(a, b)"; a dictionary as "{k = v; }"; an invalid value as
// "(null)"; any other type through its registered conversion to QString
// (QMetaType::registerConverter), else its type name in angle brackets.
QString description(QVariant const& value);

// printf-style formatting with "%@" for a value's description. Conversions: %@ %d %i %u %x %X %o
// %c %s %f %e %g and %%, with flags, width, precision and the length letters l, ll, h, q and z
// (ignored); "%1$@" takes arguments by position. A missing argument formats as empty; an
// unknown conversion is copied as it stands.
QString formatList(QString const& format, QVariantList const& arguments);

template <class... Args>
QString format(QString const& pattern, Args const&... arguments)
{
    return formatList(pattern, QVariantList{QVariant::fromValue(arguments)...});
}

// Orders two values: -1, 0 or 1; texts by their code units, numbers by value; values that have
// no order (of different kinds) compare by their descriptions.
int compare(QVariant const& a, QVariant const& b);

// A value of any copyable type in a QVariant, and back; none when the variant holds another type.
template <class T>
QVariant boxed(T const& value)
{
    return QVariant::fromValue(value);
}

template <class T>
std::optional<T> unboxed(QVariant const& value)
{
    if (value.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return value.value<T>();
}

} // namespace appframe
